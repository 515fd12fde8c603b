#pragma once

#include "platform/win/WinUser.h"

#include <QString>

#include <cstdint>
#include <functional>

// The shell's "open" verb: hands a file or a web address to the desktop's
// default application (xdg-open), started through the process-start seam with
// the target as its one argument, never through a shell.
namespace win32 {

// Greater than 32 when the start was accepted, as the shell answers; 2 when the
// opener could not be started, 31 for a verb other than "open".
std::intptr_t ShellExecuteA(void* hwnd, const char* lpOperation, const char* lpFile, const char* lpParameters,
                            const char* lpDirectory, int nShowCmd);

} // namespace win32

namespace shell {

// The program that opens documents and addresses for the user.
inline constexpr const char* OpenerProgram = "xdg-open";

// Opens target with the default application; true when the opener was started.
bool OpenDocument(const QString& target);

// Opens target as OpenDocument does and runs failed (at most once, on this
// thread) when nothing could open it: the opener could not be started, or it
// ended with a failure of its own (xdg-open: no application for the file)
// within watchMs real milliseconds. An opener still running then is taken to
// have opened it.
void OpenDocumentOrTell(const QString& target, std::function<void()> failed, int watchMs = 15000);

} // namespace shell
