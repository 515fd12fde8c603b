#pragma once

#include <functional>

namespace testsupport {

// Runs the event loop until the condition holds or timeoutMs (real time)
// have passed; true when it holds. The loop sleeps between events.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

} // namespace testsupport
