#include "platform/shell/SystemPowerOff.h"

#include "platform/shell/ShellExecute.h"

namespace shell {

bool SystemPowerOff::powerOff()
{
    // Without a process handle the child is reaped when it ends.
    win32::SHELLEXECUTEINFOA info;
    info.lpFile = "systemctl";
    info.lpParameters = "poweroff";
    return win32::ShellExecuteExA(&info);
}

void installSystemPowerOff()
{
    static SystemPowerOff backend;
    setPowerOffBackend(&backend);
}

} // namespace shell
