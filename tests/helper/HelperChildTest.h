#pragma once

// The helper's programs as child processes, with the test's own settings file
// and runtime folder and no display.

#include "tests/support/ScopedDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace helpertest {

// env is what a child gets: no runtime folder, program folder or message log
// of the test program's own (the relay finds the running copy under
// XDG_RUNTIME_DIR), the settings file in tmp, which db opens here too.
class HelperChildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env = testsupport::childEnvironment();
        env.insert("HAULWISE_REGISTRY", tmp.path() + "/registry.sqlite");
        env.insert("XDG_RUNTIME_DIR", tmp.path());
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        db = std::make_unique<registry::ScopedDatabase>(tmp.path() + "/registry.sqlite");
    }

    QTemporaryDir tmp;
    std::unique_ptr<registry::ScopedDatabase> db;
    QProcessEnvironment env;
};

#ifdef LINK_BOX_CHILD
// With a stand-in for the running main program: its link box, a child that
// notes every text it receives.
class LinkBoxTest : public HelperChildTest
{
protected:
    void TearDown() override
    {
        if (linkBox.state() != QProcess::NotRunning) {
            linkBox.kill();
            linkBox.waitForFinished();
        }
    }

    // With a release file the link box answers each text only once that file exists.
    void startLinkBox(const QString& releaseFile = QString())
    {
        QStringList args{tmp.path() + "/received.txt"};
        if (!releaseFile.isEmpty())
            args << releaseFile;
        linkBox.setProcessEnvironment(env);
        linkBox.start(QStringLiteral(LINK_BOX_CHILD), args);
        ASSERT_TRUE(linkBox.waitForReadyRead(60000));
        const QByteArray ready = linkBox.readLine().trimmed();
        ASSERT_TRUE(ready.startsWith("READY "));
        linkBoxHandle = ready.mid(6);
    }
    QStringList received() const
    {
        QFile f(tmp.path() + "/received.txt");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QProcess linkBox;
    QByteArray linkBoxHandle; // as the link box printed it
};
#endif

} // namespace helpertest
