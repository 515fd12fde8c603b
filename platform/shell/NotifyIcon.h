#pragma once

#include "platform/shell/SystemInfo.h"
#include "platform/win/WinUser.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

// The taskbar's notification area. Shell_NotifyIconA keeps the icons (owner
// window, id, callback message, image, tip, balloon) as the shell does; the
// desktop view shows them with the desktop's own tray where there is one.
// User actions on an icon come back to its owner as the callback message with
// the mouse or notification message in lParam: mouse actions and balloon
// clicks and time-outs are sent at once, NIN_BALLOONSHOW and NIN_BALLOONHIDE
// (caused by the owner's own calls) are posted. Used from the user-interface
// thread only.
namespace win32 {

using HICON = std::uint32_t;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr DWORD NIM_SETFOCUS = 3;
constexpr DWORD NIM_SETVERSION = 4;

constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_STATE = 0x08;
constexpr UINT NIF_INFO = 0x10;

constexpr DWORD NIS_HIDDEN = 0x01;
constexpr DWORD NIS_SHAREDICON = 0x02;

constexpr DWORD NIIF_NONE = 0;
constexpr DWORD NIIF_INFO = 1;
constexpr DWORD NIIF_WARNING = 2;
constexpr DWORD NIIF_ERROR = 3;

constexpr UINT NIN_SELECT = 1024;
constexpr UINT NIN_KEYSELECT = 1025;
constexpr UINT NIN_BALLOONSHOW = 1026;
constexpr UINT NIN_BALLOONHIDE = 1027;
constexpr UINT NIN_BALLOONTIMEOUT = 1028;
constexpr UINT NIN_BALLOONUSERCLICK = 1029;

// The record in its ANSI form. Window and icon handles are 32-bit numbers, so
// the three sizes the shell knows are those of the classic layouts: 88 (tip of
// 64 characters, nothing after it), 488 (tip of 128, state, balloon) and 504
// (with the trailing identifier).
struct NOTIFYICONDATAA
{
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    char szInfo[256];
    UINT uTimeoutOrVersion;
    char szInfoTitle[64];
    DWORD dwInfoFlags;
    std::uint8_t guidItem[16];
};
static_assert(sizeof(NOTIFYICONDATAA) == 504);
constexpr DWORD NOTIFYICONDATAA_V1_SIZE = 88;
constexpr DWORD NOTIFYICONDATAA_V2_SIZE = 488;

// Fails (0) for an unknown record size, an owner that is not a window, adding
// an icon that exists, or changing or deleting one that does not.
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

// Icon handles for images: 0 for a null image. A handle stays valid until
// DestroyIcon; the notification area keeps its own copy of the picture.
HICON CreateIconFromImage(const QImage& image);
BOOL DestroyIcon(HICON icon);

} // namespace win32

namespace shell {

// The picture behind an icon handle; null for an unknown handle.
QImage iconImage(win32::HICON icon);

struct NotifyIconState
{
    win32::HWND owner = 0;
    win32::UINT id = 0;
    win32::UINT callbackMessage = 0; // 0: the owner hears nothing
    win32::HICON icon = 0;
    QImage image;                    // the picture as it was when set
    QString tip;
    bool hidden = false;
    win32::UINT version = 0;
    bool balloonShown = false;
    QString balloonTitle;
    QString balloonText;
    win32::DWORD balloonIcon = 0;
    int balloonTimeoutMs = 0;        // when the shell closes the balloon by itself (program ms)
};

// The icons in the order the taskbar shows them.
std::vector<NotifyIconState> NotifyIcons();

// What shows the icons to the user. The desktop view (the desktop's tray) is
// installed on its own when the first icon is added and the desktop has a
// tray; another view may be installed in its place and hands on to the one it
// replaced.
class NotifyIconView
{
public:
    virtual ~NotifyIconView() = default;
    virtual void iconChanged(const NotifyIconState& icon) = 0;
    virtual void iconRemoved(win32::HWND owner, win32::UINT id) = 0;
    virtual void balloonShown(const NotifyIconState& icon) = 0;
    virtual void balloonClosed(win32::HWND owner, win32::UINT id) = 0;
    // False while the user cannot see the icons (the desktop's tray has gone).
    virtual bool showsIcons() const { return true; }
};
NotifyIconView* setNotifyIconView(NotifyIconView* view);

// True when the icons are in front of the user, so that a click on one can
// reach its owner: a view shows them and can be seen. False on a desktop
// without a tray.
bool NotifyIconsShown();

// A user action on an icon reaches its owner: a mouse message (513 to 521) or
// NIN_SELECT / NIN_KEYSELECT; sent at once. False when there is no such icon or
// it has no callback message.
bool NotifyIconAction(win32::HWND owner, win32::UINT id, win32::UINT message);
// The user clicked the icon's balloon: it closes and the owner hears
// NIN_BALLOONUSERCLICK. False when no balloon is shown.
bool NotifyBalloonClicked(win32::HWND owner, win32::UINT id);

// The taskbar is made anew, as after the shell restarted: every icon is lost,
// the taskbar's windows are new, and every top-level window of this process
// hears the registered message "TaskbarCreated".
void RestartTaskbar();

// The shell closes a balloon by itself after this many program milliseconds
// at least (and at most 30 s), telling the owner NIN_BALLOONTIMEOUT.
constexpr int kMinBalloonTimeoutMs = 10000;
constexpr int kMaxBalloonTimeoutMs = 30000;

} // namespace shell
