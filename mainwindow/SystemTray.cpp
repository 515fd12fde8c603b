#include "mainwindow/SystemTray.h"

#include <QSystemTrayIcon>

SystemTray::SystemTray(QObject* parent) : QObject(parent)
{
}

SystemTray::~SystemTray()
{
    Remove();
}

void SystemTray::setIconHandle(const QIcon& icon)
{
    m_icon = icon;
    if (m_tray)
        m_tray->setIcon(icon);
}

void SystemTray::setToolTip(const QString& tip)
{
    m_toolTip = tip;
    if (m_tray)
        m_tray->setToolTip(tip);
}

bool SystemTray::Create(quintptr)
{
    if (m_created)
        return false;
    m_created = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>(m_icon);
        m_tray->setToolTip(m_toolTip);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                Q_EMIT TrayMouseEvent(LeftButtonUp);
                break;
            case QSystemTrayIcon::DoubleClick:
                Q_EMIT TrayMouseEvent(LeftButtonDoubleClick);
                break;
            case QSystemTrayIcon::Context:
                Q_EMIT TrayMouseEvent(RightButtonUp);
                break;
            default:
                break;
            }
        });
        m_tray->show();
    }
    return true;
}

void SystemTray::BalloonTipShow(int iconType, const QString& prompt, const QString& title, int timeoutMs)
{
    Q_EMIT BalloonShown(prompt, title);
    if (!m_tray)
        return;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (iconType) {
    case 1:
        icon = QSystemTrayIcon::Information;
        break;
    case 2:
        icon = QSystemTrayIcon::Warning;
        break;
    case 3:
        icon = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    m_tray->showMessage(title, prompt, icon, timeoutMs);
}

void SystemTray::Remove()
{
    m_created = false;
    if (m_tray) {
        m_tray->hide();
        m_tray.reset();
    }
}
