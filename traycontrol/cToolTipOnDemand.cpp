/*
 * Drives one tracking tooltip window. Setters store each setting and, when the window exists, send
 * it at once. Show builds a fresh window from the stored settings through CreateToolTip, attaches
 * the subclassing engine to its mouse messages and an optional timer, then reports BalloonShowed.
 * Mouse messages reach the owner as MouseEvents. The timer's WM_TIMER ends the tip through
 * Destroy, which stops the timer, detaches the messages, destroys the window and reports
 * BalloonDestroyed.
 */
#include "traycontrol/cToolTipOnDemand.h"

#include "platform/com/ExcepInfo.h"
#include "traycontrol/Glimtray.h"
#include "traycontrol/MSubclass.h"
#include "traycontrol/RaisedError.h"
#include "traycontrol/mSystemUtils.h"

using namespace win32;

namespace {
// The same id is used by SetTimer and KillTimer, since each object runs at most one time-out
// timer.
constexpr UINT_PTR kTimeOutTimer = 998;
constexpr LONG kSystemInfoBack = LONG(0x80000018);
} // namespace

cToolTipOnDemand* cToolTipOnDemand::create()
{
    return new cToolTipOnDemand;
}

cToolTipOnDemand::cToolTipOnDemand()
{
    // Common controls are registered before any window can be made; Style 1 makes later tips
    // balloon-shaped.
    InitCommCtrl();
    Style(1);
    BackColor(kSystemInfoBack);
    ForeColor(0);
}

cToolTipOnDemand::~cToolTipOnDemand()
{
    Destroy();
}

ULONG cToolTipOnDemand::AddRef()
{
    // m_refs starts at 1, so the caller of create owns the first reference; Release deletes the
    // object when the count reaches zero.
    return ++m_refs;
}

ULONG cToolTipOnDemand::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void cToolTipOnDemand::InitCommCtrl()
{
    INITCOMMONCONTROLSEX init;
    init.dwSize = 8;
    init.dwICC = ICC_BAR_CLASSES;
    if (!InitCommonControlsEx(&init))
        InitCommonControls();
}

void cToolTipOnDemand::setTitleMessage()
{
    const QByteArray title = m_Title.toLocal8Bit();
    // The title goes as local 8-bit text with the icon type as wParam. The byte array outlives the
    // call because SendMessageA is synchronous.
    SendMessageA(m_TipHwnd, TTM_SETTITLEA, WPARAM(m_IconType), reinterpret_cast<LPARAM>(title.constData()));
}

void cToolTipOnDemand::IconType(LONG value)
{
    m_IconType = value;
    // With an empty title or no icon, nothing is sent now. CreateToolTip sends the title on the
    // next Show.
    if (m_TipHwnd && !m_Title.isEmpty() && m_IconType != 0)
        setTitleMessage();
}

void cToolTipOnDemand::Title(const QString& value)
{
    m_Title = value;
    if (m_TipHwnd && !m_Title.isEmpty() && m_IconType != 0)
        setTitleMessage();
}

void cToolTipOnDemand::x(LONG value)
{
    m_x = value;
    // SetToolTipPosition does nothing without a window, so coordinates set before Show take effect
    // only there.
    SetToolTipPosition(m_x, m_y);
}

void cToolTipOnDemand::y(LONG value)
{
    m_y = value;
    SetToolTipPosition(m_x, m_y);
}

void cToolTipOnDemand::ForeColor(LONG value)
{
    m_ForeColor = mSystemUtils::TranslateColor(value);
    if (m_TipHwnd)
        SendMessageA(m_TipHwnd, TTM_SETTIPTEXTCOLOR, WPARAM(DWORD(m_ForeColor)), 0);
}

void cToolTipOnDemand::BackColor(LONG value)
{
    m_BackColor = mSystemUtils::TranslateColor(value);
    if (m_TipHwnd)
        SendMessageA(m_TipHwnd, TTM_SETTIPBKCOLOR, WPARAM(DWORD(m_BackColor)), 0);
}

void cToolTipOnDemand::Prompt(const QString& value)
{
    m_Prompt = value;
    // m_promptText must outlive every message that uses m_TipInfo, because lpszText points into
    // its bytes.
    m_promptText = value.toLocal8Bit();
    m_TipInfo.lpszText = const_cast<char*>(m_promptText.constData());
    if (m_TipHwnd)
        SendMessageA(m_TipHwnd, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&m_TipInfo));
}

void cToolTipOnDemand::Show(LONG enIconType, const QString& sPrompt, const QString& sTitle, LONG lTimeout)
{
    // Stored directly rather than through IconType, so no title message goes to a window that
    // CreateToolTip is about to replace.
    m_IconType = enIconType;
    // Empty texts keep the stored prompt and title.
    if (!sPrompt.isEmpty())
        Prompt(sPrompt);
    if (!sTitle.isEmpty())
        Title(sTitle);
    if (!CreateToolTip(m_ParentHwnd, m_x, m_y))
        return;
    // A time-out of 0 or less, such as ToolTipOnDemand's default of -1, leaves the tip shown until
    // Destroy.
    attachMouse();
    if (lTimeout > 0)
        StartTimeOutTimer(lTimeout);
    if (m_events)
        m_events->BalloonShowed();
}

void cToolTipOnDemand::attachMouse()
{
    // The same range MsgResponse consumes: ten messages, 512 to 521.
    for (UINT msg = WM_MOUSEMOVE; msg <= WM_MBUTTONDBLCLK; ++msg)
        MSubclass::AttachMessage(this, m_TipHwnd, msg);
}

void cToolTipOnDemand::detachMouse()
{
    for (UINT msg = WM_MOUSEMOVE; msg <= WM_MBUTTONDBLCLK; ++msg)
        MSubclass::DetachMessage(this, m_TipHwnd, msg);
}

