/*
 * Keeps the notification area in one process-wide Area: Shell_NotifyIconA adds, changes and
 * deletes Icon records by owner window and id, copies the named fields in through apply, and tells
 * the installed NotifyIconView after each change. A balloon runs a single-shot timer per icon
 * whose time-out closes it and tells the owner. Clicks come back from the view through
 * NotifyIconAction and NotifyBalloonClicked. Icon handles are numbers the area maps to images.
 */
#include "platform/shell/NotifyIcon.h"

#include "platform/forms/TimeSource.h"
#include "platform/shell/DesktopTrayView.h"
#include "platform/shell/Taskbar.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace shell {
namespace {

struct Icon
{
    NotifyIconState state;
    // Made on the icon's first balloon and reused for later ones; it dies with the Icon.
    std::unique_ptr<QTimer> balloonTimer; // the shell's own balloon time-out
};

struct Area
{
    // Kept in the order icons were added; NotifyIcons reports this order and find scans it
    // linearly.
    std::vector<std::unique_ptr<Icon>> icons;
    QHash<win32::HICON, QImage> images;
    // Handles come from this counter and are never reused; DestroyIcon only drops the image.
    win32::HICON nextIcon = 0x3A00;
    NotifyIconView* view = nullptr;
    // Set once the desktop view was tried or a view installed, so ensureDesktopView makes at most
    // one attempt.
    bool desktopTried = false;

    Icon* find(win32::HWND owner, win32::UINT id)
    {
        for (auto& icon : icons)
            if (icon->state.owner == owner && icon->state.id == id)
                return icon.get();
        return nullptr;
    }
};

Area& area()
{
    static Area a;
    return a;
}

// Text of a fixed field: up to its first NUL, at most size - 1 characters.
QString fieldText(const char* field, std::size_t size)
{
    // strnlen stops at size - 1, so a 64-byte field with no NUL still yields at most 63
    // characters.
    return QString::fromLocal8Bit(field, qsizetype(strnlen(field, size - 1)));
}

void post(const NotifyIconState& icon, win32::UINT message)
{
    // An owner without a callback message hears nothing; post queues the message, while send
    // delivers it before returning.
    if (icon.callbackMessage)
        win32::PostMessageA(icon.owner, icon.callbackMessage, icon.id,
                            win32::LPARAM(message));
}

void send(const NotifyIconState& icon, win32::UINT message)
{
    if (icon.callbackMessage)
        win32::SendMessageA(icon.owner, icon.callbackMessage, icon.id,
                            win32::LPARAM(message));
}

void stopBalloonTimer(Icon& icon)
{
    if (icon.balloonTimer)
        icon.balloonTimer->stop();
}

void closeBalloon(Icon& icon)
{
    // Every balloon field is cleared before the view hears of it; the owner is not told here, each
    // caller posts or sends its own reason.
    stopBalloonTimer(icon);
    icon.state.balloonShown = false;
    icon.state.balloonTitle.clear();
    icon.state.balloonText.clear();
    icon.state.balloonIcon = 0;
    icon.state.balloonTimeoutMs = 0;
    if (Area& a = area(); a.view)
        a.view->balloonClosed(icon.state.owner, icon.state.id);
}

void balloonTimedOut(win32::HWND owner, win32::UINT id)
{
    // Looked up by owner and id rather than held as a pointer, so a time-out after the balloon
    // closed or the icon went does nothing.
    Icon* icon = area().find(owner, id);
    if (!icon || !icon->state.balloonShown)
        return;
    closeBalloon(*icon);
    post(icon->state, win32::NIN_BALLOONTIMEOUT);
}

void showBalloon(Icon& icon, const QString& title, const QString& text, win32::DWORD flags,
                 win32::UINT timeoutMs)
{
    icon.state.balloonShown = true;
    icon.state.balloonTitle = title;
    icon.state.balloonText = text;
    // Only the low four bits name the balloon's icon, for example 2 for NIIF_WARNING.
    icon.state.balloonIcon = flags & 0x0F;
    if (!icon.balloonTimer) {
        icon.balloonTimer = std::make_unique<QTimer>();
        icon.balloonTimer->setSingleShot(true);
        const win32::HWND owner = icon.state.owner;
        const win32::UINT id = icon.state.id;
        QObject::connect(icon.balloonTimer.get(), &QTimer::timeout,
                         [owner, id] { balloonTimedOut(owner, id); });
    }
    // The owner's time-out is held between the two limits: 5000 and 0 become 10000, 60000 becomes
    // 30000.
    const int ms = std::clamp<qint64>(timeoutMs, kMinBalloonTimeoutMs, kMaxBalloonTimeoutMs);
    icon.state.balloonTimeoutMs = ms;
    icon.balloonTimer->start(forms::TimeSource::toRealMs(ms));
    if (Area& a = area(); a.view)
        a.view->balloonShown(icon.state);
    post(icon.state, win32::NIN_BALLOONSHOW);
}

// Takes the fields the flags name from a record of the given size.
void apply(Icon& icon, const win32::NOTIFYICONDATAA& d, bool& balloonChanged)
{
    // A record of 488 bytes or more carries the longer tip, the state fields and the balloon; an
    // 88-byte one has a 64-byte tip and nothing after it.
    const bool v2 = d.cbSize >= win32::NOTIFYICONDATAA_V2_SIZE;
    NotifyIconState& s = icon.state;
    if (d.uFlags & win32::NIF_MESSAGE)
        s.callbackMessage = d.uCallbackMessage;
    if (d.uFlags & win32::NIF_ICON) {
        s.icon = d.hIcon;
        // The picture is copied now, so a later DestroyIcon of the handle leaves the shown image
        // in place.
        s.image = iconImage(d.hIcon);
    }
    if (d.uFlags & win32::NIF_TIP)
        s.tip = fieldText(d.szTip, v2 ? sizeof d.szTip : 64);
    if (v2 && (d.uFlags & win32::NIF_STATE) && (d.dwStateMask & win32::NIS_HIDDEN))
        s.hidden = d.dwState & win32::NIS_HIDDEN;
    // The caller handles the balloon after the view has the new icon state.
    balloonChanged = v2 && (d.uFlags & win32::NIF_INFO);
}

void ensureDesktopView()
{
    Area& a = area();
    if (a.desktopTried)
        return;
    a.desktopTried = true;
    if (NotifyIconView* desktop = DesktopTrayView::createIfAvailable())
        a.view = desktop;
}

} // namespace

