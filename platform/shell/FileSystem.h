#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Small POSIX file helpers the libraries share.
namespace shell {

// Writes every byte, going on after interrupted writes; false with errno set on failure.
bool WriteAll(int fd, const char* data, qint64 size);

// The system's text for an errno value, in the locale's encoding.
QString SystemErrorText(int err);

// Creates a folder and every missing folder above it with the given mode (before
// the umask). True when the folder exists afterwards.
bool MakeFolderPath(const QByteArray& path, mode_t mode);

} // namespace shell
