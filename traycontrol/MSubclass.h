#pragma once

#include "traycontrol/ISubclass.h"

// The subclassing engine: any number of clients (ISubclass) intercept chosen
// messages of a window of this process. The window's procedure is replaced by
// MSubclass::WindowProc on its first attachment and put back when its last
// attachment goes. All bookkeeping lives in the window's own property list:
//   "<hwnd>"            the window's previous procedure
//   "C<hwnd>"           the number of attachments (message, client) on it
//   "<hwnd>#<msg>C"     the number of clients attached to the message
//   "<hwnd>#<msg>#<i>"  client i (1 = first attached), a bare pointer
// with handles and messages written as signed 32-bit decimal numbers.
//
// Dispatch of an intercepted message: the clients run from the last attached
// to the first; the first-attached client's MsgResponse decides whether and
// when the previous procedure runs (see EMsgResponse); the result is the
// first-attached client's, or the previous procedure's for RespondCallOldAfter.
// The engine is re-entrant within a thread: a client may attach, detach or
// destroy the window during dispatch. Its state (CurrentMessage, the write
// flag) is per thread.
namespace MSubclass {

// Raises (RaisedError) 13083 "Invalid window", 13084 "Can't modify external
// window", 13082 "Message already handled by another class", 13081 "Can't
// subclass window" (numbers 0x80040000 + code, source "Glimtray.WindowProc"),
// or 5 when a property write fails. A failed attachment leaves the window as
// it was.
void AttachMessage(ISubclass* iwp, win32::HWND hwnd, win32::UINT iMsg);
// Never raises; does nothing for a client, message or window it does not know.
void DetachMessage(ISubclass* iwp, win32::HWND hwnd, win32::UINT iMsg);

win32::UINT CurrentMessage();
// The previous procedure's answer, or 0 without calling anything when the
// window is not subclassed.
win32::LRESULT CallOldWindowProc(win32::HWND hwnd, win32::UINT iMsg, win32::WPARAM wParam,
                                 win32::LPARAM lParam);
bool IsWindowLocal(win32::HWND hwnd);

win32::LRESULT WindowProc(win32::HWND hwnd, win32::UINT iMsg, win32::WPARAM wParam,
                          win32::LPARAM lParam);
[[noreturn]] void ErrRaise(win32::LONG code);
void DetachAll(win32::HWND hwnd);

// The property entries; a missing entry reads as 0, writing 0 removes it.
win32::LONG_PTR GetOldWindowProc(win32::HWND hwnd);
void SetOldWindowProc(win32::HWND hwnd, win32::LONG_PTR value);
win32::LONG GetAttachCount(win32::HWND hwnd);
void SetAttachCount(win32::HWND hwnd, win32::LONG value);
win32::LONG GetMsgClientCount(win32::HWND hwnd, win32::UINT iMsg);
void SetMsgClientCount(win32::HWND hwnd, win32::UINT iMsg, win32::LONG value);
ISubclass* GetMsgClient(win32::HWND hwnd, win32::UINT iMsg, win32::LONG index);
void SetMsgClient(win32::HWND hwnd, win32::UINT iMsg, win32::LONG index, ISubclass* value);

// The two window calls the engine changes windows with. Tests put failing
// ones in place to reach the engine's undo paths; the previous pair comes back.
struct WindowAccess
{
    win32::BOOL (*setProp)(win32::HWND hwnd, const char* name, win32::HANDLE data) = nullptr;
    win32::LONG_PTR (*setWindowProc)(win32::HWND hwnd, win32::LONG_PTR proc) = nullptr;
};
WindowAccess setWindowAccess(const WindowAccess& access);

} // namespace MSubclass
