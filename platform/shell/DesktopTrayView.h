#pragma once

#include "platform/shell/NotifyIcon.h"

#include <QHash>
#include <QObject>
#include <QPair>

#include <optional>

class QSystemTrayIcon;

namespace shell {

// Shows the notification area's icons in the desktop's own tray, one
// QSystemTrayIcon each, and turns the user's clicks on them into the
// messages the icons' owners expect.
class DesktopTrayView : public QObject, public NotifyIconView
{
    Q_OBJECT
public:
    // A view when this is a widget application and the desktop has a tray;
    // nullptr otherwise. The view lives as long as the application.
    static DesktopTrayView* createIfAvailable();

    void iconChanged(const NotifyIconState& icon) override;
    void iconRemoved(win32::HWND owner, win32::UINT id) override;
    void balloonShown(const NotifyIconState& icon) override;
    void balloonClosed(win32::HWND owner, win32::UINT id) override;
    bool showsIcons() const override;

private:
    using Key = QPair<win32::HWND, win32::UINT>;

    DesktopTrayView() = default;
    QSystemTrayIcon* trayIcon(win32::HWND owner, win32::UINT id, bool make);

    QHash<Key, QSystemTrayIcon*> m_icons;
    // The icon whose balloon the desktop shows; the desktop shows one at a time.
    std::optional<Key> m_balloonOf;
};

} // namespace shell
