// The real program on a real (virtual) X desktop with a window manager, with
// and without a tray: balloons close after their own time-out, a desktop
// without a tray never loses the window, and the help button opens the page
// that ships beside the program.

#include "tests/mainwindow/AppProcess.h"
#include "tests/mainwindow/DesktopSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QRegularExpression>

namespace apptest {
namespace {

// Polls the condition until it holds or timeoutMs real milliseconds have
// passed, on a clock of its own: a balloon's life is measured with it.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

using desktoptest::DesktopSession;

// The program on this screen, through the desktop's own tray (no notification service).
void place(AppSandbox& app, const DesktopSession& desktop)
{
    app.showOn(desktop.display);
    app.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
}

// The main window's X window (managed by openbox), empty when it has none;
// a hidden or minimised one counts.
QString mainWindow(const DesktopSession& desktop)
{
    return desktop.findWindow(QStringLiteral("--name"), QStringLiteral("^Haulwise Download Manager$"), false);
}

// Waits until the program's window is minimised to the taskbar (or the program
// ended); the window found, empty when none.
QString waitForIconicWindow(const DesktopSession& desktop, const QProcess& program)
{
    QString window;
    waitFor(
        [&] {
            window = mainWindow(desktop);
            return (!window.isEmpty() && desktop.state(window) == QLatin1String("Iconic"))
                || program.state() == QProcess::NotRunning;
        },
        60000);
    return window;
}

// The program's balloon: a window of its own straight on the root window
// (override-redirect, so no frame of the window manager), in view.
bool balloonShown(const DesktopSession& desktop)
{
    const QString children = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) \"HaulwiseDownloadManager\": \\(\"HaulwiseDownloadManager\""),
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(children); it.hasNext();) {
        if (desktop.viewable(it.next().captured(1)))
            return true;
    }
    return false;
}

// How long a balloon stays: waits for it to show, then for it to go (ms; -1
// when it never showed, timeoutMs when it never went).
qint64 balloonLife(const DesktopSession& desktop, int timeoutMs)
{
    if (!waitFor([&] { return balloonShown(desktop); }, 30000))
        return -1;
    QElapsedTimer shown;
    shown.start();
    // Gone means gone twice in a row: a query that lost a race with a busy
    // X server, or a balloon put back in a new window, is no close.
    const auto gone = [&] {
        if (balloonShown(desktop))
            return false;
        QThread::msleep(300);
        return !balloonShown(desktop);
    };
    if (!waitFor(gone, timeoutMs))
        return timeoutMs;
    return shown.elapsed();
}

TEST(AppTray, BalloonsCloseAfterTheirOwnTimeOut)
{
    DesktopSession desktop;
    QString why;
    if (!desktop.start(&why, true))
        GTEST_SKIP() << "no desktop with a tray: " << why.toStdString();
    AppSandbox app;
    place(app, desktop);

    // The autostart's start: the "is here!" balloon (3000 ms); with a tray
    // the window stays in it, as ever.
    std::unique_ptr<QProcess> program = app.start(QStringLiteral("/minimize"));
    const qint64 hereLife = balloonLife(desktop, 15000);
    ASSERT_GE(hereLife, 0) << "the start-up balloon never showed";
    EXPECT_GE(hereLife, 2000);
    EXPECT_LE(hereLife, 5500) << "the 3000 ms balloon stayed " << hereLife << " ms";
    const QString window = mainWindow(desktop);
    EXPECT_TRUE(window.isEmpty() || !desktop.viewable(window)) << "with a tray the window stays hidden";

    // A later start hands a link over: "1 Link Added" for 5000 ms.
    ASSERT_NE(app.waitForLinkBox(), 0);
    std::unique_ptr<QProcess> second = app.start(QStringLiteral("http://rapidshare.com/files/7/balloon.zip"));
    ASSERT_TRUE(AppSandbox::waitForExit(*second));
    const qint64 addedLife = balloonLife(desktop, 20000);
    ASSERT_GE(addedLife, 0) << "the links-added balloon never showed";
    EXPECT_GE(addedLife, 4000);
    EXPECT_LE(addedLife, 7500) << "the 5000 ms balloon stayed " << addedLife << " ms";

    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
    EXPECT_TRUE(app.read(app.savedList()).contains("balloon.zip"));
}

