// The real power-off backend's command lines, run against stand-ins for
// systemctl and loginctl found first on PATH: every action is forced.

#include "platform/shell/SystemPowerOff.h"

#include "tests/support/PrintQString.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class FakeSessionTools
{
public:
    FakeSessionTools()
    {
        m_log = m_dir.path() + QStringLiteral("/commands.log");
        for (const char* tool : {"systemctl", "loginctl"}) {
            QFile script(m_dir.path() + u'/' + QString::fromLatin1(tool));
            EXPECT_TRUE(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"" + QByteArray(tool) + " $*\" >> '" + QFile::encodeName(m_log) + "'\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        m_path = qgetenv("PATH");
        m_session = qgetenv("XDG_SESSION_ID");
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    ~FakeSessionTools()
    {
        qputenv("PATH", m_path);
        qputenv("XDG_SESSION_ID", m_session);
    }

    // Lines the stand-ins wrote, once there are count of them.
    QStringList commands(int count) const
    {
        QStringList lines;
        testsupport::waitUntil([&] {
            QFile f(m_log);
            lines = f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                                : QStringList();
            return lines.size() >= count;
        });
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_path;
    QByteArray m_session;
};

TEST(SystemPowerOff, EveryActionIsForced)
{
    struct Case
    {
        shell::PowerAction action;
        const char* session;
        QString command;
    };
    // LogOff follows XDG_SESSION_ID: with "c7" it terminates that session, and with an empty value
    // it terminates the user by numeric uid.
    const Case cases[] = {
        {shell::PowerAction::PowerOff, "", QStringLiteral("systemctl poweroff -i")},
        {shell::PowerAction::Reboot, "", QStringLiteral("systemctl reboot -i")},
        {shell::PowerAction::LogOff, "c7", QStringLiteral("loginctl terminate-session c7")},
        {shell::PowerAction::LogOff, "", QStringLiteral("loginctl terminate-user %1").arg(::getuid())},
    };
    FakeSessionTools tools;
    shell::SystemPowerOff backend;
    QStringList expected;
    for (const Case& c : cases) {
        // Set anew for each case, so each LogOff row sees its own session value.
        qputenv("XDG_SESSION_ID", c.session);
        EXPECT_TRUE(backend.powerOff(c.action));
        expected << c.command;
        // One at a time: the stand-ins run detached and would race otherwise.
        EXPECT_EQ(tools.commands(expected.size()), expected);
    }
}

} // namespace