QImage iconImage(win32::HICON icon)
{
    return area().images.value(icon);
}

std::vector<NotifyIconState> NotifyIcons()
{
    std::vector<NotifyIconState> out;
    for (const auto& icon : area().icons)
        out.push_back(icon->state);
    return out;
}

NotifyIconView* setNotifyIconView(NotifyIconView* view)
{
    Area& a = area();
    a.desktopTried = true; // an installed view replaces the desktop's
    NotifyIconView* old = a.view;
    a.view = view;
    return old;
}

bool NotifyIconsShown()
{
    const NotifyIconView* view = area().view;
    return view && view->showsIcons();
}

bool NotifyIconAction(win32::HWND owner, win32::UINT id, win32::UINT message)
{
    Icon* icon = area().find(owner, id);
    if (!icon || !icon->state.callbackMessage)
        return false;
    const NotifyIconState copy = icon->state; // the owner may delete the icon
    send(copy, message);
    return true;
}

bool NotifyBalloonClicked(win32::HWND owner, win32::UINT id)
{
    Icon* icon = area().find(owner, id);
    if (!icon || !icon->state.balloonShown)
        return false;
    // The balloon closes before the owner hears of the click, so a balloon it shows in answer
    // stays up.
    closeBalloon(*icon);
    const NotifyIconState copy = icon->state;
    send(copy, win32::NIN_BALLOONUSERCLICK);
    return true;
}

