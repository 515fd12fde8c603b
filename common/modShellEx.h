#pragma once

#include <QString>

// Starts another program with a parameter text, and can wait for it.
namespace modShellEx {

// Set while ShellEx waits (from an event it pumps) to end the waited-for
// process. Every ShellEx clears it when it starts, a nested one included.
extern bool CancelWait;

// Starts File with Parameters as its whole command line (one argument, byte for
// byte, never through a shell), in File's folder. True when it was started; a
// refused start returns false at once, even with Wait. With Wait, returns when
// the process has ended or CancelWait ended it, letting the caller's events run
// between 10 ms waits when PumpEvents is set. ShowCmd has no effect here.
bool ShellEx(const QString& File, const QString& Parameters, int ShowCmd, bool Wait, bool PumpEvents);

// The part of path before its last "/"; "/" for a file in the root; the path
// itself when it holds no "/".
QString GetParentFolder(const QString& path);

} // namespace modShellEx
