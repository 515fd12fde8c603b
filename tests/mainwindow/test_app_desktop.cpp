// The real program on a real (virtual) X screen: its window comes up at its
// size, takes links typed into the link box, and draws a progress bar while a
// file comes from a scripted service.

#include "tests/mainwindow/AppProcess.h"
#include "tests/mainwindow/DesktopSession.h"

#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <cstdlib>
#include <optional>
#include <vector>

namespace apptest {
namespace {

using desktoptest::DesktopSession;
using desktoptest::pause;

const QString kMainWindow = QStringLiteral("^Haulwise Download Manager$");

// A progress bar as the grid paints it: a cell of the given width whose pixel
// rows above and below the label are two flat colours, the bar's from the left
// up to the share done and the ground's after it (each at least 3 pixels).
struct ProgressBar
{
    QPoint at;
    int width = 0;
    int filled = 0; // pixels of the bar's colour
};

std::optional<ProgressBar> findProgressBar(const QImage& picture, const QRect& area, int cellWidth)
{
    struct Run
    {
        int x, length;
        QRgb colour;
    };
    auto runsOf = [&](int y) {
        std::vector<Run> runs;
        for (int x = area.left(); x <= area.right() && x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            if (!runs.empty() && runs.back().colour == c)
                ++runs.back().length;
            else
                runs.push_back({x, 1, c});
        }
        return runs;
    };
    auto distinct = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60;
    };
    // The same split must hold on a few pixel rows in a row.
    std::optional<ProgressBar> candidate;
    int rows = 0;
    for (int y = area.top(); y <= area.bottom() && y < picture.height(); ++y) {
        std::optional<ProgressBar> here;
        const std::vector<Run> runs = runsOf(y);
        for (size_t i = 0; i + 1 < runs.size() && !here; ++i) {
            const Run& bar = runs[i];
            const Run& ground = runs[i + 1];
            // Both parts a few pixels wide: a header section and its 1-pixel
            // border are no bar.
            if (std::abs(bar.length + ground.length - cellWidth) <= 1 && bar.length >= 3 && ground.length >= 3
                && distinct(bar.colour, ground.colour))
                here = ProgressBar{QPoint(bar.x, y), bar.length + ground.length, bar.length};
        }
        if (here && candidate && here->at.x() == candidate->at.x() && here->filled == candidate->filled) {
            if (++rows >= 3)
                return candidate;
        } else {
            candidate = here;
            rows = here ? 1 : 0;
        }
    }
    return std::nullopt;
}

// The program on the virtual screen, its RapidShare hosts on the scripted server.
void onScreenWithRapidShare(AppSandbox& app, const DesktopSession& screen, quint16 port)
{
    app.showOn(screen.display);
    app.useRapidShareAt(port, pipelinetest::kRapidHost, pipelinetest::kFileHost);
}

TEST(AppDesktop, WindowTakesTypedLinksAndShowsTheDownloadsProgress)
{
    DesktopSession screen;
    QString why;
    if (!screen.startScreen(&why))
        GTEST_SKIP() << "no virtual screen: " << why.toStdString();

    using namespace pipelinetest;
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    RapidShareFile file;
    file.id = QStringLiteral("1207");
    file.name = QStringLiteral("summer_holiday.avi");
    file.waitSeconds = 1;
    serveRapidShare(server, file);
    // A file that takes some seconds to come, so that the bar can be seen.
    LoopbackHttpServer::Reply slow;
    slow.headers = {{"Content-Type", "application/octet-stream"}};
    slow.generatedBodySize = 6 * 1024 * 1024;
    for (int i = 1; i < 48; ++i)
        slow.splitAt << i * 128 * 1024;
    slow.splitDelayMs = 300;
    server.route(QString::fromLatin1(kFileHost), QStringLiteral("/files/1207/summer_holiday.avi"), slow);

    AppSandbox app;
    onScreenWithRapidShare(app, screen, server.port());
    std::unique_ptr<QProcess> program = app.start();

    QString window;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            window = screen.findWindow(QStringLiteral("--name"), kMainWindow);
            return !window.isEmpty() || program->state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_FALSE(window.isEmpty()) << "the window never showed";

    const QString info = screen.windowInfo(window);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Width: 800\\b")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Height: 495\\b")))) << info.toStdString();

    screen.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    screen.clickAt(window, 300, 70); // the link box: its hint goes
    pause(300);
    screen.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), file.link()});
    pause(300);
    screen.clickAt(window, 750, 78); // the add button; StartAfterCatch starts the services

    // Wait until the file is on its way, then let the bar be drawn.
    const QString target = app.downloads() + QStringLiteral("/") + file.name;
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() > 2 * 1024 * 1024; }, 60000))
        << "the typed link was not downloaded";
    // The added link's site row shows expanded: the link row is in view.
    // The pointer leaves the window, so that no tooltip covers the picture.
    screen.parkPointer();
    pause(900);

    // The picture goes beside the test (the README's comes from test_app_look).
    const QString shot = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshot.png");
    const QImage picture = screen.shot(window, shot);
    ASSERT_FALSE(picture.isNull()) << "no screenshot";
    // The link's Status cell (100 pixels wide) in the grid shows a bar.
    const std::optional<ProgressBar> bar = findProgressBar(picture, QRect(12, 158, 776, 262), 100);
    ASSERT_TRUE(bar.has_value()) << "no progress bar in the grid of " << shot.toStdString();
    EXPECT_GT(bar->filled, 0) << "an empty bar while the file is half there";
    EXPECT_LT(bar->filled, bar->width) << "a full bar while the file is still coming";

    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() == 6 * 1024 * 1024; }, 60000));
    screen.clickAt(window, 780, 18); // the Close button
    ASSERT_TRUE(AppSandbox::waitForExit(*program));
    EXPECT_TRUE(app.read(app.savedList()).contains("Complete"));
}

