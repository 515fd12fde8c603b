/*
 * Tests modShellEx: GetParentFolder's splitting of paths, and ShellEx, which starts a program with
 * one parameter text and the program's own folder as working folder. The fixture places a child
 * program in a folder whose name holds a semicolon, a dollar sign and blanks; the child writes
 * child-report.txt there with its arguments, command line, working folder and process id, which
 * readReport and waitForReport read back. The fixture tests cover waiting, event pumping and
 * CancelWait, while ShellExRequest records the request that reaches the shell layer through
 * RecordingProcessStart.
 */
#include "tests/support/RecordingProcessStart.h"
#include "tests/platform/shell/ChildReport.h"
#include "platform/shell/ShellExecute.h"
#include "common/modShellEx.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace shelltest;

namespace {

constexpr int kShowDefault = win32::SW_SHOWDEFAULT;

class ShellExTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Characters a shell would act on are in the folder name, so any shell reading of the path
        // would break the start.
        m_folder = m_dir.filePath(QStringLiteral("program folder; with $blanks"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_child = placeChild(m_folder, QStringLiteral("the child"));
        ASSERT_FALSE(m_child.isEmpty());
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QString m_child;
};

} // namespace

// Everything before the last slash is kept, except that a lone leading slash stays as "/"; a
// trailing slash is dropped, and a path without any slash comes back unchanged.
TEST(GetParentFolder, FolderOfAPath)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/opt/haulwise/program"), QStringLiteral("/opt/haulwise")},
        {QStringLiteral("/a folder/with blanks/x y"), QStringLiteral("/a folder/with blanks")},
        {QStringLiteral("/program"), QStringLiteral("/")},
        {QStringLiteral("program"), QStringLiteral("program")},
        {QStringLiteral("sub/program"), QStringLiteral("sub")},
        {QStringLiteral("/opt/haulwise/"), QStringLiteral("/opt/haulwise")},
        {QString(), QString()},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(modShellEx::GetParentFolder(path), folder) << path.toStdString();
}

TEST_F(ShellExTest, ChildGetsTheTextUnchangedInItsOwnFolder)
{
    // Quotes, dollar signs, backticks and separators must reach the child as one argument,
    // untouched.
    const QString texts[] = {
        QStringLiteral("http://host/a b \"quoted\" 'single' $HOME $(id) `id`; echo x && y | z"),
        QStringLiteral("  two  blanks  "),
        QString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The report of the previous text is removed, so a stale file cannot pass for this run's
        // report.
        QFile::remove(m_folder + QStringLiteral("/child-report.txt"));
        ASSERT_TRUE(modShellEx::ShellEx(m_child, text, kShowDefault, true, false));
        const ChildReport report = readReport(m_folder);
        ASSERT_TRUE(report.valid);
        if (text.isEmpty()) {
            // An empty text gives no argument at all: argc of 1 is the program name alone.
            EXPECT_EQ(report.argc, 1);
        } else {
            ASSERT_EQ(report.args.size(), 1);
            EXPECT_EQ(report.args[0], text.toUtf8());
        }
        EXPECT_EQ(report.commandLine, text.toUtf8());
        // The child reports its real working folder, so the expected folder is made canonical too,
        // in case the temporary path passes through a link.
        EXPECT_EQ(report.cwd, QFile::encodeName(QFileInfo(m_folder).canonicalFilePath()));
    }
}

TEST_F(ShellExTest, WithoutWaitReturnsWhileTheChildRunsOn)
{
    ASSERT_TRUE(modShellEx::ShellEx(m_child, QStringLiteral("sleep 120000"), kShowDefault, false, false));
    const ChildReport report = waitForReport(m_folder);
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(processExists(report.pid));
    ::kill(static_cast<pid_t>(report.pid), SIGKILL);
    // Nobody holds a handle to it any more, yet it is reaped.
    EXPECT_TRUE(waitUntilGone(report.pid));
}

