// Windows of other processes: looked up, sent to, and gone when their process is.
#include "platform/win/RemoteWindows.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/WinUser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace win32;

namespace {

// Every process of this program and its children share one private runtime folder.
class RuntimeFolderEnvironment : public ::testing::Environment
{
public:
    // Runs once before any test. Every child started later inherits the variable, so the parent
    // and its children resolve the same runtime folder and can find each other's sockets there.
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        qputenv("HAULWISE_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    }
    // Removes the temporary folder, with whatever the processes left in it, after the last test.
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Registered during static initialisation, so it is in place before the tests run; googletest
// takes ownership of the environment object.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

class Child
{
public:
    // A child still running when its test ends, for instance after a failed assertion, is killed
    // so no process outlives the test.
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts the helper in the given mode and reads its first line, which must be "ready <hwnd>
    // <pid> <taskbar message>". For example "ready 8200 4711 49321" fills hwnd 8200, pid 4711 and
    // taskbarCreated 49321. Any other first word, a wrong field count or a handle of 0 makes it
    // return false.
    bool start(const QString& mode)
    {
        m_process.start(QStringLiteral(WIN_TEST_CHILD), {mode});
        if (!m_process.waitForStarted(30000))
            return false;
        const QByteArray line = readLine();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 4 || parts[0] != "ready")
            return false;
        hwnd = HWND(parts[1].toInt());
        pid = DWORD(parts[2].toUInt());
        taskbarCreated = UINT(parts[3].toUInt());
        return hwnd > 0;
    }

    // The next line the child prints, without its line break.
    QByteArray readLine(int timeoutMs = 30000)
    {
        // The loop waits in 100 ms slices until a full line is buffered or the time is up; with a
        // timeout of 0 it polls once without blocking. If no full line came, whatever is buffered,
        // possibly nothing, is returned.
        QElapsedTimer clock;
        clock.start();
        // At least one look at what the pipe holds, even without waiting.
        do
            m_process.waitForReadyRead(timeoutMs > 0 ? 100 : 0);
        while (!m_process.canReadLine() && clock.elapsed() < timeoutMs);
        return m_process.readLine().trimmed();
    }

    QProcess& process() { return m_process; }

    HWND hwnd = 0;
    DWORD pid = 0;
    UINT taskbarCreated = 0;

private:
    QProcess m_process;
};

// Texts that reached hostWindow as WM_SETTEXT, in arrival order; the test that reads it clears it
// first.
std::vector<QByteArray> g_received;

// Records the text of each WM_SETTEXT, then hands every message to the default procedure.
LRESULT hostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETTEXT)
        g_received.emplace_back(reinterpret_cast<const char*>(lParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Creates this process's own window on the first call and returns the same handle on every later
// one; its procedure is hostProc.
HWND hostWindow()
{
    static const HWND hwnd = [] {
        WNDCLASSA cls;
        cls.lpfnWndProc = hostProc;
        cls.lpszClassName = "HostBox";
        RegisterClassA(&cls);
        return CreateWindowExA(0, "HostBox", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    }();
    return hwnd;
}

} // namespace

TEST(OtherProcess, WindowIsSeenAndTextIsHandedOverSynchronously)
{
    const HWND mine = hostWindow();
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("serve")));
    ASSERT_NE(child.hwnd, mine);
    // Each process claims whole blocks of 4096 handles, so a child's handle falls in another block
    // than ours: handles 4100 and 8200, for example, give blocks 1 and 2.
    EXPECT_NE(child.hwnd / 4096, mine / 4096); // handles come from blocks of their own

    EXPECT_TRUE(IsWindow(child.hwnd));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(child.hwnd, &pid), 0u);
    EXPECT_EQ(pid, child.pid);
    char cls[64] = {};
    // 8 is the length of "ChildBox"; the terminator is not counted.
    EXPECT_EQ(GetClassNameA(child.hwnd, cls, sizeof cls), 8);
    EXPECT_STREQ(cls, "ChildBox");
    // Owner and class together, in one question.
    DWORD owner = 0;
    char both[64] = {};
    EXPECT_TRUE(win::WindowOwnerAndClass(child.hwnd, &owner, both, sizeof both));
    EXPECT_EQ(owner, child.pid);
    EXPECT_STREQ(both, "ChildBox");
    // Fills cls with our own window's class, so the combined query can be checked against the
    // single one.
    GetClassNameA(mine, cls, sizeof cls);
    EXPECT_TRUE(win::WindowOwnerAndClass(mine, &owner, both, sizeof both));
    EXPECT_EQ(owner, DWORD(QCoreApplication::applicationPid()));
    EXPECT_STREQ(both, cls);
    // Registering the name here, in lower case, must give the number the child reported, so
    // registered names are shared across processes and matched without regard to case.
    EXPECT_EQ(child.taskbarCreated, RegisterWindowMessageA("taskbarcreated"));

