#pragma once

#include "platform/com/ComBase.h"

// How a client of the subclassing engine (MSubclass.h) wants the window's
// previous procedure run for the message being dispatched.
enum EMsgResponse : win32::LONG {
    RespondConsume = 0,       // not at all
    RespondCallOldAfter = 1,  // once, after every client; its result is returned
    RespondCallOldBefore = 2, // once, before the first-attached client
};

// A client of the subclassing engine. Clients are reference counted: the
// engine holds a reference while it dispatches to one, so a client released
// from inside its own WindowProc lives until that call returns.
class ISubclass
{
public:
    virtual win32::ULONG AddRef() = 0;
    virtual win32::ULONG Release() = 0;

    // Read during dispatch; MSubclass::CurrentMessage names the message.
    virtual EMsgResponse MsgResponse() = 0;
    virtual void MsgResponse(EMsgResponse RHS) = 0;
    virtual win32::LRESULT WindowProc(win32::HWND hwnd, win32::UINT iMsg, win32::WPARAM wParam,
                                      win32::LPARAM lParam) = 0;

protected:
    ~ISubclass() = default;
};
