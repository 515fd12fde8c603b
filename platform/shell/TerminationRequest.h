#pragma once

#include <functional>

namespace shell {

// Turns SIGTERM, SIGHUP and SIGINT (a session ending, `kill`, the terminal
// gone, Ctrl+C) into a call on the user-interface thread, so the program can
// save its work and end. A SIGHUP the program was started ignoring (nohup)
// stays ignored. Needs a running Qt event loop; the handler may run again on
// a later signal if the first one did not end the program.
void onTerminationRequest(std::function<void()> handler);

} // namespace shell
