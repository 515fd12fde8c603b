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

} // namespace modFiles
