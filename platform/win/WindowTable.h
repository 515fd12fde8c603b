#pragma once

#include "platform/win/WinUser.h"

#include <QByteArray>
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

// The socket in the windows folder through which other processes reach this
// process's windows (listening from now on); empty without a runtime folder.
QByteArray ownWindowSocket();

// A window of a process of the user in any session, reached through that
// process's window socket: a full path in whatever runtime folder it uses,
// where handles of this process's own folder mean nothing. The peer must be
// that very process, of the same user.
enum class PeerAnswer {
    Answered,
    Gone,     // nobody listens at the socket, or not that process
    NoAnswer, // it took the question and gave no answer
};
// The window's owning process and class; Answered with owner 0 when the
// process has no such window. NoAnswer when none came within timeoutMs.
PeerAnswer WindowOwnerAndClassAt(const QByteArray& socket, win32::DWORD processId, win32::HWND hwnd,
                                 win32::DWORD* owner, QByteArray* className, int timeoutMs = 10000);
// Sends a message that crosses processes (WM_SETTEXT with its text, messages
// from WM_USER on without pointers) and waits until the window has handled it,
// for a bounded time (NoAnswer after it; the message is then not run if it
// still waits in the receiver's queue).
PeerAnswer SendMessageAt(const QByteArray& socket, win32::DWORD processId, win32::HWND hwnd, win32::UINT msg,
                         win32::WPARAM wParam, win32::LPARAM lParam, win32::LRESULT* result);

} // namespace win
