#pragma once

// Fixture for tests that start the child program: places a copy of it in a
// folder of the test's own and reads back what the child received.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QThread>

namespace shelltest {

struct ChildReport
{
    bool valid = false;
    qint64 pid = 0;
    int argc = 0;
    QList<QByteArray> args;
    QByteArray cwd;
    QByteArray commandLine;
    QByteArray fds;     // descriptors above 2 it inherited, "3,7,"
    QByteArray ignored; // signals it started with ignored
    QByteArray blocked; // signals it started with blocked
};

// A copy of the child program at dir/name; empty when the copy failed.
inline QString placeChild(const QString& dir, const QString& name = QStringLiteral("child"))
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(SHELL_TEST_CHILD), path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline ChildReport readReport(const QString& dir)
{
    ChildReport report;
    QFile file(dir + QStringLiteral("/child-report.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return report;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "pid")
            report.pid = value.toLongLong();
        else if (key == "argc")
            report.argc = value.toInt();
        else if (key == "arg")
            report.args << QByteArray::fromHex(value);
        else if (key == "cwd")
            report.cwd = QByteArray::fromHex(value);
        else if (key == "cmdline")
            report.commandLine = QByteArray::fromHex(value);
        else if (key == "fds")
            report.fds = value;
        else if (key == "ignored")
            report.ignored = value;
        else if (key == "blocked")
            report.blocked = value;
    }
    report.valid = report.pid > 0;
    return report;
}

// Runs events until the child in dir has written its report.
inline ChildReport waitForReport(const QString& dir, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        ChildReport report = readReport(dir);
        if (report.valid || clock.elapsed() > timeoutMs)
            return report;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// True while the process exists, zombie included.
inline bool processExists(qint64 pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Waits until the process has ended and been reaped.
inline bool waitUntilGone(qint64 pid, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (processExists(pid)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

} // namespace shelltest
