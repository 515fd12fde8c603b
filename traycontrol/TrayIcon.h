#pragma once

#include "traycontrol/ControlObject.h"
#include "traycontrol/TrayTypes.h"
#include "traycontrol/cTrayIcon.h"

extern const win32::CLSID CLSID_TrayIcon;
extern const win32::IID IID__TrayIcon;
extern const win32::IID DIID___TrayIcon;

// The public control a host puts an icon in the notification area with. It
// keeps the icon's settings, makes a fresh cTrayIcon on every Create, hands
// later changes to it and raises its events to the host's sinks. Driven by
// DISPID through IDispatch (traycontrol/TrayIconIds.h); the members below are
// the same calls for code inside the library.
class TrayIcon final : public ControlObject, private cTrayIconEvents
{
public:
    win32::HRESULT Invoke(win32::DISPID member, win32::WORD flags, std::vector<com::Variant>& args,
                          com::Variant* result, com::ExcepInfo* excep) override;
    win32::HRESULT InitNew() override;
    win32::HRESULT Save(PropertyBag& bag) override;
    win32::HRESULT Load(const PropertyBag& bag) override;

    win32::LONG IconMovementTrackInterval() const { return m_IconMovementTrackInterval; }
    void IconMovementTrackInterval(win32::LONG value);
    bool TrackIconMovement() const { return m_TrackIconMovement; }
    void TrackIconMovement(bool value);
    bool Created() const { return bool(oTrayIcon); }
    bool TrayIconVisible() const { return m_TrayIconVisible; }
    void TrayIconVisible(bool value);
    QString ToolTip() const { return m_ToolTip; }
    void ToolTip(const QString& value);
    win32::LONG IconHandle() const { return m_IconHandle; }
    void IconHandle(win32::LONG value);
    win32::HWND SysTrayHWnd() const;
    QString CommonControlsVersion() const;
    // Raises the subclassing engine's errors (RaisedError).
    void Create(win32::HWND lOwnerHwnd, win32::LONG hIcon, const QString& sToolTipText);
    void Remove();
    void BalloonTipShow(win32::LONG enIconType, const QString& sPrompt, const QString& sTitle,
                        win32::LONG TimeOut);
    void BalloonTipClose();
    void GetIconMiddle(win32::LONG& lX, win32::LONG& lY);
    tiRECT IconRect();

    // The default tip argument of Create: leaves ToolTip as it is.
    static const QString NoToolTip;

private:
    friend class com::ClassFactory<TrayIcon>;
    TrayIcon();
    ~TrayIcon() override;

    void releaseTrayIcon();
    void raiseEvent(win32::DISPID event, std::vector<com::Variant> args);

    void TrayMouseEvent(win32::LONG MouseEvent) override;
    void TrayKeyEvent(win32::LONG KeyEvent) override;
    void TrayIconMoved(win32::LONG lX, win32::LONG lY) override;
    void BalloonClick(win32::LONG ClickType) override;
    void TaskBarRecreated() override;

    bool m_TrayIconVisible = true;
    QString m_ToolTip;
    win32::LONG m_IconHandle = 0;
    win32::LONG m_IconMovementTrackInterval = 500;
    bool m_TrackIconMovement = false;
    com::Ptr<cTrayIcon> oTrayIcon;
};