TEST(AppTray, WithoutATrayTheWindowGoesToTheTaskbarAndALaterStartBringsItBack)
{
    DesktopSession desktop;
    QString why;
    if (!desktop.start(&why))
        GTEST_SKIP() << "no desktop: " << why.toStdString();
    AppSandbox app;
    place(app, desktop);
    // The desktop's opener, as a stand-in that notes what it was asked to open.
    const QString bin = app.path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString opener = bin + QStringLiteral("/xdg-open");
    const QString opened = app.path(QStringLiteral("opened.txt"));
    {
        QFile f(opener);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toLocal8Bit());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    app.setEnv(QStringLiteral("PATH"), bin);

    // The autostart's start would hide the window; with no tray it is minimised.
    std::unique_ptr<QProcess> program = app.start(QStringLiteral("/minimize"));
    const QString window = waitForIconicWindow(desktop, *program);
    ASSERT_TRUE(!window.isEmpty() && desktop.state(window) == QLatin1String("Iconic"))
        << "the window is not in the taskbar: "
        << (window.isEmpty() ? std::string("no window") : desktop.state(window).toStdString());

    // A later start without links says the program runs and brings the window back.
    std::unique_ptr<QProcess> second = app.start();
    ASSERT_TRUE(AppSandbox::waitForExit(*second));
    EXPECT_TRUE(app.read(app.msgBoxLog()).contains("Haulwise Download Manager is already running"));
    EXPECT_TRUE(waitFor(
        [&] { return desktop.state(window) == QLatin1String("Normal") && desktop.viewable(window); }, 20000))
        << "the running window stayed " << desktop.state(window).toStdString();

    // The tray button minimises it too.
    desktop.clickAt(window, 752, 18);
    EXPECT_TRUE(waitFor([&] { return desktop.state(window) == QLatin1String("Iconic"); }, 20000))
        << "the tray button left the window " << desktop.state(window).toStdString();

    // The help button opens the page shipped beside the program.
    second = app.start();
    ASSERT_TRUE(AppSandbox::waitForExit(*second));
    ASSERT_TRUE(waitFor([&] { return desktop.viewable(window); }, 20000));
    pause(500);
    desktop.clickAt(window, 594, 18);
    QString page;
    EXPECT_TRUE(waitFor(
        [&] {
            page = QString::fromLocal8Bit(app.read(opened));
            return !page.isEmpty();
        },
        20000))
        << "the help button opened nothing";
    EXPECT_TRUE(page.endsWith(QStringLiteral("/Help.html"))) << page.toStdString();
    EXPECT_EQ(QFileInfo(page).absolutePath(), QFileInfo(QStringLiteral(HAULWISE_APP)).absolutePath());
    EXPECT_TRUE(app.read(page).contains("Browser integration"));

    // With no opener at all, a message says so.
    QFile::remove(opener);
    desktop.clickAt(window, 594, 18);
    EXPECT_TRUE(waitFor(
        [&] { return app.read(app.msgBoxLog()).contains("Nothing on this computer could open the help file."); },
        20000));

    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
}

// The window's id as xprop's root properties write it.
QString hexId(const QString& window)
{
    return QStringLiteral("0x%1").arg(window.toULongLong(), 0, 16);
}

// Without a tray, every later start without links brings the window back,
// whatever put it out of sight: the start with links, the window manager, the
// window's own minimise and tray buttons, or another program on top of it.
TEST(AppTray, WithoutATrayEveryLaterStartBringsTheWindowBack)
{
    DesktopSession desktop;
    QString why;
    if (!desktop.start(&why))
        GTEST_SKIP() << "no desktop: " << why.toStdString();
    if (const QString missing = DesktopSession::missingTool({QStringLiteral("xmessage")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    AppSandbox app;
    place(app, desktop);

    std::unique_ptr<QProcess> program = app.start(rapidLink(1));
    const QString window = waitForIconicWindow(desktop, *program);
    ASSERT_TRUE(!window.isEmpty() && desktop.state(window) == QLatin1String("Iconic"))
        << "the start with a link left no window in the taskbar";
    ASSERT_EQ(program->state(), QProcess::Running);

    // Another program's window, which takes the focus before each start.
    QProcess other;
    QProcessEnvironment env = testsupport::childEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop.display);
    other.setProcessEnvironment(env);
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("1000x600+0+0"),
                                            QStringLiteral("another program")});
    const QString otherWindow = desktop.waitForWindow(QStringLiteral("^xmessage$"));
    ASSERT_FALSE(otherWindow.isEmpty()) << "xmessage showed no window";

    const auto top = [&] {
        return desktop.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
            .section(u' ', -1);
    };
    const auto netState = [&] {
        return desktop.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")});
    };
    const auto describe = [&] {
        return (desktop.state(window) + u' ' + netState() + QStringLiteral(", top ") + top()).toStdString();
    };
    const auto back = [&] {
        return desktop.state(window) == QLatin1String("Normal") && desktop.viewable(window)
            && !netState().contains(QStringLiteral("HIDDEN")) && top() == hexId(window);
    };

    enum class Away { AsTheStartLeftIt, WindowManager, MinimiseButton, TrayButton, Covered };
    const std::pair<Away, const char*> rounds[] = {
        {Away::AsTheStartLeftIt, "minimised by the start with a link"},
        {Away::WindowManager, "minimised by the window manager"},
        {Away::MinimiseButton, "minimised by its own button"},
        {Away::TrayButton, "sent to the taskbar by its tray button"},
        {Away::Covered, "covered by another program"},
        {Away::WindowManager, "minimised by the window manager again"},
        {Away::MinimiseButton, "minimised by its own button again"},
    };
    for (const auto& [away, name] : rounds) {
        SCOPED_TRACE(name);
        switch (away) {
        case Away::AsTheStartLeftIt:
        case Away::Covered: break;
        case Away::WindowManager: desktop.xdotool({QStringLiteral("windowminimize"), window}); break;
        case Away::MinimiseButton: desktop.clickAt(window, 722, 18); break;
        case Away::TrayButton: desktop.clickAt(window, 752, 18); break;
        }
        if (away != Away::Covered) {
            ASSERT_TRUE(waitFor([&] { return desktop.state(window) == QLatin1String("Iconic"); }, 20000))
                << "not minimised: " << describe();
        }
        desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});
        ASSERT_NE(top(), hexId(window)) << "the other program is not on top";

        std::unique_ptr<QProcess> later = app.start();
        ASSERT_TRUE(AppSandbox::waitForExit(*later));
        EXPECT_TRUE(waitFor(back, 20000)) << "the window did not come back: " << describe();
    }
    EXPECT_EQ(QString::fromUtf8(app.read(app.msgBoxLog())).count(QStringLiteral("is already running")), 7);

    other.kill();
    other.waitForFinished(5000);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
}

} // namespace
} // namespace apptest
