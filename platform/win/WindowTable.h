#pragma once

#include "platform/win/WinUser.h"

#include <QString>

#include <cstddef>

// What the window calls of WinUser.h keep, seen from outside: counts that let
// tests show nothing is left behind, and the one change a stand-in of another
// program needs.
namespace win {

// Windows of this process's table that are alive (stand-in windows included).
std::size_t liveWindowCount();
// Properties on all windows of this process, together.
std::size_t propertyCount();
// Window timers that run in this process.
std::size_t timerCount();

// Makes a window of this process's table answer as a window of the process
// processId (and thread threadId) from now on: GetWindowThreadProcessId gives
// them, so code that refuses windows of other processes refuses it. Its
// messages still run here. For stand-ins of other programs' windows (the
// taskbar). FALSE for no window of this process.
win32::BOOL setWindowProcessId(win32::HWND hwnd, win32::DWORD processId, win32::DWORD threadId);

// Whether other processes of the user reach the window of this process: the
// process listens in the windows folder of the runtime folder and the handle
// is one of the handles it claimed there. folder, when given, receives that
// windows folder, so a refusal can name it.
bool reachableFromOtherProcesses(win32::HWND hwnd, QString* folder = nullptr);

} // namespace win
