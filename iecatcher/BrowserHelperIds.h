#pragma once

#include "platform/com/ComBase.h"

// The identities of the browser catcher, and of the browser's own interfaces it
// binds to. Hosts and tests include this header; it needs nothing else.
namespace bho {

// {D5B72AEB-E54A-11D6-B1B2-444553540000}, version 3.0
inline constexpr win32::GUID LIBID_Fetchling_IE_BHO{
    0xD5B72AEB, 0xE54A, 0x11D6, {0xB1, 0xB2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr int TypeLibMajor = 3;
inline constexpr int TypeLibMinor = 0;
inline constexpr char TypeLibHelp[] = "Browser Helper Object For Internet Explorer";

inline constexpr win32::CLSID CLSID_CBrowserHelper{
    0xD5B72AED, 0xE54A, 0x11D6, {0xB1, 0xB2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr char ProgID[] = "Fetchling_IE_BHO.CBrowserHelper";
inline constexpr char ClassText[] = "{D5B72AED-E54A-11D6-B1B2-444553540000}";

// The default (dispatch) interface _CBrowserHelper.
inline constexpr win32::IID IID__CBrowserHelper{
    0xB49DC223, 0x64A8, 0x4FC5, {0xB4, 0xDF, 0x79, 0xDA, 0xC0, 0xF7, 0xBA, 0x79}};

inline constexpr win32::DISPID DISPID_FindWin = 0x6003001C;
inline constexpr win32::DISPID DISPID_GetFileName = 0x6003001D;
inline constexpr win32::DISPID DISPID_IsValidExt = 0x6003001E;
inline constexpr win32::DISPID DISPID_IsServerPermitted = 0x6003001F;
inline constexpr win32::DISPID DISPID_IsExtPermitted = 0x60030020;
inline constexpr win32::DISPID DISPID_GetServerName = 0x60030021;

// The browser's web-browser object and its event interface.
inline constexpr win32::IID IID_IWebBrowser2{
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
inline constexpr win32::IID DIID_DWebBrowserEvents2{
    0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
// BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel by reference)
inline constexpr win32::DISPID DISPID_BEFORENAVIGATE2 = 250;

// Where browsers look for their helper objects (HKEY_LOCAL_MACHINE).
inline constexpr char BrowserHelperObjectsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

} // namespace bho
