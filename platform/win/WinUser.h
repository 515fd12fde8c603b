#pragma once

#include <cstddef>
#include <cstdint>

// Windows, their procedures, properties, messages and window timers, with the
// names the system's code calls them by.
//
// Every window lives in the table of the process that created it. A handle is
// a positive number below 2^31, unique among all processes of the user, so it
// can travel as decimal text. Values that may hold a pointer or a procedure
// (procedures, property values, WPARAM, LPARAM, LRESULT, LONG_PTR) are
// pointer-sized.
//
// Threads: windows are made and used on the thread that runs the Qt event loop
// (the user-interface thread). Procedures run on that thread, inside the call
// that delivers the message; a procedure may send further messages, change
// the procedure chain or destroy its window while it runs.
//
// Other processes: IsWindow, GetClassNameA, GetWindowThreadProcessId and
// SendMessageA / PostMessageA also reach a window of another process of the
// same user, over a per-user socket (see the list of messages that cross at
// SendMessageA). A process's windows disappear for the others when it ends or
// is killed. Everything else (FindWindowA, EnumWindows, properties, window
// procedures, timers) works on this process's own table only.
namespace win32 {

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ATOM = std::uint16_t;
using WCHAR = char16_t;
using HANDLE = void*;
using HWND = std::int32_t; // 0 = none; windows are positive
using HINSTANCE = std::uintptr_t;
using HMENU = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using COLORREF = DWORD; // 0x00BBGGRR

using WNDPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT_PTR idEvent, DWORD time);
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

struct POINT
{
    LONG x = 0;
    LONG y = 0;
};

struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113; // 275
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;     // 512
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;   // 513
inline constexpr UINT WM_LBUTTONUP = 0x0202;     // 514
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203; // 515
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;   // 516
inline constexpr UINT WM_RBUTTONUP = 0x0205;     // 517
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206; // 518
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;   // 519
inline constexpr UINT WM_MBUTTONUP = 0x0208;     // 520
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209; // 521
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELAST = 0x020A;
inline constexpr UINT WM_USER = 0x0400; // 1024
inline constexpr UINT WM_APP = 0x8000;

// Hit-test codes (WM_NCHITTEST, WM_NCLBUTTONDOWN).
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;

// Key state bits of the mouse messages' wParam.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
inline constexpr int WHEEL_DELTA = 120;

// GetWindowLongPtrA / SetWindowLongPtrA indexes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// Window styles.
inline constexpr LONG_PTR WS_OVERLAPPED = 0x00000000;
inline constexpr LONG_PTR WS_POPUP = 0x80000000;
inline constexpr LONG_PTR WS_CHILD = 0x40000000;
inline constexpr LONG_PTR WS_VISIBLE = 0x10000000;
inline constexpr LONG_PTR WS_EX_TOPMOST = 0x00000008;
inline constexpr LONG_PTR WS_EX_TOOLWINDOW = 0x00000080;

// Special window handles.
inline constexpr HWND HWND_TOP = 0;
inline constexpr HWND HWND_BOTTOM = 1;
inline constexpr HWND HWND_TOPMOST = -1;
inline constexpr HWND HWND_NOTOPMOST = -2;
inline constexpr HWND HWND_MESSAGE = -3; // parent of a message-only window
inline constexpr HWND HWND_BROADCAST = 0xFFFF;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// GetWindow relations.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// Error codes of GetLastError that the window calls set.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_TIMER_NOT_FOUND = 1402;
inline constexpr DWORD ERROR_MESSAGE_NOT_CROSSING = 1459; // a message that cannot reach another process

// ---- Window classes ------------------------------------------------------

struct WNDCLASSA
{
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = 0;
    HANDLE hIcon = nullptr;
    HANDLE hCursor = nullptr;
    HANDLE hbrBackground = nullptr;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// Registers a class of this process: its windows start with lpfnWndProc.
// A class name already registered answers 0 (ERROR_CLASS_ALREADY_EXISTS).
// Built-in classes that need no registration: "tooltips_class32" (a tooltip
// window, see the TTM_ messages below), "Static", "Message" and "#32770"
// (hidden windows answered by DefWindowProcA); any class name given to
// CreateWindowExA that is neither registered nor built in also makes a hidden
// window answered by DefWindowProcA, so stand-ins can model windows of other
// programs by their class names alone.
ATOM RegisterClassA(const WNDCLASSA* wndClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;

// Makes a window; it gets WM_NCCREATE and WM_CREATE (lParam 0) before the call
// returns, and answers 0 when either answers -1 / FALSE. Position and size are
// kept as its window rectangle (screen coordinates); hWndParent becomes the
// parent (a child window) with WS_CHILD, else the owner; HWND_MESSAGE makes a
// message-only window. A tooltip window shows on screen only while a tool is
// tracked (TTM_TRACKACTIVATE).
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                     int x, int y, int width, int height, HWND hWndParent, HMENU menu,
                     HINSTANCE instance, void* param);

// Sends WM_DESTROY through the window's procedure chain, destroys its child
// and owned windows the same way, then sends WM_NCDESTROY; kills its timers,
// drops its properties and removes it from the table. A window being
// destroyed is no window (IsWindow 0) once WM_NCDESTROY has returned. A
// widget bound to the window (BindWidget) is unbound, not deleted.
// Only a window of this process can be destroyed.
BOOL DestroyWindow(HWND hwnd);

// True for a live window of any process of the user.
BOOL IsWindow(HWND hwnd);

// The owning process and thread. A window of another process is answered by
// that process. 0 for no window.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// ---- Procedures and messages --------------------------------------------

// Replaces (GWLP_WNDPROC) or reads a window's value; answers the previous
// value, 0 with GetLastError ERROR_INVALID_WINDOW_HANDLE for no window of
// this process (a window of another process cannot be changed either). A
// procedure is passed as reinterpret_cast<LONG_PTR>(proc).
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR newValue);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);

