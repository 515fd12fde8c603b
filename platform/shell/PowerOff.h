#pragma once

#include <QString>

namespace shell {

// How the session ends. Every action is forced: other programs are not asked.
enum class PowerAction { LogOff, PowerOff, Reboot };

// Ending the session or powering the machine off goes through one backend:
// the program installs the real one, tests a recorder. With none installed
// nothing happens and the call answers false, so no test can reach the real
// power-off by accident.
class PowerOffBackend
{
public:
    virtual ~PowerOffBackend() = default;
    // True when the request was accepted; it is carried out afterwards.
    virtual bool powerOff(PowerAction action) = 0;
};

bool RequestPowerOff(PowerAction action = PowerAction::PowerOff);
PowerOffBackend* setPowerOffBackend(PowerOffBackend* backend);

} // namespace shell
