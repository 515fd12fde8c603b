#pragma once

#include "platform/com/ComServer.h"
#include "platform/win/CommCtrl.h"
#include "traycontrol/ISubclass.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class cToolTipOnDemandEvents
{
public:
    virtual void MouseEvents(win32::LONG& MouseEvent) = 0;
    virtual void BalloonDestroyed() = 0;
    virtual void BalloonShowed() = 0;

protected:
    ~cToolTipOnDemandEvents() = default;
};

// One tracking tooltip window ("tooltips_class32"), plain or balloon-shaped,
// shown at a screen point with an optional title and icon, until Destroy or
// its time-out. Hears its window's mouse and timer messages through the
// subclassing engine. Reference counted; made with one reference.
class cToolTipOnDemand final : public ISubclass, private com::ModuleObject
{
public:
    static cToolTipOnDemand* create();

    win32::ULONG AddRef() override;
    win32::ULONG Release() override;
    void setEvents(cToolTipOnDemandEvents* events) { m_events = events; }

    EMsgResponse MsgResponse() override;
    void MsgResponse(EMsgResponse RHS) override;
    win32::LRESULT WindowProc(win32::HWND hwnd, win32::UINT iMsg, win32::WPARAM wParam,
                              win32::LPARAM lParam) override;

    void Style(win32::LONG value) { m_Style = value; }
    win32::LONG Style() const { return m_Style; }
    void IconType(win32::LONG value);
    win32::LONG IconType() const { return m_IconType; }
    // Moving a shown tip raises an overflow error (6) for a point outside the
    // 16-bit range.
    void x(win32::LONG value);
    win32::LONG x() const { return m_x; }
    void y(win32::LONG value);
    win32::LONG y() const { return m_y; }
    void ParentHwnd(win32::HWND value) { m_ParentHwnd = value; }
    win32::HWND ParentHwnd() const { return m_ParentHwnd; }
    void ForeColor(win32::LONG value);
    win32::LONG ForeColor() const { return m_ForeColor; }
    void Title(const QString& value);
    QString Title() const { return m_Title; }
    void BackColor(win32::LONG value);
    win32::LONG BackColor() const { return m_BackColor; }
    void Prompt(const QString& value);
    QString Prompt() const { return m_Prompt; }
    void Centered(bool value) { m_Centered = value; }
    bool Centered() const { return m_Centered; }

    // Raises the system's error when the tip window cannot be made, and the
    // subclassing engine's errors.
    void Show(win32::LONG enIconType, const QString& sPrompt, const QString& sTitle, win32::LONG lTimeout);
    void Destroy();

    win32::HWND TipHwnd() const { return m_TipHwnd; }

private:
    cToolTipOnDemand();
    ~cToolTipOnDemand();

    void InitCommCtrl();
    bool CreateToolTip(win32::HWND parent, win32::LONG x, win32::LONG y);
    void SetToolTipPosition(win32::LONG x, win32::LONG y);
    void ResetColors();
    void StartTimeOutTimer(win32::LONG ms);
    void StopTimeOutTimer();
    void setTitleMessage();
    void attachMouse();
    void detachMouse();

    std::atomic<win32::ULONG> m_refs{1};
    cToolTipOnDemandEvents* m_events = nullptr;

    win32::LONG m_BackColor = 0;
    QString m_Title;
    win32::LONG m_ForeColor = 0;
    win32::LONG m_IconType = 0;
    bool m_Centered = false;
    QString m_Prompt;
    win32::LONG m_Style = 0;
    win32::HWND m_TipHwnd = 0;
    win32::HWND m_ParentHwnd = 0;
    win32::LONG m_x = 0;
    win32::LONG m_y = 0;
    win32::TOOLINFOA m_TipInfo{};
    QByteArray m_promptText; // what m_TipInfo.lpszText points at
    bool m_TimeOutTimerOn = false;
    win32::UINT_PTR m_TimeOutTimerId = 0;
};