// Calls proc with the message; 0 without calling anything when proc is null.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The default handling of every message nobody else handled: WM_SETTEXT
// stores the text (lParam a NUL-terminated text in the locale's encoding)
// and answers TRUE; WM_GETTEXT copies at most wParam - 1 bytes and a NUL
// into lParam and answers the bytes copied; WM_GETTEXTLENGTH; WM_CLOSE
// destroys the window; WM_NCHITTEST answers HTCLIENT; others answer 0.
// For a window bound to a widget, see BindWidget.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Delivers the message to the window's current procedure and answers its
// result; 0 for no window. For a window of another process, only these
// messages cross, and the call waits until that process's user-interface
// thread has run the message through the window's procedure chain:
//   WM_SETTEXT (the text is copied across), WM_GETTEXT, WM_GETTEXTLENGTH,
//   WM_NULL, WM_CLOSE, and WM_USER and above with plain number arguments.
// Others answer 0 with GetLastError ERROR_MESSAGE_NOT_CROSSING. While it
// waits, the sending thread still answers messages other processes send to
// its own windows (so two processes sending to each other do not lock),
// but runs no other events. A receiver that ends before answering, or does
// not answer within 30 s, gives 0 (as does a termination request meanwhile);
// a message it had not yet run by then is not run.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues the message for the window's thread; it is delivered through the
// then current procedure when the event loop next runs, and dropped when
// the window is gone by then. HWND_BROADCAST posts to every top-level window
// of this process. For another process the same messages cross as for
// SendMessageA except those carrying pointers (WM_SETTEXT, WM_GETTEXT).
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The same name gives the same number, 0xC000 to 0xFFFF, in every process of
// the user; names are compared without regard to case. 0 for an empty name.
UINT RegisterWindowMessageA(const char* name);

// ---- Properties ----------------------------------------------------------

// Named values on a window of this process; names compare without regard to
// case. Setting returns FALSE for no window or an empty name. A property
// survives until removed or until the window is destroyed.
BOOL SetPropA(HWND hwnd, const char* name, HANDLE data);
HANDLE GetPropA(HWND hwnd, const char* name);       // nullptr when missing
HANDLE RemovePropA(HWND hwnd, const char* name);    // the removed value

// ---- Timers --------------------------------------------------------------

// Starts (or restarts, for the same window and id) a window timer of the
// platform clock (forms::TimeSource): every elapse milliseconds WM_TIMER
// (wParam the id, lParam the TIMERPROC) runs through the window's current
// procedure, or timerProc is called when given. Answers the id on success; 0
// for no window of this process or an id of 0 with a window. With hwnd 0 a new
// id is made and answered.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerProc);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);

// ---- Looking windows up -------------------------------------------------

// Top-level windows of this process, by class and/or title (exact, case-
// sensitive; a null argument matches any). FindWindowExA looks among the
// children of parent (top-level windows for parent 0, message-only windows for
// HWND_MESSAGE), after childAfter.
HWND FindWindowA(const char* className, const char* windowName);
HWND FindWindowExA(HWND parent, HWND childAfter, const char* className, const char* windowName);

// Top-level windows of this process, most recently made first; stops when
// the callback answers FALSE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetParent(HWND hwnd);
HWND GetDesktopWindow();

// The class name (also for a window of another process); answers the bytes
// copied without the NUL, 0 for no window.
int GetClassNameA(HWND hwnd, char* buffer, int maxCount);

// The window's text (a bound widget's current text); answers the bytes
// copied without the NUL.
int GetWindowTextA(HWND hwnd, char* buffer, int maxCount);
int GetWindowTextLengthA(HWND hwnd);
// Sends WM_SETTEXT.
BOOL SetWindowTextA(HWND hwnd, const char* text);

// ---- Place and visibility -----------------------------------------------

// Screen rectangle of the window: a bound widget's frame, else the
// rectangle it was made or last moved with.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// (0, 0, width, height) of the window's client area.
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// insertAfter HWND_TOPMOST / HWND_NOTOPMOST set or clear WS_EX_TOPMOST (a
// bound widget or a tooltip stays above other windows).
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND hwnd, int cmdShow); // answers whether it was visible before
BOOL IsWindowVisible(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();

// ---- Input ---------------------------------------------------------------

BOOL GetCursorPos(POINT* point);
// Ends a mouse grab started by this process (a window drag included).
BOOL ReleaseCapture();
HWND SetCapture(HWND hwnd);
HWND GetCapture();

// ---- Errors --------------------------------------------------------------

DWORD GetLastError();
void SetLastError(DWORD code);

// ---- Word helpers --------------------------------------------------------

constexpr WORD LOWORD(std::uintptr_t v) { return WORD(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(DWORD(WORD(lo)) | (DWORD(WORD(hi)) << 16)); }
constexpr int GET_X_LPARAM(LPARAM lp) { return int(std::int16_t(LOWORD(std::uintptr_t(lp)))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return int(std::int16_t(HIWORD(std::uintptr_t(lp)))); }
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return int(std::int16_t(HIWORD(wp))); }
constexpr COLORREF RGB(int r, int g, int b) { return COLORREF(BYTE(r)) | (COLORREF(BYTE(g)) << 8) | (COLORREF(BYTE(b)) << 16); }

} // namespace win32

namespace win {

// Not a Win32 call: a window's owning process and its class at once, which for
// a window of another process is one question to it instead of two. False
// when there is no such window.
bool WindowOwnerAndClass(win32::HWND hwnd, win32::DWORD* processId, char* className, int maxCount);

} // namespace win
