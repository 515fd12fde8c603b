#pragma once

#include <QString>

namespace shell {

// Powering the machine off goes through one backend: the program installs the
// real one, tests a recorder. With none installed nothing happens and the call
// answers false, so no test can reach the real power-off by accident.
class PowerOffBackend
{
public:
    virtual ~PowerOffBackend() = default;
    // A forced power-off; true when the request was accepted.
    virtual bool powerOff() = 0;
};

bool RequestPowerOff();
PowerOffBackend* setPowerOffBackend(PowerOffBackend* backend);

} // namespace shell
