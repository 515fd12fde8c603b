#pragma once

#include <functional>

namespace shell {

// Turns SIGTERM, SIGHUP and SIGINT (a session ending, `kill`, the terminal
// gone, Ctrl+C) into a call on the user-interface thread, so the program can
// save its work and end. A SIGHUP the program was started ignoring (nohup)
// stays ignored. Needs a running Qt event loop; the handler may run again on
// a later signal if the first one did not end the program.
void onTerminationRequest(std::function<void()> handler);

// True from a termination signal until the event loop has called the handler
// for it. Waits that run no event loop (the start-up's) end on it.
bool terminationPending();
// Readable from a termination signal until the event loop has taken it: a
// wait polls it to wake at once. -1 before onTerminationRequest.
int terminationWakeFd();
// Sleeps up to ms real milliseconds, waking at once at a termination signal;
// false when one is pending.
bool sleepUnlessTerminated(int ms);

} // namespace shell
