#pragma once

#include "platform/com/ComBase.h"

// What the probe plug-in and its test agree on.
namespace probe {

inline constexpr win32::CLSID CLSID_Probe{0x6A1E0C11, 0x2F3B, 0x4C5D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
inline constexpr win32::IID IID_IProbe{0x6A1E0C12, 0x2F3B, 0x4C5D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
inline constexpr win32::IID IID_ProbeEvents{0x6A1E0C13, 0x2F3B, 0x4C5D, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
inline constexpr const char* ProgId = "Haulwise.Probe";

enum : win32::DISPID {
    WriteSetting = 1, // (name, value) into HKCU\Software\HaulwiseProbe
    DatabasePath = 2, // the registry file the plug-in uses
    Resolve = 3,      // (host, port) -> "host:port" through the host map
    ClockSpeed = 4,   // the program clock's speed
    MakeWindow = 5,   // a window whose procedure is the plug-in's; returns its handle
    Fail = 6,         // raises 0x80040000 + 13083
    Text = 7,         // a text property
    Twice = 8,        // (ByRef n): n becomes 2n
};

// Event: the plug-in's window got WM_USER + k: (message, wParam).
inline constexpr win32::DISPID MessageSeen = 1;

} // namespace probe
