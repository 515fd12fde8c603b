#include "platform/shell/SystemPowerOff.h"

#include <QProcess>
#include <QStringList>

#include <unistd.h>

namespace shell {
namespace {

// Started detached with an argument vector (never a shell); not waited for.
bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace

bool SystemPowerOff::powerOff(PowerAction action)
{
    switch (action) {
    // -i (--ignore-inhibitors): forced, so another program's inhibitor lock
    // cannot veto it.
    case PowerAction::PowerOff:
        return run(QStringLiteral("systemctl"), {QStringLiteral("poweroff"), QStringLiteral("-i")});
    case PowerAction::Reboot:
        return run(QStringLiteral("systemctl"), {QStringLiteral("reboot"), QStringLiteral("-i")});
    case PowerAction::LogOff: {
        // The session the program runs in; without one, every session of the user.
        const QString session = qEnvironmentVariable("XDG_SESSION_ID");
        if (!session.isEmpty())
            return run(QStringLiteral("loginctl"), {QStringLiteral("terminate-session"), session});
        return run(QStringLiteral("loginctl"), {QStringLiteral("terminate-user"), QString::number(::getuid())});
    }
    }
    return false;
}

void installSystemPowerOff()
{
    static SystemPowerOff backend;
    setPowerOffBackend(&backend);
}

} // namespace shell
