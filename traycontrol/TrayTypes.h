/*
 * Enumerations and the rectangle type shared by TrayIcon and ToolTipOnDemand. The mouse values are
 * the Win32 message numbers WM_MOUSEMOVE to WM_MBUTTONDBLCLK, which cToolTipOnDemand forwards
 * unchanged as MouseEvents.
 */
#pragma once

#include <cstdint>

// The public types of the library, shared by its two controls.

enum stMouseEvent : std::int32_t {
    stMouseMove = 512,
    stLeftButtonDown = 513,
    stLeftButtonUp = 514,
    stLeftButtonDoubleClick = 515,
    stRightButtonDown = 516,
    stRightButtonUp = 517,
    stRightButtonDoubleClick = 518,
    stMiddleButtonDown = 519,
    stMiddleButtonUp = 520,
    stMiddleButtonDoubleClick = 521,
};

enum stKeyEvent : std::int32_t {
    stSelect = 1024,
    stKeySelect = 1025,
};

enum stBalloonClickType : std::int32_t {
    stbBalloonShow = 1026,
    stbBalloonHide = 1027,
    stbRightClick = 1028,
    stbLeftClick = 1029,
};

// Same values as blIconType, only listed out of numeric order.
enum stBalloonIconType : std::int32_t {
    btNoIcon = 0,
    btWarning = 2,
    btError = 3,
    btInfo = 1,
};

enum blIconType : std::int32_t {
    blNoIcon = 0,
    blIconInfo = 1,
    blIconWarning = 2,
    blIconError = 3,
};

enum blStyleEnum : std::int32_t {
    blStandard = 0,
    blBalloon = 1,
};

enum blMouseEvent : std::int32_t {
    blMouseMove = 512,
    blLeftButtonDown = 513,
    blLeftButtonUp = 514,
    blLeftButtonDoubleClick = 515,
    blRightButtonDown = 516,
    blRightButtonUp = 517,
    blRightButtonDoubleClick = 518,
    blMiddleButtonDown = 519,
    blMiddleButtonUp = 520,
    blMiddleButtonDoubleClick = 521,
};

// TrayIcon's Invoke copies this struct's bytes straight into its reply, so the field order and the
// 16-byte size checked below are part of the control's interface.
struct tiRECT
{
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};
static_assert(sizeof(tiRECT) == 16);
