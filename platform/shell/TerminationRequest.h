#pragma once

#include <functional>

namespace shell {

// Turns SIGTERM and SIGINT (a session ending, `kill`, Ctrl+C) into a call on
// the user-interface thread, so the program can close as if the user had
// closed it. Needs a running Qt event loop; the handler may run again on a
// later signal if the first one did not end the program.
void onTerminationRequest(std::function<void()> handler);

} // namespace shell
