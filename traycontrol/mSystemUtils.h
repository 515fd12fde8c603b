#pragma once

#include "platform/shell/SystemInfo.h"
#include "platform/win/WinUser.h"

#include <QString>

// Small system queries of the library.
namespace mSystemUtils {

// The operating-system record, filled by LoadOSVersionInfo; zeros until then
// or when the query fails. One record per thread.
struct OSVersionInfo
{
    win32::DWORD MajorVersion = 0;
    win32::DWORD MinorVersion = 0;
    win32::DWORD BuildNumber = 0;
    win32::DWORD PlatformId = 0;
};
const OSVersionInfo& OSInfo();
void LoadOSVersionInfo();

// The system's message text for an error code, trimmed; "" when it has none.
QString GetApiErrorText(win32::DWORD code);
// The text before its first NUL, without leading and trailing blanks.
QString TrimNull(const QString& text);
// RGB of a colour (system colours allowed); -1 when it is no colour.
win32::LONG TranslateColor(win32::LONG colour);

} // namespace mSystemUtils
