#include "platform/shell/DesktopTrayView.h"

#include "platform/forms/TimeSource.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace shell {

DesktopTrayView* DesktopTrayView::createIfAvailable()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || !QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    auto* view = new DesktopTrayView;
    view->setParent(QCoreApplication::instance());
    return view;
}

QSystemTrayIcon* DesktopTrayView::trayIcon(win32::HWND owner, win32::UINT id, bool make)
{
    const auto key = qMakePair(owner, id);
    if (QSystemTrayIcon* icon = m_icons.value(key))
        return icon;
    if (!make)
        return nullptr;
    auto* icon = new QSystemTrayIcon(this);
    m_icons.insert(key, icon);
    // A click is a button going down and up, as the shell reports it.
    connect(icon, &QSystemTrayIcon::activated, this,
            [owner, id](QSystemTrayIcon::ActivationReason reason) {
                win32::UINT down = 0, up = 0;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    down = win32::WM_LBUTTONDOWN;
                    up = win32::WM_LBUTTONUP;
                    break;
                case QSystemTrayIcon::DoubleClick:
                    down = win32::WM_LBUTTONDBLCLK;
                    up = win32::WM_LBUTTONUP;
                    break;
                case QSystemTrayIcon::Context:
                    down = win32::WM_RBUTTONDOWN;
                    up = win32::WM_RBUTTONUP;
                    break;
                case QSystemTrayIcon::MiddleClick:
                    down = win32::WM_MBUTTONDOWN;
                    up = win32::WM_MBUTTONUP;
                    break;
                default:
                    return;
                }
                if (NotifyIconAction(owner, id, down))
                    NotifyIconAction(owner, id, up);
            });
    connect(icon, &QSystemTrayIcon::messageClicked, this,
            [owner, id] { NotifyBalloonClicked(owner, id); });
    return icon;
}

void DesktopTrayView::iconChanged(const NotifyIconState& state)
{
    QSystemTrayIcon* icon = trayIcon(state.owner, state.id, true);
    QPixmap picture;
    if (!state.image.isNull()) {
        picture = QPixmap::fromImage(state.image);
    } else {
        picture = QPixmap(16, 16); // an icon without an image keeps its place
        picture.fill(Qt::transparent);
    }
    icon->setIcon(QIcon(picture));
    icon->setToolTip(state.tip);
    icon->setVisible(!state.hidden);
}

void DesktopTrayView::iconRemoved(win32::HWND owner, win32::UINT id)
{
    if (m_balloonOf == qMakePair(owner, id))
        m_balloonOf.reset();
    if (QSystemTrayIcon* icon = m_icons.take(qMakePair(owner, id))) {
        icon->hide();
        icon->deleteLater();
    }
}

void DesktopTrayView::balloonShown(const NotifyIconState& state)
{
    QSystemTrayIcon* icon = trayIcon(state.owner, state.id, false);
    if (!icon)
        return;
    QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
    switch (state.balloonIcon) {
    case win32::NIIF_INFO:
        kind = QSystemTrayIcon::Information;
        break;
    case win32::NIIF_WARNING:
        kind = QSystemTrayIcon::Warning;
        break;
    case win32::NIIF_ERROR:
        kind = QSystemTrayIcon::Critical;
        break;
    default:
        break;
    }
    // The owner's own timer closes the balloon (balloonClosed); the time given
    // here is the shell's own time-out, after which it would close anyway, so
    // that a desktop that cannot take a message back still closes it then.
    icon->showMessage(state.balloonTitle, state.balloonText, kind,
                      forms::TimeSource::toRealMs(state.balloonTimeoutMs > 0 ? state.balloonTimeoutMs
                                                                              : kMaxBalloonTimeoutMs));
    m_balloonOf = qMakePair(state.owner, state.id);
}

void DesktopTrayView::balloonClosed(win32::HWND owner, win32::UINT id)
{
    if (m_balloonOf != qMakePair(owner, id))
        return;
    m_balloonOf.reset();
    QSystemTrayIcon* icon = trayIcon(owner, id, false);
    if (!icon)
        return;
    // Where Qt draws the balloon itself (an XEmbed tray), a message with no
    // title and no text takes the shown one back. A desktop notification
    // service cannot be asked that; it must not get an empty message either,
    // so the balloon is left to the time-out it was shown with.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QBalloonTip") && w->isVisible()) {
            icon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
            return;
        }
    }
}

bool DesktopTrayView::showsIcons() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace shell
