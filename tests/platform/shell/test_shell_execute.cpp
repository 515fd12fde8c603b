/*
 * Tests the shell's start request against a real child program. Each test places a fresh copy of
 * the child in its own temporary folder and starts it through ShellExecuteExA. It then waits on or
 * terminates the returned handle and reads the report the child wrote into its working folder. The
 * checks cover how the parameter text arrives, which working folder the child gets, refused starts
 * that must leave no handle, and handle behaviour after exit and close. They also cover reaping,
 * inherited descriptors and signal state, a recorder that captures requests without starting
 * anything, and how arguments are joined into command-line text.
 */
#include "tests/support/RecordingProcessStart.h"
#include "tests/platform/shell/ChildReport.h"
#include "platform/shell/CommandLine.h"
#include "platform/shell/ShellExecute.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace win32;
using namespace shelltest;

namespace {

// Starts a program with the shell's start request; keeps the texts alive for the call.
bool start(const QString& file, const QString& parameters, const QString& directory,
           HANDLE* process = nullptr)
{
    // The info struct only holds pointers, so these byte arrays must live until the call returns;
    // paths use the file-name encoding and the parameters the local 8-bit encoding.
    const QByteArray f = QFile::encodeName(file);
    const QByteArray p = parameters.toLocal8Bit();
    const QByteArray d = QFile::encodeName(directory);
    SHELLEXECUTEINFOA info;
    // Only a caller that wants the handle sets SEE_MASK_NOCLOSEPROCESS; otherwise the call must
    // leave hProcess null, as the else branch checks.
    info.fMask = process ? SEE_MASK_NOCLOSEPROCESS : 0;
    info.lpFile = f.constData();
    info.lpParameters = p.constData();
    info.lpDirectory = d.constData();
    const bool ok = ShellExecuteExA(&info);
    if (process)
        *process = info.hProcess;
    else
        EXPECT_EQ(info.hProcess, nullptr);
    return ok;
}

// getcwd in the child reports a path with links resolved, so the expected folder is resolved the
// same way before comparing bytes.
QByteArray canonical(const QString& path)
{
    return QFile::encodeName(QFileInfo(path).canonicalFilePath());
}

class ShellExecuteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // An empty path from placeChild means the copy failed.
        m_child = placeChild(m_dir.path());
        ASSERT_FALSE(m_child.isEmpty());
    }

    // Starts the child with the text and waits for it to end; its report.
    ChildReport runChild(const QString& parameters)
    {
        // Removing the previous report first keeps readReport from returning an older run's
        // results if this child never writes one.
        QFile::remove(m_dir.filePath(QStringLiteral("child-report.txt")));
        HANDLE process = nullptr;
        EXPECT_TRUE(start(m_child, parameters, m_dir.path(), &process));
        // The report is read only after the child has ended; a 60000 ms limit turns a hang into a
        // test failure.
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        EXPECT_TRUE(CloseHandle(process));
        return readReport(m_dir.path());
    }

    QTemporaryDir m_dir;
    QString m_child;
};

} // namespace

