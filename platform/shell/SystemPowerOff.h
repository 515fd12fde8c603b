#pragma once

#include "platform/shell/PowerOff.h"

namespace shell {

// The real backend: asks systemd to power off or reboot, and logind to end
// the user's session, every one forced (inhibitor locks of other programs are
// ignored). The request returns at once; without the right to do so nothing
// happens.
class SystemPowerOff : public PowerOffBackend
{
public:
    bool powerOff(PowerAction action) override;
};

// Installs one program-wide SystemPowerOff; only the programs call this.
void installSystemPowerOff();

} // namespace shell
