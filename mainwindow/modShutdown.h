#pragma once

#include <QtGlobal>

// Ending the user's session or the machine after the downloads.
namespace modShutdown {

// The session manager decides who may end the session (polkit); there is no
// right for the program to enable first, so this does nothing.
void EnableShutdownPrivilege();

// Forced, without asking other programs: 0 logs the user off, 1 shuts down,
// 2 restarts, 8 shuts down and powers off; any other mode does nothing.
// Returns at once; the request is carried out afterwards.
void ShutdownWindows(qint32 Mode);

} // namespace modShutdown
