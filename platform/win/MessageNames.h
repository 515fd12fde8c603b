#pragma once

#include "platform/win/WinUser.h"

// Inside the window layer: the numbers of registered window messages, the same
// for a name in every process of the user. They are kept in the file
// "messages" of the windows folder ("<number> <name>" lines), read and
// extended under a lock; without a runtime folder, numbers are this
// process's own.
namespace win {

namespace MessageNames {

win32::UINT number(const char* name);

} // namespace MessageNames

} // namespace win
