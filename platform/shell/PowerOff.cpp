/*
 * Forwards power-off requests to one installed, unowned backend; without one, every request
 * answers false and nothing happens.
 */
#include "platform/shell/PowerOff.h"

namespace shell {
namespace {
PowerOffBackend* g_backend = nullptr;
}

bool RequestPowerOff(PowerAction action)
{
    return g_backend ? g_backend->powerOff(action) : false;
}

PowerOffBackend* setPowerOffBackend(PowerOffBackend* backend)
{
    PowerOffBackend* old = g_backend;
    g_backend = backend;
    return old;
}

} // namespace shell