TEST_F(ShellExecuteTest, ParameterTextArrivesAsTheOneArgumentByteForByte)
{
    // Each text targets something a shell or word splitting would alter: repeated, leading and
    // trailing blanks, quotes, expansions, command separators and redirections, escapes, non-ASCII
    // characters, and control characters.
    const QString texts[] = {
        QStringLiteral("plain"),
        QStringLiteral("two  blanks and a trailing "),
        QStringLiteral(" leading blank"),
        QStringLiteral("\"quoted text\" 'single' \"unbalanced"),
        QStringLiteral("$HOME ${PATH} $(touch injected) `touch injected2`"),
        QStringLiteral("a; touch injected3; b && c || d | e > out < in &"),
        QStringLiteral("back\\slash \\\" *.cpp ~ # %TEMP% ^&"),
        QStringLiteral("http://host/a b?x=1&y=\"2\"; rm -rf /nothing"),
        QString::fromUtf8("\u00fcn\u00ee\u00e7\u00f8de \u20ac"),
        QStringLiteral("line\nbreak\ttab"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const ChildReport report = runChild(text);
        ASSERT_TRUE(report.valid);
        // An argc of 2 means program name plus exactly one argument, so the text is not split:
        // "two  blanks and a trailing " arrives as one argument with both blanks kept.
        EXPECT_EQ(report.argc, 2);
        ASSERT_EQ(report.args.size(), 1);
        EXPECT_EQ(report.args[0], text.toUtf8());
        // The child rejoins its arguments with single blanks, so with one argument the command
        // line must equal the text itself.
        EXPECT_EQ(report.commandLine, text.toUtf8());
    }
    // Nothing went through a shell.
    const QStringList left = QDir(m_dir.path()).entryList(QDir::Files);
    // Had any text run through a shell, files such as injected, injected2, injected3 or out would
    // appear beside child and the report.
    EXPECT_EQ(left, (QStringList{QStringLiteral("child"), QStringLiteral("child-report.txt")}));
}

TEST_F(ShellExecuteTest, EmptyParameterTextGivesNoArgument)
{
    const ChildReport report = runChild(QString());
    ASSERT_TRUE(report.valid);
    // An empty text must not become an empty-string argument: argc stays 1 and the joined command
    // line is empty.
    EXPECT_EQ(report.argc, 1);
    EXPECT_TRUE(report.args.isEmpty());
    EXPECT_TRUE(report.commandLine.isEmpty());
}

TEST_F(ShellExecuteTest, ChildRunsInTheGivenFolder)
{
    // A folder with blanks, and a program path relative to the caller's folder.
    const QString folder = m_dir.filePath(QStringLiteral("a folder with blanks"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The program path contains blanks and is given relative to the current folder, so it must be
    // resolved from the caller's folder without being split at the blanks.
    ASSERT_FALSE(placeChild(folder, QStringLiteral("my child")).isEmpty());
    QTemporaryDir workDir;
    ASSERT_TRUE(workDir.isValid());

    const QString callerFolder = QDir::currentPath();
    // The current folder is process-wide, so it is restored right after the call, before any
    // assertion can return early.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    HANDLE process = nullptr;
    const bool ok = start(QStringLiteral("a folder with blanks/my child"), QStringLiteral("x"),
                          workDir.path(), &process);
    QDir::setCurrent(callerFolder);
    ASSERT_TRUE(ok);
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
    CloseHandle(process);

    // The child writes its report into its working folder, so finding the report in workDir
    // already shows the folder was applied; cwd confirms the exact path.
    const ChildReport report = readReport(workDir.path());
    ASSERT_TRUE(report.valid);
    EXPECT_EQ(report.cwd, canonical(workDir.path()));
}

TEST_F(ShellExecuteTest, WithoutAUsableFolderTheChildKeepsTheCallers)
{
    const QString callerFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    // Both an empty folder and a folder that does not exist fall back to the caller's folder
    // instead of failing the start.
    for (const QString& folder : {QString(), m_dir.filePath(QStringLiteral("missing"))}) {
        SCOPED_TRACE(folder.toStdString());
        QFile::remove(m_dir.filePath(QStringLiteral("child-report.txt")));
        HANDLE process = nullptr;
        EXPECT_TRUE(start(m_child, QString(), folder, &process));
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        CloseHandle(process);
        // The report lands in m_dir because that is the caller's current folder, set above.
        EXPECT_EQ(readReport(m_dir.path()).cwd, canonical(m_dir.path()));
    }
    QDir::setCurrent(callerFolder);
}

TEST_F(ShellExecuteTest, RefusedStartsFailWithoutAHandle)
{
    const QString notExecutable = m_dir.filePath(QStringLiteral("plain copy"));
    ASSERT_TRUE(QFile::copy(m_child, notExecutable));
    // Without the execute bit this copy must be refused even though its content is a real program.
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);

    // Executable, but neither a program nor a script with an interpreter line:
    // a shell would run it, we must not.
    const QString script = m_dir.filePath(QStringLiteral("script"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("touch ran-by-a-shell\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Every case must fail: a missing path, a non-executable file, an executable without an
    // interpreter line, a folder, an empty name and a bare name found nowhere.
    const QString cases[] = {
        m_dir.filePath(QStringLiteral("missing")),
        notExecutable,
        script,
        m_dir.path(),
        QString(),
        QStringLiteral("no-such-program-anywhere-4711"),
    };
    for (const QString& file : cases) {
        SCOPED_TRACE(file.toStdString());
        // Preset to a non-null value, so the check below shows that the call cleared hProcess
        // rather than leaving it untouched.
        HANDLE process = reinterpret_cast<HANDLE>(1);
        EXPECT_FALSE(start(file, QStringLiteral("x"), m_dir.path(), &process));
        EXPECT_EQ(process, nullptr);
    }
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("ran-by-a-shell"))));
    // A null info pointer must also give false.
    EXPECT_FALSE(ShellExecuteExA(nullptr));
}

TEST_F(ShellExecuteTest, WaitTerminateAndExitCode)
{
    HANDLE process = nullptr;
    // The child sleeps 120 s after writing its report, so only TerminateProcess can end it within
    // the test.
    ASSERT_TRUE(start(m_child, QStringLiteral("sleep 120000"), m_dir.path(), &process));
    ASSERT_NE(process, nullptr);
    const ChildReport report = waitForReport(m_dir.path());
    ASSERT_TRUE(report.valid);

    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
    QElapsedTimer clock;
    clock.start();
    // A zero timeout only polls; the 50 ms timeout must actually block, with 45 ms accepted to
    // allow for timer granularity.
    EXPECT_EQ(WaitForSingleObject(process, 50), WAIT_TIMEOUT);
    EXPECT_GE(clock.elapsed(), 45);
    std::uint32_t code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    // While the child runs, the exit code reads STILL_ACTIVE.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(processExists(report.pid));

    // processExists also sees zombies, so a false result right after TerminateProcess shows the
    // child was already reaped.
    EXPECT_TRUE(TerminateProcess(process, 5));
    // Gone at once, not left as a zombie.
    EXPECT_FALSE(processExists(report.pid));
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 5u);
    // Terminating a process that has already ended fails.
    EXPECT_FALSE(TerminateProcess(process, 6));

    EXPECT_TRUE(CloseHandle(process));
    // Once closed, the handle is dead for every call: a second close, a wait, a terminate and an
    // exit-code query all fail.
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_FAILED);
    EXPECT_FALSE(TerminateProcess(process, 0));
    EXPECT_FALSE(GetExitCodeProcess(process, &code));
}

