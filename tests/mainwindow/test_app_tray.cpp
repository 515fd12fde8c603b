// The real program on a real (virtual) X desktop with a window manager, with
// and without a tray: balloons close after their own time-out, a desktop
// without a tray never loses the window, and the help button opens the page
// that ships beside the program.

#include "tests/mainwindow/AppProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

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

// A virtual screen with openbox as its window manager and, when asked, trayer
// as its notification area.
class Desktop
{
public:
    ~Desktop()
    {
        for (QProcess* p : {&m_trayer, &m_windowManager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
            }
        }
    }

    // Empty on success, else why the desktop cannot be had here.
    QString start(bool withTray)
    {
        QStringList tools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"};
        if (withTray)
            tools << QStringLiteral("trayer");
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return tool + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)");
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x640x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(10000))
            return QStringLiteral("Xvfb cannot run here");
        QByteArray number;
        waitFor(
            [&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            20000);
        if (!number.contains('\n'))
            return QStringLiteral("Xvfb did not come up");
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

        startTool(m_windowManager, QStringLiteral("openbox"), {});
        if (!waitFor(
                [&] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 30000))
            return QStringLiteral("openbox did not come up");
        if (withTray) {
            startTool(m_trayer, QStringLiteral("trayer"),
                      {"--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
                       "--SetDockType", "false"});
            if (!waitFor(
                    [&] { return !run("xdotool", {"search", "--onlyvisible", "--class", "trayer"}).isEmpty(); },
                    30000))
                return QStringLiteral("trayer did not come up");
        }
        return {};
    }

    // Runs a tool on this screen and answers its standard output; empty on failure.
    QString run(const QString& program, const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // The program on this screen, through the desktop's own tray (no notification service).
    void place(AppSandbox& app) const
    {
        app.setEnv(QStringLiteral("DISPLAY"), display);
        app.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    }

    // The main window's X window (managed by openbox), empty when it has none.
    QString mainWindow() const
    {
        return run("xdotool", {"search", "--name", "^Haulwise Download Manager$"}).section(u'\n', 0, 0);
    }
    // "Normal", "Iconic" or "Withdrawn" (a window that was never mapped or was hidden).
    QString state(const QString& window) const
    {
        const QString out = run("xprop", {"-id", window, "WM_STATE"});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out);
        return m.hasMatch() ? m.captured(1) : QStringLiteral("Withdrawn");
    }
    bool viewable(const QString& window) const
    {
        return run("xwininfo", {"-id", window}).contains(QStringLiteral("Map State: IsViewable"));
    }
    // The program's balloon: a window of its own straight on the root window
    // (override-redirect, so no frame of the window manager), in view.
    bool balloonShown() const
    {
        const QString children = run("xwininfo", {"-root", "-children"});
        const QRegularExpression line(
            QStringLiteral("^\\s*(0x[0-9a-f]+) \"HaulwiseDownloadManager\": \\(\"HaulwiseDownloadManager\""),
            QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(children); it.hasNext();) {
            if (viewable(it.next().captured(1)))
                return true;
        }
        return false;
    }
    void click(const QString& window, int x, int y) const
    {
        run("xdotool", {"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
    }

    QString display;

private:
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }
    void startTool(QProcess& p, const QString& program, const QStringList& args)
    {
        p.setProcessEnvironment(environment());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        p.waitForStarted(10000);
    }

    QProcess m_server;
    QProcess m_windowManager;
    QProcess m_trayer;
};

// How long a balloon stays: waits for it to show, then for it to go (ms; -1
// when it never showed, timeoutMs when it never went).
qint64 balloonLife(const Desktop& desktop, int timeoutMs)
{
    if (!waitFor([&] { return desktop.balloonShown(); }, 30000))
        return -1;
    QElapsedTimer shown;
    shown.start();
    // Gone means gone twice in a row: a query that lost a race with a busy
    // X server, or a balloon put back in a new window, is no close.
    const auto gone = [&] {
        if (desktop.balloonShown())
            return false;
        QThread::msleep(300);
        return !desktop.balloonShown();
    };
    if (!waitFor(gone, timeoutMs))
        return timeoutMs;
    return shown.elapsed();
}

TEST(AppTray, BalloonsCloseAfterTheirOwnTimeOut)
{
    Desktop desktop;
    if (const QString why = desktop.start(true); !why.isEmpty())
        GTEST_SKIP() << "no desktop with a tray: " << why.toStdString();
    AppSandbox app;
    desktop.place(app);

    // The autostart's start: the "is here!" balloon (3000 ms); with a tray
    // the window stays in it, as ever.
    std::unique_ptr<QProcess> program = app.start(QStringLiteral("/minimize"));
    const qint64 hereLife = balloonLife(desktop, 15000);
    ASSERT_GE(hereLife, 0) << "the start-up balloon never showed";
    EXPECT_GE(hereLife, 2000);
    EXPECT_LE(hereLife, 5500) << "the 3000 ms balloon stayed " << hereLife << " ms";
    const QString window = desktop.mainWindow();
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
    Desktop desktop;
    if (const QString why = desktop.start(false); !why.isEmpty())
        GTEST_SKIP() << "no desktop: " << why.toStdString();
    AppSandbox app;
    desktop.place(app);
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
    QString window;
    ASSERT_TRUE(waitFor(
        [&] {
            window = desktop.mainWindow();
            return (!window.isEmpty() && desktop.state(window) == QLatin1String("Iconic"))
                || program->state() == QProcess::NotRunning;
        },
        60000))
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
    desktop.click(window, 752, 18);
    EXPECT_TRUE(waitFor([&] { return desktop.state(window) == QLatin1String("Iconic"); }, 20000))
        << "the tray button left the window " << desktop.state(window).toStdString();

    // The help button opens the page shipped beside the program.
    second = app.start();
    ASSERT_TRUE(AppSandbox::waitForExit(*second));
    ASSERT_TRUE(waitFor([&] { return desktop.viewable(window); }, 20000));
    pause(500);
    desktop.click(window, 594, 18);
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
    desktop.click(window, 594, 18);
    EXPECT_TRUE(waitFor(
        [&] { return app.read(app.msgBoxLog()).contains("Nothing on this computer could open the help file."); },
        20000));

    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
}

} // namespace
} // namespace apptest
