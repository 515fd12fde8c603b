#pragma once

#include <QProcessEnvironment>

// Every test program runs in the same guarded environment, whoever starts it
// (CTest, a developer, a debugger): offscreen, with a settings database of the
// build's own instead of the user's, no host mappings from outside, no
// connection that leaves the machine, and none of the program's other
// variables (runtime folder, program folder, message log) from the shell that
// started it. Child processes inherit it.
namespace testsupport {
void prepareTestEnvironment();

// The environment for a child process: this program's, without the program's
// variables its tests set for themselves (qputenv), but with the guards. The
// caller then sets what its child needs.
QProcessEnvironment childEnvironment();
} // namespace testsupport