    // The answer comes from the child's procedure, so it has run when the call returns.
    EXPECT_EQ(SendMessageA(child.hwnd, WM_SETTEXT, 0, LPARAM("hello there")), 1011);
    // The answer checked above is 1000 plus the text's length: "hello there" has 11 characters, so
    // 1011.
    EXPECT_EQ(child.readLine(), "text hello there");
    char text[64] = {};
    // A buffer of 6 holds 5 characters and the terminator, so the text comes back as "hello" with
    // a count of 5.
    EXPECT_EQ(GetWindowTextA(child.hwnd, text, 6), 5);
    EXPECT_STREQ(text, "hello");
    // The child answers this with how many texts it has received, one so far.
    EXPECT_EQ(SendMessageA(child.hwnd, WM_USER + 1, 0, 0), 1);

    // A message carrying a pointer other than a text does not cross.
    SetLastError(0);
    EXPECT_EQ(SendMessageA(child.hwnd, WM_CREATE, 0, LPARAM(text)), 0);
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_NOT_CROSSING);

    // Posting returns at once; the message still arrives.
    EXPECT_TRUE(PostMessageA(child.hwnd, WM_USER + 9, 0, 0));
    // The child ends after the posted message, so its exit with code 0 shows that the message
    // arrived.
    ASSERT_TRUE(child.process().waitForFinished(30000));
    EXPECT_EQ(child.process().exitCode(), 0);
    EXPECT_FALSE(IsWindow(child.hwnd));
    // A process that ends leaves neither its socket nor its claim on handles.
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(win::RemoteWindows::instance().socketPath(child.pid))));
    // Block claims are symbolic links under "blocks", named by the block number, which is the
    // handle divided by 4096.
    EXPECT_FALSE(QFileInfo(win::RemoteWindows::instance().folder() + "/blocks/" + QString::number(child.hwnd / 4096))
                     .isSymLink());
}

TEST(OtherProcess, TextBoxOfAnotherProgramChangesBeforeTheSenderGoesOn)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("serve-edit")));
    char cls[16] = {};
    GetClassNameA(child.hwnd, cls, sizeof cls);
    EXPECT_STREQ(cls, "LinkBox");
    EXPECT_EQ(SendMessageA(child.hwnd, WM_SETTEXT, 0, LPARAM("http://host/file.zip")), TRUE);
    // Printed by the change handler before the answer left: there without waiting.
    EXPECT_EQ(child.readLine(0), "changed http://host/file.zip");
    char text[64] = {};
    EXPECT_EQ(GetWindowTextA(child.hwnd, text, sizeof text), 20);
    EXPECT_STREQ(text, "http://host/file.zip");
}

TEST(OtherProcess, TwentySendersAtOnceLoseNothing)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("serve")));
    constexpr int kSenders = 20;
    std::vector<LRESULT> results(kSenders, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.emplace_back([&, i] {
            const QByteArray text = "link " + QByteArray::number(i);
            results[std::size_t(i)] = SendMessageA(child.hwnd, WM_SETTEXT, 0, LPARAM(text.constData()));
        });
    for (std::thread& t : senders)
        t.join();
    std::set<QByteArray> seen;
    for (int i = 0; i < kSenders; ++i) {
        EXPECT_EQ(results[std::size_t(i)], 1000 + 5 + (i < 10 ? 1 : 2)) << i;
        seen.insert(child.readLine());
    }
    EXPECT_EQ(seen.size(), std::size_t(kSenders));
    EXPECT_EQ(seen.count("text link 19"), 1u);
    EXPECT_EQ(SendMessageA(child.hwnd, WM_USER + 1, 0, 0), kSenders);
}

