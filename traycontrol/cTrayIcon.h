#pragma once

#include "platform/com/ComServer.h"
#include "platform/shell/NotifyIcon.h"
#include "traycontrol/ISubclass.h"

#include <QString>

#include <atomic>

// What a cTrayIcon tells its owner object (the TrayIcon control).
class cTrayIconEvents
{
public:
    virtual void TrayMouseEvent(win32::LONG MouseEvent) = 0;
    virtual void TrayKeyEvent(win32::LONG KeyEvent) = 0;
    virtual void TrayIconMoved(win32::LONG lX, win32::LONG lY) = 0;
    virtual void BalloonClick(win32::LONG ClickType) = 0;
    virtual void TaskBarRecreated() = 0;

protected:
    ~cTrayIconEvents() = default;
};

// One icon in the notification area on behalf of an owner window: adds,
// changes and deletes it, shows balloons with a time-out of its own, watches
// the icon's place on request, adds it again when the taskbar is made anew,
// and turns the owner's icon messages into events. It hears the owner's
// messages as a client of the subclassing engine. Events are raised from
// inside the owner's window procedure; a handler may call back into the
// object. Reference counted; made with one reference (create()).
class cTrayIcon final : public ISubclass, private com::ModuleObject
{
public:
    static cTrayIcon* create();

    win32::ULONG AddRef() override;
    win32::ULONG Release() override;

    void setEvents(cTrayIconEvents* events) { m_events = events; }

    win32::LONG IconMovementTrackInterval() const { return m_IconMovementTrackInterval; }
    void IconMovementTrackInterval(win32::LONG lValue);
    bool TrackIconMovement() const { return m_TrackIconMovement; }
    void TrackIconMovement(bool bValue);
    QString CommonControlsVersion() const;
    void Visible(bool vData);
    bool Visible() const { return m_Visible; }
    void ToolTip(const QString& Caption);
    QString ToolTip() const { return m_TipText; }
    // Raises the engine's errors when the owner is no window of this process.
    // By value: Recreate passes the object's own fields, which Remove clears.
    void Create(win32::HWND lOwnerHwnd, win32::HICON hIcon, QString ToolTipText);
    void Remove();
    void BalloonTipShow(win32::LONG enIconType, QString sPrompt, const QString& sTitle,
                        win32::LONG TimeOut);
    void BalloonTipClose();
    win32::HICON IconHandle() const { return m_IconHandle; }
    void IconHandle(win32::HICON value);
    void GetIconMiddle(win32::LONG& lX, win32::LONG& lY);
    void GetIconRect(win32::LONG& lLeft, win32::LONG& lRight, win32::LONG& lTop, win32::LONG& lBottom);
    win32::HWND SysTrayHWnd() const;

    // What the object holds, for tests of its bookkeeping.
    win32::HWND OwnerHwnd() const { return m_OwnerHwnd; }
    win32::DWORD NotifyDataSize() const { return m_NotifyDataSize; }
    const win32::NOTIFYICONDATAA& NotifyData() const { return m_NotifyData; }
    bool BalloonTimerOn() const { return m_BalloonTimerOn; }
    bool TrackTimerOn() const { return m_TrackTimerOn; }

    EMsgResponse MsgResponse() override;
    void MsgResponse(EMsgResponse RHS) override;
    win32::LRESULT WindowProc(win32::HWND hwnd, win32::UINT iMsg, win32::WPARAM wParam,
                              win32::LPARAM lParam) override;

    bool IsBalloonTipSupported() const;
    static bool IsShellVersionAtLeast(int version);

private:
    cTrayIcon();
    ~cTrayIcon();

    void SetNotifyIconDataSize();
    void Recreate();
    void StartBalloonTimer(win32::LONG ms);
    void StopBalloonTimer();
    bool RegisterTaskbarCreated();
    void StartTrackTimer();
    void StopTrackTimer();
    void modify(win32::UINT flags);

    std::atomic<win32::ULONG> m_refs{1};
    cTrayIconEvents* m_events = nullptr;

    win32::UINT m_TaskbarCreatedMsg = 0;
    bool m_BalloonTimerOn = false;
    bool m_Visible = true;
    win32::HICON m_IconHandle = 0;
    QString m_TipText;
    win32::HWND m_OwnerHwnd = 0;
    win32::UINT_PTR m_TrackTimerId = 0;
    bool m_TrackTimerOn = false;
    win32::LONG m_IconMiddleX = 0;
    win32::LONG m_IconMiddleY = 0;
    win32::LONG m_LastMiddleX = 0;
    win32::LONG m_LastMiddleY = 0;
    bool m_TrackIconMovement = false;
    win32::LONG m_IconMovementTrackInterval = 0;
    win32::UINT_PTR m_BalloonTimerId = 0;
    win32::DWORD m_NotifyDataSize = 0;
    win32::NOTIFYICONDATAA m_NotifyData{};
};