TEST_F(ShellExTest, RefusedStartReturnsFalseWithoutWaiting)
{
    const QString plainFile = m_folder + QStringLiteral("/document.txt");
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a program\n");
    }
    // Both a missing file and a plain text file are refused before any wait begins.
    for (const QString& file : {m_folder + QStringLiteral("/missing"), plainFile}) {
        SCOPED_TRACE(file.toStdString());
        // A wait would pump events and so run this timer.
        bool pumped = false;
        // A zero-time timer fires on the first event processing, so it shows whether ShellEx
        // pumped.
        QTimer::singleShot(0, [&] { pumped = true; });
        EXPECT_FALSE(modShellEx::ShellEx(file, QStringLiteral("x"), kShowDefault, true, true));
        EXPECT_FALSE(pumped);
        // Runs the pending timer now, while the pumped variable it points to still exists.
        QCoreApplication::processEvents();
    }
}

TEST_F(ShellExTest, WaitLastsUntilTheChildEndsAndPumpsOnlyWhenAsked)
{
    for (const bool pump : {true, false}) {
        SCOPED_TRACE(pump);
        QFile::remove(m_folder + QStringLiteral("/child-report.txt"));
        int ticks = 0;
        QTimer timer;
        // Ticks are counted only while ShellEx waits, so they show whether it processed events.
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(5);
        ASSERT_TRUE(modShellEx::ShellEx(m_child, QStringLiteral("sleep 300"), kShowDefault, true, pump));
        const int ticksDuringWait = ticks;
        timer.stop();

        const ChildReport report = readReport(m_folder);
        ASSERT_TRUE(report.valid);
        EXPECT_FALSE(processExists(report.pid)); // ended and reaped before the return
        if (pump)
            EXPECT_GT(ticksDuringWait, 0);
        else
            EXPECT_EQ(ticksDuringWait, 0);
    }
}

TEST_F(ShellExTest, CancelWaitEndsTheProcess)
{
    // Left over from before: every ShellEx starts with it cleared.
    modShellEx::CancelWait = true;

    qint64 pid = 0;
    QTimer timer;
    // Once the child has reported, the timer sets CancelWait; it can run only because the wait
    // pumps events.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const ChildReport report = readReport(m_folder);
        if (report.valid && !pid) {
            pid = report.pid;
            modShellEx::CancelWait = true;
        }
    });
    timer.start(10);

    QElapsedTimer clock;
    clock.start();
    // A cancelled wait still returns true, since the start itself succeeded.
    EXPECT_TRUE(modShellEx::ShellEx(m_child, QStringLiteral("sleep 120000"), kShowDefault, true, true));
    timer.stop();

    ASSERT_GT(pid, 0) << "the wait ended before the child had started";
    // The wait ended far sooner than the child would have run on its own.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_FALSE(processExists(pid));
}

// The working folder passed on is GetParentFolder of the file, so "helper" gets "helper", and the
// show mode and parameters pass through unchanged.
TEST(ShellExRequest, FileParametersFolderAndShowModeReachTheShell)
{
    shell::RecordingProcessStart recorder;
    const struct
    {
        QString file;
        QString folder;
        int showCmd;
    } cases[] = {
        {QStringLiteral("/opt/haul wise/helper"), QStringLiteral("/opt/haul wise"), kShowDefault},
        {QStringLiteral("/helper"), QStringLiteral("/"), 1},
        {QStringLiteral("helper"), QStringLiteral("helper"), 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(modShellEx::ShellEx(c.file, QStringLiteral("\"a b\" $x;"), c.showCmd, true, true));
        const shell::ProcessStartRequest& request = recorder.requests().back();
        EXPECT_EQ(request.file, c.file);
        EXPECT_EQ(request.parameters, QStringLiteral("\"a b\" $x;"));
        EXPECT_EQ(request.directory, c.folder);
        EXPECT_EQ(request.showCmd, c.showCmd);
    }
    // With the start refused, ShellEx returns false, yet the request is still recorded: three
    // cases plus this one make four.
    recorder.setAccept(false);
    EXPECT_FALSE(modShellEx::ShellEx(QStringLiteral("/opt/x"), QString(), kShowDefault, false, false));
    EXPECT_EQ(recorder.requests().size(), 4u);
}