void RestartTaskbar()
{
    Area& a = area();
    // Icons are dropped newest first, each timer stopped and the view told, before the taskbar is
    // rebuilt.
    while (!a.icons.empty()) {
        std::unique_ptr<Icon> icon = std::move(a.icons.back());
        a.icons.pop_back();
        stopBalloonTimer(*icon);
        if (a.view)
            a.view->iconRemoved(icon->state.owner, icon->state.id);
    }
    Taskbar::rebuild();
    const win32::UINT created = win32::RegisterWindowMessageA("TaskbarCreated");
    std::vector<win32::HWND> windows;
    win32::EnumWindows(
        [](win32::HWND w, win32::LPARAM list) {
            reinterpret_cast<std::vector<win32::HWND>*>(list)->push_back(w);
            return win32::TRUE;
        },
        reinterpret_cast<win32::LPARAM>(&windows));
    // Oldest first, as the windows were made; the taskbar's own are not told.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        win32::DWORD pid = 0;
        win32::GetWindowThreadProcessId(*it, &pid);
        // SendMessageA finishes with one window before the next hears TaskbarCreated.
        if (pid == win32::GetCurrentProcessId())
            win32::SendMessageA(*it, created, 0, 0);
    }
}

} // namespace shell

namespace win32 {

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data)
{
    using namespace shell;
    if (!data)
        return 0;
    // Only the three known record sizes pass; any other cbSize fails before the icon is looked up.
    if (data->cbSize != NOTIFYICONDATAA_V1_SIZE && data->cbSize != NOTIFYICONDATAA_V2_SIZE
        && data->cbSize != sizeof(NOTIFYICONDATAA))
        return 0;
    Area& a = area();
    Icon* icon = a.find(data->hWnd, data->uID);
    bool balloonChanged = false;

    switch (message) {
    case NIM_ADD: {
        if (icon || !IsWindow(HWND(data->hWnd)))
            return 0;
        ensureDesktopView();
        Taskbar::ensure();
        auto made = std::make_unique<Icon>();
        made->state.owner = data->hWnd;
        made->state.id = data->uID;
        icon = made.get();
        a.icons.push_back(std::move(made));
        apply(*icon, *data, balloonChanged);
        break;
    }
    case NIM_MODIFY:
        if (!icon)
            return 0;
        apply(*icon, *data, balloonChanged);
        break;
    case NIM_DELETE: {
        if (!icon)
            return 0;
        const auto it = std::find_if(a.icons.begin(), a.icons.end(),
                                     [icon](const auto& p) { return p.get() == icon; });
        // Moved out first so the record outlives its erase while its timer stops and the view is
        // told; a delete skips iconChanged.
        std::unique_ptr<Icon> gone = std::move(*it);
        a.icons.erase(it);
        stopBalloonTimer(*gone);
        if (a.view)
            a.view->iconRemoved(gone->state.owner, gone->state.id);
        return 1;
    }
    case NIM_SETVERSION:
        // Only a record large enough to carry uTimeoutOrVersion can set a version, and the view is
        // not told.
        if (!icon || data->cbSize < NOTIFYICONDATAA_V2_SIZE)
            return 0;
        icon->state.version = data->uTimeoutOrVersion;
        return 1;
    default:
        return 0;
    }

    if (a.view)
        a.view->iconChanged(icon->state);
    if (balloonChanged) {
        const QString text = fieldText(data->szInfo, sizeof data->szInfo);
        // Empty balloon text closes a shown balloon and posts NIN_BALLOONHIDE; with none shown it
        // does nothing.
        if (text.isEmpty()) {
            if (icon->state.balloonShown) {
                closeBalloon(*icon);
                post(icon->state, NIN_BALLOONHIDE);
            }
        } else {
            showBalloon(*icon, fieldText(data->szInfoTitle, sizeof data->szInfoTitle), text,
                        data->dwInfoFlags, data->uTimeoutOrVersion);
        }
    }
    return 1;
}

HICON CreateIconFromImage(const QImage& image)
{
    if (image.isNull())
        return 0;
    shell::Area& a = shell::area();
    const HICON handle = a.nextIcon++;
    a.images.insert(handle, image);
    return handle;
}

BOOL DestroyIcon(HICON icon)
{
    return shell::area().images.remove(icon) > 0 ? 1 : 0;
}

} // namespace win32
