/*
 * Implements the Win32 window calls (classes, creation and destruction, window longs, messages,
 * properties, timers, lookup, geometry, visibility, foreground and capture) over an in-process
 * table in which each window is a WindowRecord kept by WindowStore. Calls lock the store's mutex
 * only to read or change a record, and run window procedures after the lock has been dropped, so a
 * procedure can call back into these functions. A message goes straight to the record's current
 * procedure; positive handles not in the table are handed to the class registry's remote calls.
 * DefWindowProcA first offers each message to the widget layer through WindowClasses, and uses the
 * record's own text and destruction only when that layer declines. Timers and posted messages are
 * Qt objects and events, so they need a running Qt event loop.
 */
#include "platform/win/WinUser.h"

#include "platform/forms/TimeSource.h"
#include "platform/win/DesktopWindows.h"
#include "platform/win/WindowStore.h"
#include "platform/win/WindowTable.h"
#include "platform/win/WindowClasses.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <map>

namespace win32 {

using win::WindowRecord;
using win::WindowStore;

namespace {

// Thread-local, so each thread sees only the error codes that its own calls set.
thread_local DWORD t_lastError = 0;
constexpr DWORD kInvalidParameter = 87;

WindowStore& store() { return WindowStore::instance(); }

// The current procedure of a window of this table, or null.
WNDPROC procOf(HWND hwnd)
{
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    return w ? w->proc : nullptr;
}

// Copies at most maxCount - 1 characters, always adds a terminator and returns the count copied;
// "Hello" with maxCount 4 gives "Hel" and 3. A null buffer or a maxCount of zero or less writes
// nothing and gives 0.
int copyText(const std::string& text, char* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    const int n = std::min<int>(int(text.size()), maxCount - 1);
    std::memcpy(buffer, text.data(), std::size_t(n));
    buffer[n] = '\0';
    return n;
}

// Window timers with no window, by id.
std::map<UINT_PTR, QTimer*>& threadTimers()
{
    // Ids here are made by SetTimer, so a windowless timer never takes the caller's id.
    static std::map<UINT_PTR, QTimer*> timers;
    return timers;
}

void dropTimer(QTimer* timer)
{
    // Stopping and disconnecting first keeps a pending tick from calling the procedure after
    // KillTimer or destruction has returned.
    timer->stop();
    timer->disconnect();
    timer->deleteLater(); // it may be the one whose tick is running now
}

void destroyTree(HWND hwnd);

} // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD GetCurrentProcessId() { return DWORD(::getpid()); }
// The kernel thread id, the same value that CreateWindowExA stores in each record and
// GetWindowThreadProcessId reports.
DWORD GetCurrentThreadId() { return DWORD(::syscall(SYS_gettid)); }

ATOM RegisterClassA(const WNDCLASSA* wndClass)
{
    // A missing or empty class name fails before the registry is asked.
    if (!wndClass || !wndClass->lpszClassName || !*wndClass->lpszClassName) {
        SetLastError(kInvalidParameter);
        return 0;
    }
    return win::WindowClasses::instance().registerClass(*wndClass);
}

BOOL UnregisterClassA(const char* className, HINSTANCE)
{
    return className && win::WindowClasses::instance().unregisterClass(className) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                     int x, int y, int width, int height, HWND hWndParent, HMENU menu,
                     HINSTANCE instance, void* param)
{
    if (!className || !*className) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    // A parent handle must name a window in this table; 0 and HWND_MESSAGE are exempt from the
    // check.
    if (hWndParent != 0 && hWndParent != HWND_MESSAGE && !store().find(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto record = std::make_unique<WindowRecord>();
    record->hwnd = store().newHandle();
    record->className = className;
    record->processId = GetCurrentProcessId();
    record->threadId = GetCurrentThreadId();
    record->text = windowName ? windowName : "";
    record->style = LONG_PTR(style);
    record->exStyle = LONG_PTR(exStyle);
    record->instance = instance;
    // Negative sizes are clamped to zero: x = 10 with width -5 gives left = right = 10.
    record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    record->visible = (style & DWORD(WS_VISIBLE)) != 0;
    // HWND_MESSAGE makes a message-only window; a parent counts as the parent only with WS_CHILD,
    // otherwise it becomes the owner, which may be 0.
    if (hWndParent == HWND_MESSAGE)
        record->messageOnly = true;
    else if (hWndParent != 0 && (style & DWORD(WS_CHILD)))
        record->parent = hWndParent;
    else
        record->owner = hWndParent;
    if (style & DWORD(WS_CHILD))
        record->id = LONG_PTR(menu);
    // Runs before the record is added, so the class can set up the record (its procedure among
    // them) before any message is sent.
    win::WindowClasses::instance().prepare(*record);
    const HWND hwnd = store().add(std::move(record))->hwnd;

    // A procedure must answer WM_NCCREATE with nonzero (DefWindowProcA answers TRUE) and must not
    // answer WM_CREATE with -1, or the window is destroyed again. A record with no procedure
    // answers 0 here and so fails to be created.
    if (SendMessageA(hwnd, WM_NCCREATE, 0, LPARAM(param)) == FALSE
        || SendMessageA(hwnd, WM_CREATE, 0, LPARAM(param)) == -1) {
        DestroyWindow(hwnd);
        return 0;
    }
    return hwnd;
}

namespace {

// Destruction is depth-first: the window's WM_DESTROY goes out before those of its children and
// owned windows, and their WM_NCDESTROY before its own.
void destroyTree(HWND hwnd)
{
    {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        if (!w || w->destroying)
            return;
        // The destroying flag, set under the lock, makes any nested DestroyWindow or destroyTree
        // on this window return at once, so each window gets one WM_DESTROY and one WM_NCDESTROY.
        w->destroying = true;
    }
    SendMessageA(hwnd, WM_DESTROY, 0, 0);

    // Dependants are collected into a list first, because each recursive call removes records from
    // the store.
    std::vector<HWND> dependants;
    for (WindowRecord* w : store().all())
        if (w->parent == hwnd || w->owner == hwnd)
            dependants.push_back(w->hwnd);
    for (HWND child : dependants)
        destroyTree(child);

    SendMessageA(hwnd, WM_NCDESTROY, 0, 0);

    // The record leaves the table only after WM_NCDESTROY, so handlers of both messages still find
    // it.
    std::unique_ptr<WindowRecord> gone = store().remove(hwnd);
    if (!gone)
        return;
    for (auto& [id, timer] : gone->timers)
        dropTimer(timer);
    gone->timers.clear();
    // Called last, on a record already out of the table, so the widget layer can forget the
    // window.
    win::WindowClasses::instance().destroyed(*gone);
}

} // namespace

BOOL DestroyWindow(HWND hwnd)
{
    {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->destroying)
            return TRUE;
    }
    destroyTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    // Handles of zero or below are never windows; unknown positive handles are asked of the remote
    // side.
    if (hwnd <= 0)
        return FALSE;
    if (store().find(hwnd))
        return TRUE;
    return win::WindowClasses::instance().remoteIsWindow(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    {
        std::lock_guard lock(store().mutex());
        if (WindowRecord* w = store().find(hwnd)) {
            if (processId)
                *processId = w->processId;
            return w->threadId;
        }
    }
    // Handles from other processes are resolved remotely; on failure processId is set to 0 and 0
    // is returned.
    DWORD pid = 0, tid = 0;
    if (hwnd > 0 && win::WindowClasses::instance().remoteThreadProcessId(hwnd, &pid, &tid)) {
        if (processId)
            *processId = pid;
        return tid;
    }
    if (processId)
        *processId = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

namespace {

// The plain number values of a window, by index; nullptr for the others.
LONG_PTR* numberSlot(WindowRecord* w, int index)
{
    switch (index) {
    case GWL_STYLE: return &w->style;
    case GWL_EXSTYLE: return &w->exStyle;
    case GWLP_ID: return &w->id;
    case GWLP_USERDATA: return &w->userData;
    default: return nullptr;
    }
}

} // namespace

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR newValue)
{
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    // The four plain slots from numberSlot take any value, 0 included.
    if (LONG_PTR* slot = numberSlot(w, index)) {
        old = std::exchange(*slot, newValue);
    } else if (index == GWLP_WNDPROC && newValue != 0) {
        old = reinterpret_cast<LONG_PTR>(std::exchange(w->proc, reinterpret_cast<WNDPROC>(newValue)));
    } else if (index == GWLP_HINSTANCE) {
        old = LONG_PTR(std::exchange(w->instance, HINSTANCE(newValue)));
    } else if (index == GWLP_HWNDPARENT) {
        // GWLP_HWNDPARENT sets only the owner, even for a child window.
        old = std::exchange(w->owner, HWND(newValue));
    } else {
        SetLastError(kInvalidParameter);
        return 0;
    }
    // Cleared on success so that a caller can tell an old value of 0 from a failure.
    SetLastError(0);
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (LONG_PTR* slot = numberSlot(w, index))
        return *slot;
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return LONG_PTR(w->instance);
    // Answers the parent when there is one and the owner otherwise, the same rule as GetParent.
    case GWLP_HWNDPARENT: return w->parent ? w->parent : w->owner;
    default:
        SetLastError(kInvalidParameter);
        return 0;
    }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    // The widget layer sees each message first; the cases below run only when it does not claim
    // the message.
    const LRESULT r = win::WindowClasses::instance().widgetDefault(hwnd, msg, wParam, lParam, &handled);
    if (handled)
        return r;
    switch (msg) {
    case WM_NCCREATE:
        // TRUE lets CreateWindowExA go on to WM_CREATE.
        return TRUE;
    case WM_SETTEXT: {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        if (!w)
            return FALSE;
        // A null lParam sets empty text.
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        // wParam is the buffer size in characters, the terminator included.
        return w ? copyText(w->text, reinterpret_cast<char*>(lParam), int(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_NCHITTEST:
        // Every point counts as client area.
        return HTCLIENT;
    default:
        return 0;
    }
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Synchronous: the procedure runs on the caller's thread. A window of this table whose
    // procedure is null answers 0.
    if (WNDPROC proc = procOf(hwnd))
        return proc(hwnd, msg, wParam, lParam);
    // Only positive handles missing from the table are sent through the remote path.
    if (hwnd > 0 && !store().find(hwnd))
        return win::WindowClasses::instance().remoteSend(hwnd, msg, wParam, lParam);
    return 0;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (hwnd == HWND_BROADCAST) {
        if (!app)
            return FALSE;
        // Reaches each top-level window that is not message-only, and answers TRUE even when there
        // is none.
        for (WindowRecord* w : store().all())
            if (w->parent == 0 && !w->messageOnly)
                PostMessageA(w->hwnd, msg, wParam, lParam);
        return TRUE;
    }
    if (!store().find(hwnd)) {
        if (hwnd > 0 && win::WindowClasses::instance().remotePost(hwnd, msg, wParam, lParam))
            return TRUE;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!app)
        return FALSE;
    // The message is queued on the application object's thread. The procedure is looked up when it
    // is delivered, so a window destroyed meanwhile gets nothing and a procedure replaced
    // meanwhile gets the message.
    QMetaObject::invokeMethod(
        app, [=] {
            if (WNDPROC proc = procOf(hwnd))
                proc(hwnd, msg, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

UINT RegisterWindowMessageA(const char* name)
{
    if (!name || !*name)
        return 0;
    return win::WindowClasses::instance().registerMessage(name);
}

BOOL SetPropA(HWND hwnd, const char* name, HANDLE data)
{
    if (!name || !*name)
        return FALSE;
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A property with the same name is overwritten.
    w->props[name] = data;
    return TRUE;
}

namespace {

// Reads a property's value, and takes it off the window when remove is set.
HANDLE takeProp(HWND hwnd, const char* name, bool remove)
{
    // A missing window, name or property all give nullptr, the same answer as a property stored as
    // null.
    if (!name)
        return nullptr;
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w)
        return nullptr;
    auto it = w->props.find(name);
    if (it == w->props.end())
        return nullptr;
    HANDLE value = it->second;
    if (remove)
        w->props.erase(it);
    return value;
}

} // namespace

HANDLE GetPropA(HWND hwnd, const char* name) { return takeProp(hwnd, name, false); }
HANDLE RemovePropA(HWND hwnd, const char* name) { return takeProp(hwnd, name, true); }

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerProc)
{
    // A zero interval becomes 1 ms before conversion by TimeSource.
    if (elapse == 0)
        elapse = 1;
    QTimer* timer = nullptr;
    UINT_PTR id = idEvent;
    {
        std::lock_guard lock(store().mutex());
        std::map<UINT_PTR, QTimer*>* timers = nullptr;
        if (hwnd == 0) {
            timers = &threadTimers();
            // Windowless ids count up from this value, skipping any still in the map; idEvent is
            // ignored for them.
            static UINT_PTR nextId = 0x7000;
            do
                id = ++nextId;
            while (timers->count(id));
        } else {
            WindowRecord* w = store().find(hwnd);
            if (!w || w->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            if (idEvent == 0) {
                SetLastError(kInvalidParameter);
                return 0; // a window's timer needs an id to be told apart by
            }
            timers = &w->timers;
        }
        auto it = timers->find(id);
        // Setting an id that already exists reuses its QTimer and drops the old handler, so only
        // the new procedure runs, and the timer is started again from now.
        if (it != timers->end()) {
            timer = it->second;
            timer->disconnect();
        } else {
            timer = new QTimer;
            timer->setTimerType(Qt::PreciseTimer);
            (*timers)[id] = timer;
        }
    }
    // Connected outside the lock. Because the timer is also the context object, the handler goes
    // away with the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [hwnd, id, elapse, timerProc, timer] {
        // The interval is converted again on each tick, so a change in TimeSource's conversion
        // takes effect from the next tick.
        const int real = forms::TimeSource::toRealMs(elapse);
        if (timer->interval() != real)
            timer->setInterval(real);
        const DWORD now = DWORD(forms::TimeSource::nowMs());
        // A timer procedure gets the TimeSource time as its last argument; without one, the window
        // procedure gets WM_TIMER with lParam 0.
        if (timerProc) {
            timerProc(hwnd, WM_TIMER, id, now);
            return;
        }
        if (WNDPROC proc = procOf(hwnd))
            proc(hwnd, WM_TIMER, id, 0);
    });
    timer->start(forms::TimeSource::toRealMs(elapse));
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent)
{
    QTimer* timer = nullptr;
    {
        std::lock_guard lock(store().mutex());
        std::map<UINT_PTR, QTimer*>* timers = nullptr;
        if (hwnd == 0) {
            timers = &threadTimers();
        } else {
            WindowRecord* w = store().find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            timers = &w->timers;
        }
        // Windowless timers are looked up by id in the shared map; a window's timers only in its
        // own record.
        auto it = timers->find(idEvent);
        if (it == timers->end()) {
            SetLastError(ERROR_TIMER_NOT_FOUND);
            return FALSE;
        }
        timer = it->second;
        timers->erase(it);
    }
    // Dropped after the lock is released, as SetTimer also does its Qt work outside the lock.
    dropTimer(timer);
    return TRUE;
}

namespace {

bool matches(const WindowRecord* w, const char* className, const char* windowName)
{
    // A null class name or window name matches any value.
    return (!className || w->className == className) && (!windowName || w->text == windowName);
}

} // namespace

HWND FindWindowA(const char* className, const char* windowName)
{
    return FindWindowExA(0, 0, className, windowName);
}

HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName)
{
    std::lock_guard lock(store().mutex());
    std::vector<WindowRecord*> list = store().all();
    std::reverse(list.begin(), list.end()); // children in the order they were made
    // Windows are skipped until childAfter has been passed; if childAfter is not in scope nothing
    // matches and 0 is returned.
    bool seen = childAfter == 0;
    for (WindowRecord* w : list) {
        // HWND_MESSAGE as the parent looks among the message-only windows.
        const bool inScope = parent == HWND_MESSAGE
            ? w->messageOnly
            : w->parent == parent && !(parent == 0 && w->messageOnly);
        // Windows that are being destroyed can no longer be found.
        if (w->destroying || !inScope)
            continue;
        if (!seen) {
            seen = w->hwnd == childAfter;
            continue;
        }
        if (matches(w, className, windowName))
            return w->hwnd;
    }
    return 0;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback)
        return FALSE;
    std::vector<HWND> list;
    // A snapshot of top-level, non-message-only windows taken before any callback runs.
    for (WindowRecord* w : store().all())
        if (w->parent == 0 && !w->messageOnly)
            list.push_back(w->hwnd);
    for (HWND h : list)
        if (store().find(h) && !callback(h, lParam))
            break;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam)
{
    if (!callback)
        return FALSE;
    std::vector<HWND> list;
    std::vector<WindowRecord*> all = store().all();
    std::reverse(all.begin(), all.end());
    // Depth-first, each child followed by all of its descendants before its next sibling, children
    // in the order they were made.
    std::function<void(HWND)> collect = [&](HWND p) {
        for (WindowRecord* w : all)
            if (w->parent == p) {
                list.push_back(w->hwnd);
                collect(w->hwnd);
            }
    };
    collect(parent);
    for (HWND h : list)
        if (store().find(h) && !callback(h, lParam))
            break;
    return TRUE;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w)
        return 0;
    std::vector<WindowRecord*> list = store().all();
    std::reverse(list.begin(), list.end());
    auto siblingsOf = [&](HWND parent) {
        std::vector<HWND> s;
        for (WindowRecord* x : list)
            if (x->parent == parent && (parent != 0 || !x->messageOnly))
                s.push_back(x->hwnd);
        return s;
    };
    switch (relation) {
    case GW_CHILD: {
        std::vector<HWND> s = siblingsOf(hwnd);
        // The first child made.
        return s.empty() ? 0 : s.front();
    }
    case GW_OWNER:
        return w->owner;
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        std::vector<HWND> s = siblingsOf(w->parent);
        if (w->parent == 0)
            std::reverse(s.begin(), s.end()); // top-level: most recent first
        auto it = std::find(s.begin(), s.end(), hwnd);
        if (it == s.end())
            return 0;
        if (relation == GW_HWNDFIRST)
            return s.front();
        if (relation == GW_HWNDLAST)
            return s.back();
        // NEXT and PREV give 0 past either end: of children A, B and C made in that order, B's
        // next is C and A's previous is 0.
        if (relation == GW_HWNDNEXT)
            return it + 1 == s.end() ? 0 : *(it + 1);
        return it == s.begin() ? 0 : *(it - 1);
    }
    default:
        return 0;
    }
}

HWND GetParent(HWND hwnd)
{
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w)
        return 0;
    return w->parent ? w->parent : w->owner;
}

// Top-level records hold 0 as their parent, so passing this value to FindWindowExA searches the
// top-level windows.
HWND GetDesktopWindow() { return 0; }

int GetClassNameA(HWND hwnd, char* buffer, int maxCount)
{
    std::string name;
    {
        std::lock_guard lock(store().mutex());
        if (WindowRecord* w = store().find(hwnd))
            name = w->className;
    }
    // An empty class name from the table is treated as not found and goes to the remote side.
    if (name.empty() && !(hwnd > 0 && win::WindowClasses::instance().remoteClassName(hwnd, &name))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return copyText(name, buffer, maxCount);
}

int GetWindowTextA(HWND hwnd, char* buffer, int maxCount)
{
    if (!buffer || maxCount <= 0)
        return 0;
    // Pre-terminated, so a procedure that does not fill the buffer leaves an empty string.
    buffer[0] = '\0';
    return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(maxCount), LPARAM(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) { return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextA(HWND hwnd, const char* text)
{
    // A null text sets empty text.
    return SendMessageA(hwnd, WM_SETTEXT, 0, LPARAM(text ? text : "")) ? TRUE : FALSE;
}

namespace {

// The window's rectangle on screen, or its client area from (0, 0).
bool windowRect(HWND hwnd, RECT* rect, bool client)
{
    if (!rect)
        return false;
    // A widget's own geometry, when the widget layer gives one, takes precedence over the record.
    if (win::WindowClasses::instance().widgetRect(hwnd, rect, client))
        return true;
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    if (!w)
        return false;
    *rect = client ? RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top} : w->rect;
    return true;
}

// Moves a point between client and screen coordinates (sign 1: to the screen).
bool shiftByClientOrigin(HWND hwnd, POINT* point, int sign)
{
    RECT r;
    if (!point || !windowRect(hwnd, &r, false))
        return false;
    // The origin starts at the window's top-left and the widget layer may move it to its real
    // client origin; with origin (10, 20), client (5, 5) becomes screen (15, 25).
    POINT origin{r.left, r.top};
    win::WindowClasses::instance().clientOrigin(hwnd, &origin);
    point->x += sign * origin.x;
    point->y += sign * origin.y;
    return true;
}

} // namespace

BOOL GetWindowRect(HWND hwnd, RECT* rect) { return windowRect(hwnd, rect, false) ? TRUE : FALSE; }
BOOL GetClientRect(HWND hwnd, RECT* rect) { return windowRect(hwnd, rect, true) ? TRUE : FALSE; }
BOOL ClientToScreen(HWND hwnd, POINT* point) { return shiftByClientOrigin(hwnd, point, 1) ? TRUE : FALSE; }
BOOL ScreenToClient(HWND hwnd, POINT* point) { return shiftByClientOrigin(hwnd, point, -1) ? TRUE : FALSE; }

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    // The repaint flag is ignored.
    return SetWindowPos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!(flags & SWP_NOMOVE)) {
            // A move keeps the current size; a resize that follows keeps the new top-left.
            const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
            w->rect = RECT{x, y, x + width, y + height};
        }
        if (!(flags & SWP_NOSIZE))
            w->rect = RECT{w->rect.left, w->rect.top, w->rect.left + std::max(cx, 0),
                           w->rect.top + std::max(cy, 0)};
        if (!(flags & SWP_NOZORDER)) {
            // Of the z-order handles, only HWND_TOPMOST and HWND_NOTOPMOST have an effect, on
            // WS_EX_TOPMOST.
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
        }
        if (flags & SWP_SHOWWINDOW)
            w->visible = true;
        if (flags & SWP_HIDEWINDOW)
            w->visible = false;
    }
    // Called after the lock has been released, with the record already updated.
    win::WindowClasses::instance().placed(hwnd, flags);
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    bool was = false;
    {
        std::lock_guard lock(store().mutex());
        WindowRecord* w = store().find(hwnd);
        if (!w)
            return FALSE;
        was = w->visible;
        // Any command other than SW_HIDE shows the window; the return value is whether it was
        // visible before.
        w->visible = cmdShow != SW_HIDE;
    }
    win::WindowClasses::instance().shown(hwnd, cmdShow);
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    bool visible = false;
    // The widget layer's answer takes precedence over the record's flag.
    if (win::WindowClasses::instance().widgetVisible(hwnd, &visible))
        return visible ? TRUE : FALSE;
    std::lock_guard lock(store().mutex());
    WindowRecord* w = store().find(hwnd);
    return w && w->visible ? TRUE : FALSE;
}

