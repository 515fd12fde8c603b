// A test program for test_environment.cpp, which starts it with the program's
// variables set from outside. Its one test prints, one "NAME=value" a line,
// the program's variables it runs with ("test ..."); then, as a test does,
// it sets some for itself to kOwnValue and prints those a child it starts
// through childEnvironment() gets ("child ...").
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const char* const kOwnValue = "set by the test for itself";

bool isProgramVariable(const QByteArray& entry)
{
    return entry.startsWith("HAULWISE_");
}

TEST(EnvironmentProbe, PrintsTheProgramVariablesOfTheTestAndOfItsChild)
{
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        if (isProgramVariable(entry.toLocal8Bit()))
            std::cout << "test " << entry.toLocal8Bit().constData() << '\n';
    }
    for (const char* name : {"HAULWISE_DATA_DIR", "HAULWISE_RUNTIME_DIR", "HAULWISE_MSGBOX_LOG"})
        qputenv(name, kOwnValue);

    QProcess child;
    child.setProcessEnvironment(testsupport::childEnvironment());
    child.start(QStringLiteral("env"), {QStringLiteral("-0")});
    ASSERT_TRUE(child.waitForFinished(30000)) << child.errorString().toStdString();
    ASSERT_EQ(child.exitCode(), 0);
    for (const QByteArray& entry : child.readAllStandardOutput().split('\0')) {
        if (isProgramVariable(entry))
            std::cout << "child " << entry.constData() << '\n';
    }
    std::cout.flush();
}

} // namespace
