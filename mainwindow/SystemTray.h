#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QSystemTrayIcon;

// The main window's notification-area icon, with the members the window uses
// of the tray icon control: IconHandle, ToolTip, Create, BalloonTipShow,
// Remove and the TrayMouseEvent event. It hosts the TrayIcon control of the
// Glimtray library (made through CoCreateInstance, driven by DISPID) and falls
// back to QSystemTrayIcon where the library cannot be had.
class SystemTray : public QObject
{
    Q_OBJECT
public:
    // The mouse messages TrayMouseEvent carries.
    enum MouseMessage : int { LeftButtonUp = 514, LeftButtonDoubleClick = 515, RightButtonUp = 517 };

    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;

    void setIconHandle(const QIcon& icon);
    QIcon IconHandle() const { return m_icon; }
    void setToolTip(const QString& tip);
    QString ToolTip() const { return m_toolTip; }

    // Puts the icon into the notification area for the owner window; false
    // when it is there already.
    bool Create(qint32 ownerWindow);
    // Icon types: 0 none, 1 information, 2 warning, 3 error.
    void BalloonTipShow(int iconType, const QString& prompt, const QString& title, int timeoutMs);
    // Takes the icon out of the notification area.
    void Remove();
    bool IsCreated() const { return m_created; }
    // True when the icon is the Glimtray control's (not the fallback's).
    bool UsesControl() const;
    // True when the icon is in a tray on the desktop, where a click on it can
    // bring a hidden window back; false on a desktop without a tray.
    bool ShownInTray() const;

Q_SIGNALS:
    void TrayMouseEvent(int message);
    // Every balloon asked for, whether or not a tray could show it.
    void BalloonShown(const QString& prompt, const QString& title);

private:
    struct Control;

    bool createControl(qint32 ownerWindow);
    void createFallback();

    QIcon m_icon;
    QString m_toolTip;
    bool m_created = false;
    std::unique_ptr<Control> m_control;
    std::unique_ptr<QSystemTrayIcon> m_fallback;
};
