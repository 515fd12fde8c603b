#pragma once

#include "platform/win/WindowStore.h"

// Inside the window layer: the built-in class "tooltips_class32" (CommCtrl.h).
namespace win {

namespace ToolTipClass {

// Gives a new window of that class its procedure and state; false for other classes.
bool prepare(WindowRecord& record);

// The shown tip's place and visibility; false for windows of other classes.
bool rect(win32::HWND hwnd, win32::RECT* rect, bool client);
bool visible(win32::HWND hwnd, bool* visible);
// The window was moved or made top-most (SetWindowPos).
void placed(win32::HWND hwnd);

} // namespace ToolTipClass

} // namespace win