TEST(OtherProcess, ReceiverSendingBackWhileWeWaitDoesNotLock)
{
    const HWND mine = hostWindow();
    g_received.clear();
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("serve")));
    EXPECT_EQ(SendMessageA(child.hwnd, WM_USER + 3, WPARAM(mine), 0), TRUE);
    EXPECT_EQ(g_received, std::vector<QByteArray>{"from child"});
}

TEST(OtherProcess, KilledProcessTakesItsWindowsAlong)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("serve")));
    ASSERT_TRUE(IsWindow(child.hwnd));
    child.process().kill();
    ASSERT_TRUE(child.process().waitForFinished(30000));
    // A killed process runs no cleanup, so its socket file stays; the checks below still report
    // the window as gone.
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(win::RemoteWindows::instance().socketPath(child.pid))));

    EXPECT_FALSE(IsWindow(child.hwnd));
    char cls[64] = {};
    EXPECT_EQ(GetClassNameA(child.hwnd, cls, sizeof cls), 0);
    // Starts at 1 so the test can see it set back to 0 for a dead window.
    DWORD pid = 1;
    EXPECT_EQ(GetWindowThreadProcessId(child.hwnd, &pid), 0u);
    EXPECT_EQ(pid, 0u);
    EXPECT_FALSE(win::WindowOwnerAndClass(child.hwnd, &pid, cls, sizeof cls));
    // Both sending and posting to the dead process's window fail rather than wait.
    EXPECT_EQ(SendMessageA(child.hwnd, WM_SETTEXT, 0, LPARAM("lost")), 0);
    EXPECT_FALSE(PostMessageA(child.hwnd, WM_USER, 0, 0));
}

TEST(OtherProcess, DeadSocketUnderTheSameNameIsTakenOver)
{
    Child child;
    ASSERT_TRUE(child.start(QStringLiteral("stale-serve")));
    EXPECT_TRUE(IsWindow(child.hwnd));
    // 1010 is 1000 plus the 10 characters of "still here", so the child serves even though a dead
    // socket had its name.
    EXPECT_EQ(SendMessageA(child.hwnd, WM_SETTEXT, 0, LPARAM("still here")), 1010);
}

TEST(OtherProcess, PeerOfAnotherUserGetsNoAnswer)
{
    // Running a child as another user needs root; otherwise the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a child as another user";
    const HWND mine = hostWindow();
    const QByteArray socket = win::RemoteWindows::instance().socketPath(DWORD(::getpid()));
    ASSERT_FALSE(socket.isEmpty());
    const QByteArray windows = win::RemoteWindows::instance().folder().toLocal8Bit();
    const QByteArray runtime = QFile::encodeName(win::runtimeFolder());

    // Runs the helper in raw-query mode against our socket, asking about our window, and returns
    // what it printed. With nobody set, the child drops to uid and gid 65534 with no extra groups
    // after fork and before exec, and exits with 9 if that fails.
    auto queryAs = [&](bool nobody) {
        QProcess child;
        if (nobody) {
            child.setChildProcessModifier([] {
                constexpr uid_t kNobody = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(9);
            });
        }
        child.start(QStringLiteral(WIN_TEST_CHILD),
                    {QStringLiteral("raw-query"), QString::fromLocal8Bit(socket), QString::number(mine)});
        EXPECT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().constData();
        return child.readAllStandardOutput().trimmed();
    };

    // Let the other user reach the socket at all: only the peer check stands in its way.
    ASSERT_EQ(::chmod(runtime.constData(), 0711), 0);
    // The permissions are put back right after the query, whatever it printed, so the folders are
    // private again for the rest of the run.
    ASSERT_EQ(::chmod(windows.constData(), 0711), 0);
    ASSERT_EQ(::chmod(socket.constData(), 0777), 0);
    const QByteArray asNobody = queryAs(true);
    ::chmod(socket.constData(), 0755);
    ::chmod(windows.constData(), 0700);
    ::chmod(runtime.constData(), 0700);

    // The other user reaches the socket but is refused, while the same query from our own user
    // finds the window.
    EXPECT_EQ(asNobody, "no answer");
    EXPECT_EQ(queryAs(false), "exists 1");
}
