#pragma once

#include "platform/win/WinUser.h"

#include <QString>

#include <cstdint>

// What the library knows about itself.
namespace Glimtray {

// The library's file name without extension: the source of its errors.
inline const QString LibraryName = QStringLiteral("Glimtray");
// The application title of the library: the default icon tip and the source
// of the errors of its tooltip windows.
inline const QString AppTitle = QStringLiteral("Noctilux");

// The module instance handle: a positive number that stands for the loaded
// library, given to the windows it makes and built into the tray marker tip.
std::int32_t InstanceHandle();

} // namespace Glimtray
