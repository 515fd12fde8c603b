#pragma once

#include <cstdint>

// The ToolTipOnDemand control of the Glimtray library: a tracking tooltip,
// plain or balloon-shaped, shown at a screen point. Reached like TrayIcon
// (traycontrol/TrayIconIds.h): CoCreateInstance, Invoke by these numbers,
// events at the connection point of EventsIid.
namespace ToolTipOnDemandIds {

inline constexpr const char* ProgId = "Noctilux.ToolTipOnDemand";
inline constexpr const char* Clsid = "{1DFE34C4-6EE1-4AC4-AAF7-6BA3486206BC}";
inline constexpr const char* DefaultIid = "{C88F3BEC-2236-4893-986E-E23E53FA807A}";
inline constexpr const char* EventsIid = "{80F1FEAA-DFF7-41D3-BCCD-762B09BC0A1E}";

namespace Dispid {
inline constexpr std::int32_t TimeOut = 0x68030000;
inline constexpr std::int32_t Centered = 0x68030001;
inline constexpr std::int32_t Prompt = 0x68030002;
inline constexpr std::int32_t BackColor = 0x68030003;
inline constexpr std::int32_t Title = 0x68030004;
inline constexpr std::int32_t ForeColor = 0x68030005;
inline constexpr std::int32_t ParentHwnd = 0x68030006;
inline constexpr std::int32_t y = 0x68030007;
inline constexpr std::int32_t x = 0x68030008;
inline constexpr std::int32_t IconType = 0x68030009;
inline constexpr std::int32_t Style = 0x6803000a;
// Show([enIconType = -1 [, sPrompt [, sTitle [, lTimeout = -1]]]]): left-out
// arguments keep the stored values.
inline constexpr std::int32_t Show = 0x6003000b;
inline constexpr std::int32_t Destroy = 0x6003000c;
} // namespace Dispid

namespace Event {
inline constexpr std::int32_t MouseEvents = 1; // the mouse message 512 to 521
inline constexpr std::int32_t BalloonDestroyed = 2;
inline constexpr std::int32_t BalloonShowed = 3;
} // namespace Event

} // namespace ToolTipOnDemandIds
