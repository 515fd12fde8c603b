#pragma once

#include "platform/shell/SystemInfo.h"
#include "platform/win/WinUser.h"

#include <QString>

namespace mFileVersion {

// "a.b.c.d" from the file's fixed version record; "" when it has none.
QString GetFileVersion(const QString& fileName);
win32::DWORD HiWord(win32::DWORD value);
win32::DWORD LoWord(win32::DWORD value);

} // namespace mFileVersion
