#pragma once

#include "platform/shell/PowerOff.h"

namespace shell {

// The real power-off: asks systemd (logind) to power the machine off. The
// request returns at once; without the right to do so nothing happens.
class SystemPowerOff : public PowerOffBackend
{
public:
    bool powerOff() override;
};

// Installs one program-wide SystemPowerOff; only the programs call this.
void installSystemPowerOff();

} // namespace shell
