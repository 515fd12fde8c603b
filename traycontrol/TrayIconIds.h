#pragma once

#include <cstdint>

// The TrayIcon control of the Glimtray library, as a host reaches it: create
// it with CoCreateInstance (or CLSIDFromProgID of ProgId), call it through
// IDispatch::Invoke by the numbers below, and hear its events by advising an
// IDispatch sink (com::EventSink) at the connection point of EventsIid
// (com::advise). Events arrive as DISPATCH_METHOD calls with the event number
// and its arguments as 32-bit integers.
//
// Members (property reads with DISPATCH_PROPERTYGET, writes with
// DISPATCH_PROPERTYPUT and the value as the last argument):
//   IconHandle                 read/write  32-bit icon handle (not saved)
//   ToolTip                    read/write  text
//   TrayIconVisible            read/write  Bool, True when made
//   Created                    read        Bool: an icon object exists
//   TrackIconMovement          read/write  Bool
//   IconMovementTrackInterval  read/write  32-bit ms, 500 when made; a value
//                                          of 0 or less is stored as 1
//   SysTrayHWnd()              the notification-area toolbar window or 0
//   CommonControlsVersion()    "a.b.c.d" of the common controls
//   Create(lOwnerHwnd [, hIcon [, sToolTipText]])  adds the icon for the
//                              owner window; hIcon > 0 replaces IconHandle,
//                              a given tip replaces ToolTip. Raises the
//                              subclassing errors (0x80043319 to 0x8004331C, 5)
//   Remove()                   deletes the icon
//   BalloonTipShow([enIconType [, sPrompt [, sTitle [, TimeOut]]]])
//                              icon type 0 none, 1 info, 2 warning, 3 error;
//                              TimeOut in ms closes it (0: the shell's own)
//   BalloonTipClose()
//   GetIconMiddle(lX, lY)      fills both by reference (unchanged without icon)
//   IconRect()                 16 bytes: Left, Top, Right, Bottom, 32-bit each
// Events:
//   TrayMouseEvent(MouseEvent)     513 to 521 (514 left up, 515 left double
//                                  click, 517 right up)
//   TrayKeyEvent(KeyEvent)         1024, 1025
//   TrayIconMoved(lX, lY)
//   BalloonClick(ClickType)        1026 shown, 1027 hidden, 1028 timed out,
//                                  1029 clicked
//   TaskBarRecreated()
namespace TrayIconIds {

inline constexpr const char* ProgId = "Noctilux.TrayIcon";
inline constexpr const char* Clsid = "{4438397D-C479-4CBE-92BF-E838BDED29C5}";
inline constexpr const char* DefaultIid = "{0536C4E0-EA50-436C-988B-68DA739753AB}";
inline constexpr const char* EventsIid = "{5D3F0839-545D-4795-B715-731778CF1F63}";
inline constexpr const char* TypeLib = "{E0461D71-0B0B-472D-B786-4CCFA7317603}";
// The library file a host registers (DllRegisterServer) or finds by the class.
inline constexpr const char* LibraryName = "Glimtray";

namespace Dispid {
inline constexpr std::int32_t IconHandle = 0x68030000;
inline constexpr std::int32_t ToolTip = 0x68030001;
inline constexpr std::int32_t TrayIconVisible = 0x68030002;
inline constexpr std::int32_t Created = 0x68030003;
inline constexpr std::int32_t TrackIconMovement = 0x68030004;
inline constexpr std::int32_t IconMovementTrackInterval = 0x68030005;
inline constexpr std::int32_t SysTrayHWnd = 0x60030006;
inline constexpr std::int32_t CommonControlsVersion = 0x60030007;
inline constexpr std::int32_t Create = 0x60030008;
inline constexpr std::int32_t Remove = 0x60030009;
inline constexpr std::int32_t BalloonTipShow = 0x6003000a;
inline constexpr std::int32_t BalloonTipClose = 0x6003000b;
inline constexpr std::int32_t GetIconMiddle = 0x6003000c;
inline constexpr std::int32_t IconRect = 0x6003000d;
} // namespace Dispid

namespace Event {
inline constexpr std::int32_t TrayMouseEvent = 1;
inline constexpr std::int32_t TrayKeyEvent = 2;
inline constexpr std::int32_t TrayIconMoved = 3;
inline constexpr std::int32_t BalloonClick = 4;
inline constexpr std::int32_t TaskBarRecreated = 5;
} // namespace Event

} // namespace TrayIconIds