bool cToolTipOnDemand::CreateToolTip(HWND parent, LONG x, LONG y)
{
    // Destroying the previous window first keeps one window per object; this reports
    // BalloonDestroyed for the old one.
    Destroy();
    DWORD style = TTS_ALWAYSTIP | TTS_NOPREFIX;
    if (m_Style == 1)
        style |= TTS_BALLOON;
    m_TipHwnd = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, style, 0, 0, 0, 0, parent, 0,
                                HINSTANCE(Glimtray::InstanceHandle()), nullptr);
    if (!m_TipHwnd) {
        const DWORD code = GetLastError();
        throw RaisedError(HRESULT(code), Glimtray::AppTitle, mSystemUtils::GetApiErrorText(code));
    }

    m_TipInfo = TOOLINFOA{};
    // TTF_IDISHWND makes uId the parent's handle; TTF_TRACK lets TTM_TRACKPOSITION place the tip.
    m_TipInfo.uFlags = TTF_IDISHWND | TTF_TRACK | (m_Centered ? TTF_CENTERTIP : 0);
    m_TipInfo.hwnd = parent;
    m_TipInfo.uId = UINT_PTR(parent);
    m_TipInfo.hinst = HINSTANCE(Glimtray::InstanceHandle());
    if (parent)
        GetClientRect(parent, &m_TipInfo.rect);
    m_TipInfo.lpszText = const_cast<char*>(m_promptText.constData());
    SendMessageA(m_TipHwnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&m_TipInfo));

    if (!m_Title.isEmpty() || m_IconType != 0)
        setTitleMessage();
    // A stored color of 0, as after ResetColors, is not sent, so the window keeps its own default.
    if (m_ForeColor != 0)
        SendMessageA(m_TipHwnd, TTM_SETTIPTEXTCOLOR, WPARAM(DWORD(m_ForeColor)), 0);
    if (m_BackColor != 0)
        SendMessageA(m_TipHwnd, TTM_SETTIPBKCOLOR, WPARAM(DWORD(m_BackColor)), 0);
    SetToolTipPosition(x, y);
    // Without a parent, the tip is made topmost so it shows above other windows.
    if (!parent)
        SetWindowPos(m_TipHwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    return true;
}

void cToolTipOnDemand::SetToolTipPosition(LONG x, LONG y)
{
    if (!m_TipHwnd)
        return;
    // With x 70000 and y 32767, packed is 2147488112, above INT32_MAX, so error 6 is raised. With
    // x -10 and y 5, packed is 327670 and passes.
    const std::int64_t packed = std::int64_t(x) + 65536 * std::int64_t(y);
    if (y < -32768 || y > 32767 || packed < INT32_MIN || packed > INT32_MAX)
        throw RaisedError(6, QString(), com::standardErrorText(6));
    // Each coordinate in its own half, so that a point left of the screen does
    // not move the tip a row up.
    SendMessageA(m_TipHwnd, TTM_TRACKPOSITION, 0, MAKELPARAM(int(x), int(y)));
    SendMessageA(m_TipHwnd, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&m_TipInfo));
}

void cToolTipOnDemand::Destroy()
{
    // Stopped before the handle check and while the handle is still valid, since KillTimer needs
    // it.
    StopTimeOutTimer();
    if (!m_TipHwnd)
        return;
    detachMouse();
    DestroyWindow(m_TipHwnd);
    m_TipHwnd = 0;
    // Raised after m_TipHwnd is cleared, so a handler sees no window.
    if (m_events)
        m_events->BalloonDestroyed();
}

void cToolTipOnDemand::ResetColors()
{
    m_ForeColor = 0;
    m_BackColor = 0;
}

void cToolTipOnDemand::StartTimeOutTimer(LONG ms)
{
    // A running timer is not restarted, and a time of 0 starts none.
    if (m_TimeOutTimerOn || ms == 0)
        return;
    m_TimeOutTimerId = kTimeOutTimer;
    m_TimeOutTimerOn = SetTimer(m_TipHwnd, m_TimeOutTimerId, UINT(ms), nullptr) != 0;
    if (m_TimeOutTimerOn)
        MSubclass::AttachMessage(this, m_TipHwnd, WM_TIMER);
}

void cToolTipOnDemand::StopTimeOutTimer()
{
    if (!m_TimeOutTimerOn)
        return;
    MSubclass::DetachMessage(this, m_TipHwnd, WM_TIMER);
    KillTimer(m_TipHwnd, kTimeOutTimer);
    m_TimeOutTimerOn = false;
}

EMsgResponse cToolTipOnDemand::MsgResponse()
{
    const UINT msg = MSubclass::CurrentMessage();
    // Timer and mouse messages are consumed, so the tip's own window procedure never sees them;
    // other messages go to it first.
    if (msg == WM_TIMER || (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK))
        return RespondConsume;
    return RespondCallOldBefore;
}

void cToolTipOnDemand::MsgResponse(EMsgResponse)
{
}

LRESULT cToolTipOnDemand::WindowProc(HWND hwnd, UINT iMsg, WPARAM wParam, LPARAM lParam)
{
    // Exceptions must not leave a window procedure, so any raised error stops here.
    try {
        if (hwnd != m_TipHwnd || !m_TipHwnd)
            return MSubclass::CallOldWindowProc(hwnd, iMsg, wParam, lParam);
        if (iMsg == WM_TIMER) {
            Destroy();
            // Colors are zeroed, so the next CreateToolTip sends none.
            ResetColors();
        } else if (m_events) {
            LONG message = LONG(iMsg);
            m_events->MouseEvents(message);
        }
    } catch (...) {
        // Ends quietly.
    }
    return 0;
}
