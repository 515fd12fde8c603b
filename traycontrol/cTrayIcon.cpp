/*
 * Keeps one notification-area icon for an owner window through Shell_NotifyIconA, using a single
 * NOTIFYICONDATAA record that every add, change and delete reuses, so fields set by one call (tip,
 * icon, balloon text) stay in it for the next. Create fills the record, adds the icon and
 * subclasses the owner for the callback and TaskbarCreated messages. Remove undoes all of this.
 * The balloon time-out and the icon-movement tracking are two timers on the owner that share one
 * WM_TIMER attachment. WindowProc routes timer ticks, icon messages and taskbar re-creation to the
 * events object.
 */
#include "traycontrol/cTrayIcon.h"

#include "traycontrol/Glimtray.h"
#include "traycontrol/MSubclass.h"
#include "traycontrol/mFileVersion.h"
#include "traycontrol/mSystemUtils.h"
#include "traycontrol/mTray.h"

#include <cmath>
#include <cstring>

namespace {

using namespace win32;

// The owner's callback message for the icon; MsgResponse consumes the range 1024 to 1029, which
// covers it.
constexpr UINT kCallbackMessage = 1025;
constexpr UINT kIconId = 999;
// Timer ids on the owner window, kept distinct so WindowProc can tell a balloon time-out from a
// tracking tick.
constexpr UINT_PTR kBalloonTimer = 999;
constexpr UINT_PTR kTrackTimer = 998;

// The text in the locale's encoding, cut to size - 1 bytes (never inside a
// character) and zero-terminated.
template <std::size_t N>
void setField(char (&field)[N], const QString& text)
{
    QByteArray bytes = text.toLocal8Bit();
    if (bytes.size() > qsizetype(N - 1)) {
        qsizetype cut = qsizetype(N - 1);
        // Backs off while the byte at the cut is a UTF-8 continuation byte (10xxxxxx), so the cut
        // lands before a lead byte: with N = 128 and a two-byte character at bytes 126 and 127,
        // cut moves from 127 to 126 and 126 bytes are kept.
        while (cut > 0 && (std::uint8_t(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    // The whole field is cleared first, so the terminator needs no separate write and a shorter
    // text leaves no tail of the old one.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), std::size_t(bytes.size()));
}

LONG roundHalfEven(double v)
{
    // nearbyint follows the current rounding mode; under the default mode halves go to the even
    // neighbour, so 10.5 gives 10 and 11.5 gives 12.
    return LONG(std::nearbyint(v));
}

} // namespace

cTrayIcon* cTrayIcon::create()
{
    return new cTrayIcon;
}

cTrayIcon::cTrayIcon()
{
    mSystemUtils::LoadOSVersionInfo();
}

cTrayIcon::~cTrayIcon()
{
    Remove();
}

ULONG cTrayIcon::AddRef()
{
    return ++m_refs;
}

ULONG cTrayIcon::Release()
{
    // The decremented count is kept in a local because no member may be read after delete this.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void cTrayIcon::modify(UINT flags)
{
    m_NotifyData.uFlags = flags;
    Shell_NotifyIconA(NIM_MODIFY, &m_NotifyData);
}

void cTrayIcon::IconMovementTrackInterval(LONG lValue)
{
    // Zero and negative intervals become 1 ms, so SetTimer never gets 0 or a wrapped negative
    // value.
    m_IconMovementTrackInterval = lValue <= 0 ? 1 : lValue;
    if (m_OwnerHwnd) {
        // A running timer keeps its old period, so it is stopped and started again only when
        // tracking is on.
        StopTrackTimer();
        if (m_TrackIconMovement)
            StartTrackTimer();
    }
}

void cTrayIcon::TrackIconMovement(bool bValue)
{
    m_TrackIconMovement = bValue;
    // Without an owner only the flag is stored; Create starts the timer later if it is set.
    if (!m_OwnerHwnd)
        return;
    if (bValue)
        StartTrackTimer();
    else
        StopTrackTimer();
}

QString cTrayIcon::CommonControlsVersion() const
{
    return mFileVersion::GetFileVersion(QStringLiteral("COMCTL32.DLL"));
}

void cTrayIcon::Visible(bool vData)
{
    if (vData == m_Visible)
        return;
    m_Visible = vData;
    if (m_OwnerHwnd) {
        // Hiding sends a null icon instead of deleting the entry, so the entry and its tip stay
        // registered.
        m_NotifyData.hIcon = m_Visible ? m_IconHandle : 0;
        modify(NIF_ICON | NIF_TIP);
    }
}

void cTrayIcon::ToolTip(const QString& Caption)
{
    setField(m_NotifyData.szTip, Caption);
    m_TipText = Caption;
    if (m_OwnerHwnd)
        modify(NIF_TIP);
}

void cTrayIcon::IconHandle(HICON value)
{
    m_IconHandle = value;
    if (m_Visible) {
        m_NotifyData.hIcon = value;
        m_NotifyData.uFlags = NIF_ICON;
        if (m_OwnerHwnd)
            Shell_NotifyIconA(NIM_MODIFY, &m_NotifyData);
    }
}

bool cTrayIcon::IsShellVersionAtLeast(int version)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA("shell32.dll", &handle);
    if (size == 0)
        return false;
    QByteArray data(qsizetype(size), '\0');
    if (!GetFileVersionInfoA("shell32.dll", handle, size, data.data()))
        return false;
    void* block = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.constData(), "\\", &block, &length) || !block)
        return false;
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, block, sizeof fixed);
    // The major version is the high word of dwFileVersionMS: 6.0 is stored as 0x00060000, which
    // gives 6.
    return std::int16_t(fixed.dwFileVersionMS >> 16) >= version;
}

void cTrayIcon::SetNotifyIconDataSize()
{
    // cbSize tells the shell which record layout it gets; older shells get the shorter V2 or V1
    // size.
    if (IsShellVersionAtLeast(6))
        m_NotifyDataSize = sizeof(NOTIFYICONDATAA);
    else if (IsShellVersionAtLeast(5))
        m_NotifyDataSize = NOTIFYICONDATAA_V2_SIZE;
    else
        m_NotifyDataSize = NOTIFYICONDATAA_V1_SIZE;
}

bool cTrayIcon::IsBalloonTipSupported() const
{
    const mSystemUtils::OSVersionInfo& os = mSystemUtils::OSInfo();
    // Balloons need the NT line from major version 5, or the 9x line only at version 4.90; any
    // other platform gets false.
    if (os.PlatformId == VER_PLATFORM_WIN32_NT)
        return os.MajorVersion >= 5;
    if (os.PlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return os.MajorVersion >= 4 && os.MinorVersion == 90;
    return false;
}

void cTrayIcon::Create(HWND lOwnerHwnd, HICON hIcon, QString ToolTipText)
{
    // Removing first lets Create run again, as Recreate does, without attaching the same messages
    // twice.
    if (m_OwnerHwnd > 0)
        Remove();
    m_IconHandle = hIcon;
    m_OwnerHwnd = lOwnerHwnd;
    SetNotifyIconDataSize();

    const QString tip = ToolTipText.isEmpty() ? Glimtray::AppTitle : ToolTipText;
    m_TipText = tip;

    std::memset(&m_NotifyData, 0, sizeof m_NotifyData);
    m_NotifyData.cbSize = m_NotifyDataSize;
    m_NotifyData.hWnd = lOwnerHwnd;
    m_NotifyData.uID = kIconId;
    m_NotifyData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_STATE;
    m_NotifyData.uCallbackMessage = kCallbackMessage;
    m_NotifyData.hIcon = m_Visible ? m_IconHandle : 0;
    setField(m_NotifyData.szTip, tip);
    m_NotifyData.dwState = NIS_SHAREDICON;
    m_NotifyData.dwStateMask = 0;
    m_NotifyData.uTimeoutOrVersion = 3;
    m_NotifyData.dwInfoFlags = 0;

    // With no owner the record is prepared, but no icon is added and the callback message is not
    // attached.
    if (lOwnerHwnd != 0) {
        Shell_NotifyIconA(NIM_ADD, &m_NotifyData);
        MSubclass::AttachMessage(this, lOwnerHwnd, kCallbackMessage);
    }
    if (RegisterTaskbarCreated())
        MSubclass::AttachMessage(this, lOwnerHwnd, m_TaskbarCreatedMsg);

    if (m_TrackIconMovement) {
        LONG x = 0, y = 0;
        // Measures the icon once before tracking; this swaps the tip for a moment, so the icon
        // must already be added.
        GetIconMiddle(x, y);
        StartTrackTimer();
    }
}

void cTrayIcon::Remove()
{
    if (m_OwnerHwnd == 0)
        return;
    // Detaching and stopping come before the owner handle is cleared, because StopTrackTimer and
    // BalloonTipClose return early once m_OwnerHwnd is 0.
    MSubclass::DetachMessage(this, m_OwnerHwnd, kCallbackMessage);
    MSubclass::DetachMessage(this, m_OwnerHwnd, m_TaskbarCreatedMsg);
    StopTrackTimer();
    BalloonTipClose();
    Shell_NotifyIconA(NIM_DELETE, &m_NotifyData);

    // Only cbSize is left as it was; Create refills the whole record.
    m_NotifyData.hWnd = 0;
    m_NotifyData.uID = 0;
    m_NotifyData.uFlags = 0;
    m_NotifyData.uCallbackMessage = 0;
    m_NotifyData.hIcon = 0;
    setField(m_NotifyData.szTip, QString());
    setField(m_NotifyData.szInfo, QString());
    setField(m_NotifyData.szInfoTitle, QString());
    m_NotifyData.dwState = 0;
    m_NotifyData.dwStateMask = 0;
    m_NotifyData.uTimeoutOrVersion = 0;
    m_NotifyData.dwInfoFlags = 0;
    m_IconHandle = 0;
    m_OwnerHwnd = 0;
    m_TipText.clear();
}

void cTrayIcon::BalloonTipShow(LONG enIconType, QString sPrompt, const QString& sTitle, LONG TimeOut)
{
    if (!m_OwnerHwnd)
        return;
    // An empty szInfo sent with NIF_INFO removes a balloon, so an empty prompt is sent as one
    // space to still show one.
    if (sPrompt.isEmpty())
        sPrompt = QStringLiteral(" ");
    // Closing first also stops a running balloon timer, which StartBalloonTimer would otherwise
    // leave running with its old time-out.
    BalloonTipClose();
    if (IsBalloonTipSupported()) {
        setField(m_NotifyData.szInfo, sPrompt);
        setField(m_NotifyData.szInfoTitle, sTitle);
        m_NotifyData.dwInfoFlags = DWORD(enIconType);
        // The shell raises this to its own minimum; our timer closes the balloon.
        m_NotifyData.uTimeoutOrVersion = 3;
        modify(NIF_INFO);
    }
    // The timer starts even where balloons are unsupported; its tick only calls BalloonTipClose.
    if (TimeOut > 0)
        StartBalloonTimer(TimeOut);
}

void cTrayIcon::BalloonTipClose()
{
    if (!m_OwnerHwnd)
        return;
    StopBalloonTimer();
    // Empty info text sent with NIF_INFO takes the balloon down.
    m_NotifyData.dwInfoFlags = 0;
    setField(m_NotifyData.szInfoTitle, QString());
    setField(m_NotifyData.szInfo, QString());
    modify(NIF_INFO);
}

void cTrayIcon::GetIconRect(LONG& lLeft, LONG& lRight, LONG& lTop, LONG& lBottom)
{
    // The icon's tool is found by its tip text, so the tip is swapped for the marker during the
    // lookup and then put back; when no tool carries the marker, all four values are 0.
    const QString kept = ToolTip();
    ToolTip(mTray::MarkerText());
    const RECT r = mTray::GetTrayIconRect();
    ToolTip(kept);
    lLeft = r.left;
    lRight = r.right;
    lTop = r.top;
    lBottom = r.bottom;
}

void cTrayIcon::GetIconMiddle(LONG& lX, LONG& lY)
{
    LONG left = 0, right = 0, top = 0, bottom = 0;
    GetIconRect(left, right, top, bottom);
    // The middle is left plus half the width: left 1000 and right 1017 give 1008.5, which rounds
    // to 1008.
    m_IconMiddleX = roundHalfEven(double(right - left) / 2.0 + left);
    m_IconMiddleY = roundHalfEven(double(bottom - top) / 2.0 + top);
    lX = m_IconMiddleX;
    lY = m_IconMiddleY;
}

HWND cTrayIcon::SysTrayHWnd() const
{
    return mTray::GetSysTrayToolbar();
}

bool cTrayIcon::RegisterTaskbarCreated()
{
    // The id is asked for once and kept; 0 means registration failed and nothing is attached for
    // it.
    if (m_TaskbarCreatedMsg == 0)
        m_TaskbarCreatedMsg = RegisterWindowMessageA("TaskbarCreated");
    return m_TaskbarCreatedMsg != 0;
}

void cTrayIcon::StartBalloonTimer(LONG ms)
{
    if (!m_OwnerHwnd || m_BalloonTimerOn || ms == 0)
        return;
    m_BalloonTimerId = kBalloonTimer;
    m_BalloonTimerOn = SetTimer(m_OwnerHwnd, m_BalloonTimerId, UINT(ms), nullptr) != 0;
    // WM_TIMER is attached once for both timers: only the first timer to start attaches it and
    // only the last to stop detaches it.
    if (m_BalloonTimerOn && !m_TrackTimerOn)
        MSubclass::AttachMessage(this, m_OwnerHwnd, WM_TIMER);
}

void cTrayIcon::StopBalloonTimer()
{
    if (!m_OwnerHwnd || !m_BalloonTimerOn)
        return;
    if (!m_TrackTimerOn)
        MSubclass::DetachMessage(this, m_OwnerHwnd, WM_TIMER);
    KillTimer(m_OwnerHwnd, kBalloonTimer);
    m_BalloonTimerOn = false;
}

void cTrayIcon::StartTrackTimer()
{
    if (!m_OwnerHwnd || m_TrackTimerOn)
        return;
    m_TrackTimerId = kTrackTimer;
    m_TrackTimerOn = SetTimer(m_OwnerHwnd, m_TrackTimerId, UINT(m_IconMovementTrackInterval), nullptr) != 0;
    if (m_TrackTimerOn && !m_BalloonTimerOn)
        MSubclass::AttachMessage(this, m_OwnerHwnd, WM_TIMER);
}

void cTrayIcon::StopTrackTimer()
{
    if (!m_OwnerHwnd || !m_TrackTimerOn)
        return;
    if (!m_BalloonTimerOn)
        MSubclass::DetachMessage(this, m_OwnerHwnd, WM_TIMER);
    KillTimer(m_OwnerHwnd, kTrackTimer);
    m_TrackTimerOn = false;
}

void cTrayIcon::Recreate()
{
    // Adds the icon again with the current owner, icon and tip; WindowProc calls this after the
    // taskbar is made anew.
    Create(m_OwnerHwnd, m_IconHandle, m_TipText);
}

EMsgResponse cTrayIcon::MsgResponse()
{
    const UINT msg = MSubclass::CurrentMessage();
    // Consumed: WM_TIMER, the mouse messages, 1024 to 1029 and TaskbarCreated; everything else
    // goes to the previous procedure first.
    if (msg == WM_TIMER || (msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK)
        || (msg >= 1024 && msg <= 1029) || (m_TaskbarCreatedMsg && msg == m_TaskbarCreatedMsg))
        return RespondConsume;
    return RespondCallOldBefore;
}

void cTrayIcon::MsgResponse(EMsgResponse)
{
}

LRESULT cTrayIcon::WindowProc(HWND hwnd, UINT iMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Exceptions from event handlers stop here, so none leaves the window procedure; the result is
    // whatever had been set before the throw.
    try {
        if (iMsg == WM_TIMER) {
            // Only the two ids on the owner are handled here; the owner's other timers go on to
            // its previous procedure.
            if (hwnd == m_OwnerHwnd && m_BalloonTimerId && wParam == m_BalloonTimerId) {
                BalloonTipClose();
            } else if (hwnd == m_OwnerHwnd && m_TrackTimerId && wParam == m_TrackTimerId) {
                LONG x = 0, y = 0;
                GetIconMiddle(x, y);
                // An event fires only when the rounded middle changes; the last point starts at
                // 0,0, so the first tick at any other position reports it.
                if (x != m_LastMiddleX || y != m_LastMiddleY) {
                    m_LastMiddleX = x;
                    m_LastMiddleY = y;
                    if (m_events)
                        m_events->TrayIconMoved(x, y);
                }
            } else {
                result = MSubclass::CallOldWindowProc(hwnd, iMsg, wParam, lParam);
            }
        } else if (iMsg == kCallbackMessage) {
            if (hwnd != m_OwnerHwnd) {
                result = MSubclass::CallOldWindowProc(hwnd, iMsg, wParam, lParam);
            } else if (lParam >= WM_LBUTTONDOWN && lParam <= WM_MBUTTONDBLCLK) {
                // Mouse activity on the icon cancels the balloon's time-out; the balloon itself is
                // not closed here.
                StopBalloonTimer();
                if (m_events)
                    m_events->TrayMouseEvent(LONG(lParam));
            } else if (lParam == 1024 || lParam == 1025) {
                if (m_events)
                    m_events->TrayKeyEvent(LONG(lParam));
            } else if (lParam == 1026 || lParam == 1027) {
                if (m_events)
                    m_events->BalloonClick(LONG(lParam));
            } else if (lParam == 1028 || lParam == 1029) {
                // These two codes also stop the balloon timer before the event is raised.
                StopBalloonTimer();
                if (m_events)
                    m_events->BalloonClick(LONG(lParam));
            } else {
                result = MSubclass::CallOldWindowProc(hwnd, iMsg, wParam, lParam);
            }
        } else if (m_TaskbarCreatedMsg && iMsg == m_TaskbarCreatedMsg) {
            // The icon is added again before the owner is told, so a handler already sees it in
            // place.
            Recreate();
            if (m_events)
                m_events->TaskBarRecreated();
        } else {
            result = MSubclass::CallOldWindowProc(hwnd, iMsg, wParam, lParam);
        }
    } catch (...) {
        // Ends quietly, with what was set so far.
    }
    return result;
}
