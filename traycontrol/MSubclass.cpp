/*
 * Implements the subclassing engine by keeping all its bookkeeping as window properties, named
 * from the window handle and message number. AttachMessage appends a client to a message's list
 * and, on a window's first attachment, swaps in WindowProc and stores the previous procedure.
 * DetachMessage compacts the list and puts the procedure back when the attachment count falls from
 * one. Every property write goes through writeValue, which records success in a per-thread flag
 * that callers test right after each write so they can undo partial work. State-changing window
 * calls go through a replaceable pair.
 */
#include "traycontrol/MSubclass.h"

#include "platform/com/ComPtr.h"
#include "traycontrol/Glimtray.h"
#include "traycontrol/RaisedError.h"

#include <string>

namespace MSubclass {
namespace {

using namespace win32;

// Set just before each client runs, because a nested dispatch on the same thread may have changed
// it.
thread_local UINT t_currentMessage = 0;
// Result of the most recent writeValue on this thread; callers must read it before the next write.
thread_local bool t_writeOk = false;

BOOL realSetProp(HWND hwnd, const char* name, HANDLE data)
{
    return SetPropA(hwnd, name, data);
}

LONG_PTR realSetWindowProc(HWND hwnd, LONG_PTR proc)
{
    return SetWindowLongPtrA(hwnd, GWLP_WNDPROC, proc);
}

WindowAccess g_access{&realSetProp, &realSetWindowProc};

// Truncates to 32 bits before formatting, so handle 0x1A2B becomes "6699" and a low 32-bit value
// with its top bit set prints as negative.
std::string num(std::int64_t v)
{
    return std::to_string(std::int32_t(v));
}

std::string procName(HWND hwnd)
{
    return num(hwnd);
}

std::string attachCountName(HWND hwnd)
{
    return "C" + num(hwnd);
}

std::string clientCountName(HWND hwnd, UINT iMsg)
{
    return num(hwnd) + "#" + num(iMsg) + "C";
}

// Example: window 6699, message 513, index 2 gives "6699#513#2".
std::string clientName(HWND hwnd, UINT iMsg, LONG index)
{
    return num(hwnd) + "#" + num(iMsg) + "#" + num(index);
}

LONG_PTR readValue(HWND hwnd, const std::string& name)
{
    return reinterpret_cast<LONG_PTR>(GetPropA(hwnd, name.c_str()));
}

void writeValue(HWND hwnd, const std::string& name, LONG_PTR value)
{
    t_writeOk = true;
    // Zero removes the entry, which the getters then read as 0; a removal always counts as
    // success.
    if (value == 0)
        RemovePropA(hwnd, name.c_str());
    else
        t_writeOk = g_access.setProp(hwnd, name.c_str(), reinterpret_cast<HANDLE>(value)) != 0;
}

LONG_PTR procValue()
{
    return reinterpret_cast<LONG_PTR>(&MSubclass::WindowProc);
}

WNDPROC asProc(LONG_PTR value)
{
    return reinterpret_cast<WNDPROC>(value);
}

} // namespace

LONG_PTR GetOldWindowProc(HWND hwnd)
{
    return readValue(hwnd, procName(hwnd));
}

void SetOldWindowProc(HWND hwnd, LONG_PTR value)
{
    writeValue(hwnd, procName(hwnd), value);
}

LONG GetAttachCount(HWND hwnd)
{
    return LONG(readValue(hwnd, attachCountName(hwnd)));
}

void SetAttachCount(HWND hwnd, LONG value)
{
    writeValue(hwnd, attachCountName(hwnd), value);
}

LONG GetMsgClientCount(HWND hwnd, UINT iMsg)
{
    return LONG(readValue(hwnd, clientCountName(hwnd, iMsg)));
}

void SetMsgClientCount(HWND hwnd, UINT iMsg, LONG value)
{
    writeValue(hwnd, clientCountName(hwnd, iMsg), value);
}

ISubclass* GetMsgClient(HWND hwnd, UINT iMsg, LONG index)
{
    return reinterpret_cast<ISubclass*>(readValue(hwnd, clientName(hwnd, iMsg, index)));
}

void SetMsgClient(HWND hwnd, UINT iMsg, LONG index, ISubclass* value)
{
    writeValue(hwnd, clientName(hwnd, iMsg, index), reinterpret_cast<LONG_PTR>(value));
}

WindowAccess setWindowAccess(const WindowAccess& access)
{
    const WindowAccess old = g_access;
    // A null member restores the real call rather than leaving a null pointer in place.
    g_access.setProp = access.setProp ? access.setProp : &realSetProp;
    g_access.setWindowProc = access.setWindowProc ? access.setWindowProc : &realSetWindowProc;
    return old;
}

UINT CurrentMessage()
{
    return t_currentMessage;
}

bool IsWindowLocal(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid == GetCurrentProcessId();
}

void ErrRaise(LONG code)
{
    // Codes above 1000 belong to the engine and become vbObjectError + code, so 13083 is raised as
    // 0x8004331B; an unlisted code above 1000 gets an empty description. Smaller codes pass
    // through as the HRESULT with the standard text.
    if (code > 1000) {
        QString description;
        switch (code) {
        case 13081:
            description = QStringLiteral("Can't subclass window");
            break;
        case 13082:
            description = QStringLiteral("Message already handled by another class");
            break;
        case 13083:
            description = QStringLiteral("Invalid window");
            break;
        case 13084:
            description = QStringLiteral("Can't modify external window");
            break;
        default:
            break;
        }
        throw RaisedError(HRESULT(com::vbObjectError + std::uint32_t(code)),
                          Glimtray::LibraryName + QStringLiteral(".WindowProc"), description);
    }
    throw RaisedError(HRESULT(code), QString(), com::standardErrorText(HRESULT(code)));
}

void AttachMessage(ISubclass* iwp, HWND hwnd, UINT iMsg)
{
    if (!IsWindow(hwnd))
        ErrRaise(13083);
    if (!IsWindowLocal(hwnd))
        ErrRaise(13084);

    // Clients are numbered 1..n, and attaching the same client to the same message twice is
    // refused.
    const LONG n = GetMsgClientCount(hwnd, iMsg);
    for (LONG i = 1; i <= n; ++i)
        if (GetMsgClient(hwnd, iMsg, i) == iwp)
            ErrRaise(13082);

    // The count is raised before the client is stored; if storing fails, the count is put back so
    // no empty slot is counted.
    SetMsgClientCount(hwnd, iMsg, n + 1);
    if (!t_writeOk)
        ErrRaise(5);
    SetMsgClient(hwnd, iMsg, n + 1, iwp);
    if (!t_writeOk) {
        SetMsgClientCount(hwnd, iMsg, n);
        ErrRaise(5);
    }

    auto undoClient = [&] {
        SetMsgClient(hwnd, iMsg, n + 1, nullptr);
        SetMsgClientCount(hwnd, iMsg, n);
    };

    // Only the window's first attachment replaces its procedure; later ones reuse the one already
    // saved.
    if (GetAttachCount(hwnd) == 0) {
        const LONG_PTR old = g_access.setWindowProc(hwnd, procValue());
        // A zero previous procedure means the replacement failed, so only the client entries need
        // rolling back.
        if (old == 0) {
            undoClient();
            ErrRaise(13081);
        }
        SetOldWindowProc(hwnd, old);
        if (!t_writeOk) {
            g_access.setWindowProc(hwnd, old);
            undoClient();
            ErrRaise(5);
        }
    }

    // Counts (message, client) pairs, not messages. A failed write rolls back the client and, if
    // this was the first attachment, the subclassing as well.
    SetAttachCount(hwnd, GetAttachCount(hwnd) + 1);
    if (t_writeOk)
        return;

    undoClient();
    if (GetAttachCount(hwnd) == 0) {
        if (const LONG_PTR old = GetOldWindowProc(hwnd)) {
            g_access.setWindowProc(hwnd, old);
            SetOldWindowProc(hwnd, 0);
        }
    }
    ErrRaise(5);
}

void DetachMessage(ISubclass* iwp, HWND hwnd, UINT iMsg)
{
    if (!IsWindow(hwnd) || !IsWindowLocal(hwnd))
        return;
    const LONG n = GetMsgClientCount(hwnd, iMsg);
    if (n < 1)
        return;
    LONG found = 0;
    for (LONG i = 1; i <= n && !found; ++i)
        if (GetMsgClient(hwnd, iMsg, i) == iwp)
            found = i;
    if (!found)
        return;

    // Shifts later clients down one slot so the indices stay 1..n-1 without gaps, then clears the
    // old last slot.
    for (LONG i = found; i < n; ++i)
        SetMsgClient(hwnd, iMsg, i, GetMsgClient(hwnd, iMsg, i + 1));
    SetMsgClient(hwnd, iMsg, n, nullptr);
    SetMsgClientCount(hwnd, iMsg, n - 1);

    const LONG count = GetAttachCount(hwnd);
    if (count == 1) {
        if (const LONG_PTR old = GetOldWindowProc(hwnd))
            g_access.setWindowProc(hwnd, old);
        SetOldWindowProc(hwnd, 0);
    }
    SetAttachCount(hwnd, count - 1);
}

LRESULT CallOldWindowProc(HWND hwnd, UINT iMsg, WPARAM wParam, LPARAM lParam)
{
    const LONG_PTR old = GetOldWindowProc(hwnd);
    if (!old)
        return 0;
    return CallWindowProcA(asProc(old), hwnd, iMsg, wParam, lParam);
}

void DetachAll(HWND hwnd)
{
    // Puts the procedure back and zeroes the attachment count; WindowProc calls it on WM_DESTROY
    // when no client intercepts that message.
    if (GetAttachCount(hwnd) <= 0)
        return;
    if (const LONG_PTR old = GetOldWindowProc(hwnd))
        g_access.setWindowProc(hwnd, old);
    SetOldWindowProc(hwnd, 0);
    SetAttachCount(hwnd, 0);
}

LRESULT WindowProc(HWND hwnd, UINT iMsg, WPARAM wParam, LPARAM lParam)
{
    // The previous procedure for this message is the one in place when it came.
    const WNDPROC old = asProc(GetOldWindowProc(hwnd));
    if (!old)
        return 0;

    const LONG n = GetMsgClientCount(hwnd, iMsg);
    if (n < 1) {
        if (iMsg == WM_DESTROY)
            DetachAll(hwnd);
        return CallWindowProcA(old, hwnd, iMsg, wParam, lParam);
    }

    bool oldCalled = false;
    LRESULT result = 0;
    // Holds a reference to the client that ran last, keeping it alive for the MsgResponse check
    // after the loop even if it was detached and released meanwhile.
    com::Ptr<ISubclass> last;
    try {
        // Walks from the last-attached client to the first; a slot emptied by a detach during
        // dispatch is skipped.
        for (LONG i = n; i >= 1; --i) {
            ISubclass* client = GetMsgClient(hwnd, iMsg, i);
            if (!client)
                continue;
            t_currentMessage = iMsg;
            last = com::Ptr<ISubclass>(client);
            // Only the first-attached client (index 1) can have the previous procedure run before
            // it, and the result of that call is discarded.
            if (i == 1 && client->MsgResponse() == RespondCallOldBefore && !oldCalled) {
                CallWindowProcA(old, hwnd, iMsg, wParam, lParam);
                oldCalled = true;
            }
            result = client->WindowProc(hwnd, iMsg, wParam, lParam);
        }
        // The client that ran last decides whether the previous procedure's result replaces its
        // own.
        if (last) {
            t_currentMessage = iMsg;
            if (last->MsgResponse() == RespondCallOldAfter && !oldCalled)
                result = CallWindowProcA(old, hwnd, iMsg, wParam, lParam);
        }
    } catch (...) {
        // A window procedure raises nothing; what was set so far is the answer.
    }
    // Without RespondCallOldAfter this is the last-run client's result; after an exception it is
    // whatever had been set before it.
    return result;
}

} // namespace MSubclass
