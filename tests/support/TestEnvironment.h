#pragma once

// Every test program runs in the same guarded environment, whoever starts it
// (CTest, a developer, a debugger): offscreen, with a settings database of the
// build's own instead of the user's, no host mappings from outside, and no
// connection that leaves the machine. Child processes inherit it.
namespace testsupport {
void prepareTestEnvironment();
}