// A right click on the program's icon in a real tray (trayer docks it) pops
// the tray menu up; "Start All Sites" starts the link the program was given.
TEST(AppDesktop, TrayMenuStartsAllSites)
{
    DesktopSession screen;
    QString why;
    if (!screen.startScreen(&why))
        GTEST_SKIP() << "no virtual screen: " << why.toStdString();
    if (const QString missing = DesktopSession::missingTool({QStringLiteral("trayer")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // The tray without a window manager.
    ASSERT_TRUE(screen.startTray(&why)) << why.toStdString();
    const QString trayWindow = screen.trayWindow();

    using namespace pipelinetest;
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    RapidShareFile file;
    file.id = QStringLiteral("3120");
    file.name = QStringLiteral("from_the_tray.zip");
    file.content = QByteArray(300000, 't');
    file.waitSeconds = 1;
    serveRapidShare(server, file);

    AppSandbox app;
    onScreenWithRapidShare(app, screen, server.port());
    app.saveSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("0"));
    // Given a link at start, the program files it and hides in the tray; nothing starts yet.
    std::unique_ptr<QProcess> program = app.start(file.link());

    // The tray grows when the icon docks.
    QRect tray;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            tray = screen.geometry(trayWindow);
            return tray.width() >= 16 || program->state() == QProcess::NotRunning;
        },
        60000))
        << "the icon never docked: the tray is " << tray.width() << "x" << tray.height();
    ASSERT_EQ(program->state(), QProcess::Running);
    pause(500);
    const QString target = app.downloads() + QStringLiteral("/") + file.name;
    EXPECT_FALSE(QFileInfo::exists(target));

    screen.clickAt(trayWindow, tray.width() / 2, tray.height() / 2, QStringLiteral("3"));
    pause(800);
    // Show, Downloads, then its first item: Start All Sites.
    for (const char* key : {"Down", "Down", "Right", "Return"}) {
        screen.xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        pause(300);
    }

    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() == file.content.size(); }, 60000))
        << "the link was not started from the tray menu";
    EXPECT_EQ(app.read(target), file.content);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
    EXPECT_TRUE(app.read(app.savedList()).contains("Complete"));
}

} // namespace
} // namespace apptest
