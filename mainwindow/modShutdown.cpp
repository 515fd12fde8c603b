#include "mainwindow/modShutdown.h"

#include "platform/shell/PowerOff.h"

namespace modShutdown {

void EnableShutdownPrivilege()
{
}

void ShutdownWindows(qint32 Mode)
{
    EnableShutdownPrivilege();
    switch (Mode) {
    case 0:
        shell::RequestPowerOff(shell::PowerAction::LogOff);
        break;
    // A shut-down that leaves the machine on has no meaning here: it powers off.
    case 1:
    case 8:
        shell::RequestPowerOff(shell::PowerAction::PowerOff);
        break;
    case 2:
        shell::RequestPowerOff(shell::PowerAction::Reboot);
        break;
    default:
        break;
    }
}

} // namespace modShutdown
