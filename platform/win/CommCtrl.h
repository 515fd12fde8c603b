#pragma once

#include "platform/win/WinUser.h"

// The tooltip window of the common controls: CreateWindowExA with the class
// "tooltips_class32" makes a window that keeps a list of tools and shows a
// tracked tool on screen as a small frameless window, plain or balloon-shaped,
// with its colours, title and title icon. It answers the TTM_ messages below
// through its procedure chain, so a subclassing procedure sees them first.
namespace win32 {

inline constexpr const char* TOOLTIPS_CLASSA = "tooltips_class32";

// Tooltip window styles.
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr DWORD TTS_NOANIMATE = 0x10;
inline constexpr DWORD TTS_NOFADE = 0x20;
inline constexpr DWORD TTS_BALLOON = 0x40;
inline constexpr DWORD TTS_CLOSE = 0x80;

// Tool flags.
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_RTLREADING = 0x0004;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTF_TRACK = 0x0020;
inline constexpr UINT TTF_ABSOLUTE = 0x0080;
inline constexpr UINT TTF_TRANSPARENT = 0x0100;

// Title icons of TTM_SETTITLE (wParam).
inline constexpr WPARAM TTI_NONE = 0;
inline constexpr WPARAM TTI_INFO = 1;
inline constexpr WPARAM TTI_WARNING = 2;
inline constexpr WPARAM TTI_ERROR = 3;

// A tool: identified by (hwnd, uId). lpszText is the tool's text when adding
// or updating; a text longer than the window keeps is cut (see TTM_GETTEXT).
// cbSize is not checked: the record has one layout here.
struct TOOLINFOA
{
    UINT cbSize = sizeof(TOOLINFOA);
    UINT uFlags = 0;
    HWND hwnd = 0;
    UINT_PTR uId = 0;
    RECT rect;
    HINSTANCE hinst = 0;
    char* lpszText = nullptr;
    LPARAM lParam = 0;
};

struct TOOLINFOW
{
    UINT cbSize = sizeof(TOOLINFOW);
    UINT uFlags = 0;
    HWND hwnd = 0;
    UINT_PTR uId = 0;
    RECT rect;
    HINSTANCE hinst = 0;
    WCHAR* lpszText = nullptr;
    LPARAM lParam = 0;
};

// Messages (lParam a TOOLINFOA* / TOOLINFOW* where a tool is named):
//
// TTM_ACTIVATE            wParam TRUE/FALSE: the window shows tips at all.
// TTM_ADDTOOLA/W          adds the tool (a tool with the same hwnd and uId is
//                         replaced); answers TRUE.
// TTM_DELTOOLA/W          removes the tool.
// TTM_NEWTOOLRECTA/W      sets the tool's rect.
// TTM_GETTOOLINFOA/W      fills the record of the tool named by hwnd and uId
//                         (all fields but lpszText, which is left alone);
//                         TRUE when found.
// TTM_SETTOOLINFOA/W      replaces the tool's fields and text.
// TTM_GETTEXTA/W          copies the text of the tool named by hwnd and uId
//                         into lpszText: at most wParam characters with the
//                         terminating NUL, or 80 when wParam is 0 (the classic
//                         buffer size); a missing tool gives an empty text.
// TTM_UPDATETIPTEXTA/W    sets the tool's text; a shown tip is redrawn.
// TTM_GETTOOLCOUNT        answers the number of tools.
// TTM_ENUMTOOLSA/W        wParam index: fills the record like TTM_GETTOOLINFO;
//                         TRUE for an index within the count.
// TTM_TRACKACTIVATE       wParam TRUE: shows the named tool at the tracking
//                         position; FALSE hides it.
// TTM_TRACKPOSITION       lParam MAKELPARAM(x, y), screen coordinates (16-bit
//                         signed each): where a tracked tip points; a shown
//                         tip moves at once. A plain tip has its top-left
//                         corner there (centred on x with TTF_CENTERTIP); a
//                         balloon's stem points there.
// TTM_SETTIPBKCOLOR       wParam COLORREF background.
// TTM_SETTIPTEXTCOLOR     wParam COLORREF text colour.
// TTM_GETTIPBKCOLOR / TTM_GETTIPTEXTCOLOR answer them.
// TTM_SETMAXTIPWIDTH      lParam pixels (-1 = no limit); answers the old one.
// TTM_GETMAXTIPWIDTH      answers it.
// TTM_SETTITLEA/W         wParam TTI_ icon (or 0), lParam the title text;
//                         answers TRUE.
// TTM_POP                 hides a shown tip.
// TTM_UPDATE              redraws a shown tip.
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;           // 1025
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;       // 1027
inline constexpr UINT TTM_ADDTOOLA = WM_USER + 4;           // 1028
inline constexpr UINT TTM_DELTOOLA = WM_USER + 5;           // 1029
inline constexpr UINT TTM_NEWTOOLRECTA = WM_USER + 6;       // 1030
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;         // 1031
inline constexpr UINT TTM_GETTOOLINFOA = WM_USER + 8;       // 1032
inline constexpr UINT TTM_SETTOOLINFOA = WM_USER + 9;       // 1033
inline constexpr UINT TTM_HITTESTA = WM_USER + 10;          // 1034
inline constexpr UINT TTM_GETTEXTA = WM_USER + 11;          // 1035
inline constexpr UINT TTM_UPDATETIPTEXTA = WM_USER + 12;    // 1036
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;      // 1037
inline constexpr UINT TTM_ENUMTOOLSA = WM_USER + 14;        // 1038
inline constexpr UINT TTM_GETCURRENTTOOLA = WM_USER + 15;   // 1039
inline constexpr UINT TTM_WINDOWFROMPOINT = WM_USER + 16;   // 1040
inline constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17;     // 1041
inline constexpr UINT TTM_TRACKPOSITION = WM_USER + 18;     // 1042
inline constexpr UINT TTM_SETTIPBKCOLOR = WM_USER + 19;     // 1043
inline constexpr UINT TTM_SETTIPTEXTCOLOR = WM_USER + 20;   // 1044
inline constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;      // 1045
inline constexpr UINT TTM_GETTIPBKCOLOR = WM_USER + 22;     // 1046
inline constexpr UINT TTM_GETTIPTEXTCOLOR = WM_USER + 23;   // 1047
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;    // 1048
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;    // 1049
inline constexpr UINT TTM_SETMARGIN = WM_USER + 26;         // 1050
inline constexpr UINT TTM_GETMARGIN = WM_USER + 27;         // 1051
inline constexpr UINT TTM_POP = WM_USER + 28;               // 1052
inline constexpr UINT TTM_UPDATE = WM_USER + 29;            // 1053
inline constexpr UINT TTM_SETTITLEA = WM_USER + 32;         // 1056
inline constexpr UINT TTM_SETTITLEW = WM_USER + 33;         // 1057
inline constexpr UINT TTM_ADDTOOLW = WM_USER + 50;          // 1074
inline constexpr UINT TTM_DELTOOLW = WM_USER + 51;          // 1075
inline constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;      // 1076
inline constexpr UINT TTM_GETTOOLINFOW = WM_USER + 53;      // 1077
inline constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;      // 1078
inline constexpr UINT TTM_GETTEXTW = WM_USER + 56;          // 1080
inline constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;    // 1081
inline constexpr UINT TTM_ENUMTOOLSW = WM_USER + 58;        // 1082

// The common controls need no set-up here; both answer success.
struct INITCOMMONCONTROLSEX
{
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();

} // namespace win32
