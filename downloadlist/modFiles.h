#pragma once

#include <QString>

// Folder and file-name helpers for the download target. Paths are native:
// absolute, "/" as separator, "/" the root.
namespace modFiles {

// Creates every missing folder of an absolute path. "/" is true with nothing
// made; an empty or relative path is false. False on any failure (folders
// already made stay).
bool CreateFolderPath(const QString& path);

// The path a download may be written to: path itself when no file is there or
// the file is empty, else the first free of "name_1.ext", "name_2.ext", ...
// (a base name "a_7" goes on as "a_8"). The reference form receives every
// candidate tried.
QString GetUniqueFileName(QString& path);
QString GetUniqueFileName(const QString& path);

// Names a claim tries, the one asked for included, before it gives up.
constexpr int ClaimNamesTried = 10000;

// Claims a name for a download and opens it for appending, write-only. The
// name is path when nothing is there yet, or when an empty regular file is
// there that no other transfer holds; otherwise the next name of the
// GetUniqueFileName rule. The name is checked by opening it, so the file
// checked is the file opened. The descriptor holds an exclusive lock (flock)
// on the file for as long as it, or a duplicate of it, is open: a second
// claim of the same name moves on to the next one. Where the file system
// cannot lock (flock fails other than with EWOULDBLOCK), creating the file
// exclusively is the whole claim, and an existing empty file is never reused
// there: nothing shows that no other transfer holds it. A symbolic link under
// the name is never followed. No file is left behind by a claim that fails.
// path receives the name claimed; -1 on failure, with errorText saying why
// and path naming the file it is about: the name asked for when none of
// ClaimNamesTried names was free ("No free file name for "<path>" after
// 10000 tries").
int ClaimUniqueFile(QString& path, QString* errorText);

// Control characters (0x00-0x1F and 0x7F): no file name keeps them.
bool HasControlCharacter(const QString& text);
QString RemoveControlCharacters(const QString& text);

} // namespace modFiles