namespace {
// Process-wide and not thread-local; both are checked against the table when read, so a destroyed
// window reads as 0.
HWND g_foreground = 0;
HWND g_capture = 0;
} // namespace

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!store().find(hwnd))
        return FALSE;
    g_foreground = hwnd;
    win::WindowClasses::instance().activate(hwnd);
    return TRUE;
}

HWND GetForegroundWindow() { return store().find(g_foreground) ? g_foreground : 0; }

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    win::DesktopWindows* desktop = win::desktopWindows();
    *point = desktop ? desktop->cursorPos() : POINT{0, 0};
    return TRUE;
}

HWND SetCapture(HWND hwnd)
{
    const HWND old = GetCapture();
    // A handle missing from the table clears the capture; the previous capture window is returned
    // either way.
    g_capture = store().find(hwnd) ? hwnd : 0;
    return old;
}

HWND GetCapture() { return store().find(g_capture) ? g_capture : 0; }

BOOL ReleaseCapture()
{
    g_capture = 0;
    // The widget layer is told as well, so that its own capture ends too.
    win::WindowClasses::instance().releaseCapture();
    return TRUE;
}

} // namespace win32

namespace win {

// Counts taken from the store.
std::size_t liveWindowCount() { return WindowStore::instance().count(); }
std::size_t propertyCount() { return WindowStore::instance().propertyCount(); }
std::size_t timerCount() { return WindowStore::instance().timerCount(); }

bool WindowOwnerAndClass(win32::HWND hwnd, win32::DWORD* processId, char* className, int maxCount)
{
    win32::DWORD pid = 0;
    std::string name;
    {
        std::lock_guard lock(WindowStore::instance().mutex());
        if (WindowRecord* w = WindowStore::instance().find(hwnd)) {
            pid = w->processId;
            name = w->className;
        }
    }
    // An empty class name from the table is treated as not found and goes to the remote side, as
    // in GetClassNameA.
    if (name.empty() && !(hwnd > 0 && WindowClasses::instance().remoteOwnerAndClass(hwnd, &pid, &name))) {
        win32::SetLastError(win32::ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (processId)
        *processId = pid;
    // The class name is cut to fit maxCount; a null buffer gets nothing, and true is still
    // returned.
    win32::copyText(name, className, maxCount);
    return true;
}

win32::BOOL setWindowProcessId(win32::HWND hwnd, win32::DWORD processId, win32::DWORD threadId)
{
    std::lock_guard lock(WindowStore::instance().mutex());
    WindowRecord* w = WindowStore::instance().find(hwnd);
    if (!w)
        return win32::FALSE;
    // These ids are what GetWindowThreadProcessId and WindowOwnerAndClass then report for the
    // window.
    w->processId = processId;
    w->threadId = threadId;
    return win32::TRUE;
}

} // namespace win