TEST_F(ShellExecuteTest, WaitEndsWhenTheChildEndsAndGivesItsCode)
{
    HANDLE process = nullptr;
    ASSERT_TRUE(start(m_child, QStringLiteral("exit 7"), m_dir.path(), &process));
    // The infinite wait returns when the child exits with the 7 from its exit argument, and by
    // then its /proc entry is gone.
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    std::uint32_t code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 7u);
    const ChildReport report = readReport(m_dir.path());
    ASSERT_TRUE(report.valid);
    EXPECT_FALSE(processExists(report.pid));
    CloseHandle(process);
}

TEST_F(ShellExecuteTest, ChildrenWithoutAHandleAreReaped)
{
    // Not asked for a handle: the child ends on its own and must not stay a zombie.
    ASSERT_TRUE(start(m_child, QStringLiteral("exit 0"), m_dir.path()));
    // Without a handle nobody can wait on the child, so waitUntilGone passing shows it was reaped
    // on its own.
    ChildReport report = waitForReport(m_dir.path());
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(waitUntilGone(report.pid));

    // A handle released while the child still runs.
    QFile::remove(m_dir.filePath(QStringLiteral("child-report.txt")));
    HANDLE process = nullptr;
    // sleep 300 keeps the child alive past CloseHandle; it must still be reaped when it ends about
    // 300 ms later.
    ASSERT_TRUE(start(m_child, QStringLiteral("sleep 300"), m_dir.path(), &process));
    report = waitForReport(m_dir.path());
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_TRUE(waitUntilGone(report.pid));
}

TEST_F(ShellExecuteTest, ChildGetsNoDescriptorsAndAPlainSignalState)
{
    int leak[2];
    // Both pipe ends stay open across exec unless the start closes them, so they would show up in
    // the child's fds list.
    ASSERT_EQ(pipe(leak), 0); // no close-on-exec
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldUsr1 = {};
    // Ignored dispositions and the blocked mask survive exec, so with SIGUSR1 ignored and SIGUSR2
    // blocked here, the child must have them reset.
    sigaction(SIGUSR1, &ignore, &oldUsr1);
    sigset_t usr2;
    sigset_t oldMask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, &oldMask);

    const ChildReport report = runChild(QStringLiteral("x"));

    // The caller's signal state and the pipe are restored before any assertion, so a failure
    // cannot carry them into later tests.
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGUSR1, &oldUsr1, nullptr);
    close(leak[0]);
    close(leak[1]);

    ASSERT_TRUE(report.valid);
    // Empty lists mean no descriptor above 2, no ignored signal and no blocked signal among 1 to
    // 31.
    EXPECT_EQ(report.fds, QByteArray());
    EXPECT_EQ(report.ignored, QByteArray());
    EXPECT_EQ(report.blocked, QByteArray());
}

TEST(ShellExecuteRecorder, RecordsTheRequestAndStartsNothing)
{
    // While the recorder exists, ShellExecuteExA records the request instead of starting anything;
    // the paths name nothing real.
    shell::RecordingProcessStart recorder;
    SHELLEXECUTEINFOA info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = "/nowhere/program";
    info.lpParameters = "the \"text\"";
    info.lpDirectory = "/nowhere";
    info.nShow = SW_SHOWDEFAULT;
    ASSERT_TRUE(ShellExecuteExA(&info));
    ASSERT_EQ(recorder.requests().size(), 1u);
    const shell::ProcessStartRequest& request = recorder.requests().front();
    EXPECT_EQ(request.file, QStringLiteral("/nowhere/program"));
    EXPECT_EQ(request.parameters, QStringLiteral("the \"text\""));
    EXPECT_EQ(request.directory, QStringLiteral("/nowhere"));
    EXPECT_EQ(request.showCmd, SW_SHOWDEFAULT);
    // Its "process" has already ended.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    // Its already-ended pseudo-process cannot be terminated, but its handle still has to be
    // closed.
    EXPECT_FALSE(TerminateProcess(info.hProcess, 0));
    EXPECT_TRUE(CloseHandle(info.hProcess));

    recorder.setAccept(false);
    // With setAccept(false) the call fails and nulls hProcess, yet the request is still recorded,
    // making two.
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_EQ(recorder.requests().size(), 2u);
}

TEST(CommandLineText, ArgumentsJoinedBySingleBlanks)
{
    struct Case
    {
        QStringList arguments;
        QString text;
    };
    // No quoting is added: arguments after the program name are joined as they are by one blank,
    // an empty argument still adds its blank (" x"), and a lone program name or an empty list
    // gives empty text.
    const Case cases[] = {
        {{QStringLiteral("prog")}, QString()},
        {{QStringLiteral("prog"), QStringLiteral("  a \"b\"  ")}, QStringLiteral("  a \"b\"  ")},
        {{QStringLiteral("prog"), QStringLiteral("a"), QStringLiteral("b c")}, QStringLiteral("a b c")},
        {{QStringLiteral("prog"), QString(), QStringLiteral("x")}, QStringLiteral(" x")},
        {{}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(shell::CommandLineText(c.arguments), c.text);
        // bytes is filled completely before pointers are taken, since growing the vector could
        // move the arrays; the null-terminated argv must make the argc/argv overload agree with
        // the list overload.
        std::vector<QByteArray> bytes;
        std::vector<const char*> argv;
        for (const QString& a : c.arguments)
            bytes.push_back(a.toLocal8Bit());
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        argv.push_back(nullptr);
        EXPECT_EQ(shell::CommandLineText(static_cast<int>(c.arguments.size()), argv.data()), c.text);
    }
}
