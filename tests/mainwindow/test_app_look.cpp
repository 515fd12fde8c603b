// The real program on a virtual screen with a window manager (and a tray
// where it matters), as a user meets it: every text and mark readable, the
// keyboard reaching every control and closing the dialogs, and the README's
// picture taken while two services download.

#include "tests/mainwindow/AppProcess.h"
#include "tests/mainwindow/DesktopSession.h"

#include "mainwindow/frmOptions.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace apptest {
namespace {

using desktoptest::DesktopSession;
using desktoptest::describe;
using desktoptest::inkOnGround;
using namespace pipelinetest;

constexpr double kAA = 4.5;
const QString kMainWindow = QStringLiteral("^Haulwise Download Manager$");

QString shotPath(const char* name)
{
    return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
}

// The saved list: six lines per link (site, link, file, status, size, folder).
void writeSavedList(const AppSandbox& app, const QList<QStringList>& rows)
{
    QFile f(app.savedList());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const QStringList& row : rows)
        for (const QString& field : row)
            f.write(field.toLocal8Bit() + "\r\n");
}

// The grid's rows as drawn: the top of the first and the height of one.
struct GridRows
{
    int top = -1;
    int height = 0;
    QRect row(int n, int left, int width) const { return QRect(left, top + n * height + 2, width, height - 4); }
};

// The header is drawn in the grid's second colour; the rows start below it.
// At x = 30 the header's first section carries no text. The height of a row
// is known once the second row is selected.
GridRows findRows(const QImage& window)
{
    GridRows rows;
    const QRgb header = qRgb(104, 104, 104);
    int y = 158;
    while (y < 260 && (window.pixel(30, y) & 0xffffff) != (header & 0xffffff))
        ++y;
    while (y < 260 && (window.pixel(30, y) & 0xffffff) == (header & 0xffffff))
        ++y;
    if (y >= 260)
        return rows;
    rows.top = y;
    // The second row is the selected one: its dark ground starts where the first row ends.
    int next = y + 1;
    while (next < y + 40 && (window.pixel(500, next) & 0xffffff) != (qRgb(80, 80, 80) & 0xffffff))
        ++next;
    rows.height = next - y;
    return rows;
}

TEST(AppLook, GridRowsArrowsAndOptionMarksAreReadable)
{
    DesktopSession desk;
    QString why;
    if (!desk.start(&why))
        GTEST_SKIP() << "no desktop: " << why.toStdString();
    AppSandbox app;
    app.showOn(desk.display);
    // Links of HotFile only: the rows above HotFile's stay where they are,
    // whether its site row opens or not.
    writeSavedList(app, {{"7", "http://hotfile.com/dl/7/x/b.rar.html", "b.rar", "Waiting", "?", "/tmp"},
                         {"7", "http://hotfile.com/dl/8/x/c.rar.html", "c.rar", "Connection Error", "123.45 MB", "/tmp"}});
    std::unique_ptr<QProcess> program = app.start();
    const QString window = desk.waitForWindow(kMainWindow);
    ASSERT_FALSE(window.isEmpty()) << "the window never showed";
    desk.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    desk.parkPointer();

    GridRows rows = findRows(desk.shot(window, shotPath("look-grid-0.png")));
    ASSERT_GT(rows.top, 0) << "no grid header found";
    // The first site row current but not selected: a click selects the
    // second, Ctrl+Up moves the current row up and leaves the selection.
    desk.clickAt(window, 200, rows.top + 22);
    desk.key(QStringLiteral("ctrl+Up"));
    desk.parkPointer();
    const QImage grid = desk.shot(window, shotPath("look-grid.png"));
    rows = findRows(grid);
    ASSERT_GE(rows.height, 12) << "rows not found";
    ASSERT_LT(rows.height, 40) << "the second row is not selected";

    const QColor selectedGround(80, 80, 80);
    const auto currentRow = inkOnGround(grid, rows.row(0, 28, 170));
    const auto selectedRow = inkOnGround(grid, rows.row(1, 28, 170));
    const auto plainRow = inkOnGround(grid, rows.row(2, 28, 170));
    ASSERT_EQ(selectedRow.ground, selectedGround) << "the second row is not the selected one";
    ASSERT_NE(currentRow.ground, selectedGround) << "the current row is selected";
    ASSERT_NE(currentRow.ground, plainRow.ground) << "the current row is not lit";
    EXPECT_GE(currentRow.ratio, kAA) << "current row's text: " << describe(currentRow);
    EXPECT_GE(selectedRow.ratio, kAA) << "selected row's text: " << describe(selectedRow);
    EXPECT_GE(plainRow.ratio, kAA) << "a plain row's text: " << describe(plainRow);
    // HotFile (the sixth row shown; MediaFire's is hidden) holds links: its arrow.
    const auto arrow = inkOnGround(grid, rows.row(5, 13, 13));
    EXPECT_GE(arrow.ratio, kAA) << "HotFile's expand arrow: " << describe(arrow);

    // The options dialog: its unchosen option button ("Add to download list").
    desk.clickAt(window, 624, 18);
    const QString options = desk.waitForWindow(QStringLiteral("^Options$"));
    ASSERT_FALSE(options.isEmpty()) << "the options dialog never showed";
    desk.parkPointer();
    const QImage dialog = desk.shot(options, shotPath("look-options.png"));
    const auto unchosen = inkOnGround(dialog, QRect(24, 276, 20, 20));
    EXPECT_GE(unchosen.ratio, kAA) << "unchosen option button: " << describe(unchosen);
    const auto label = inkOnGround(dialog, QRect(44, 276, 120, 20));
    EXPECT_GE(label.ratio, kAA) << "its caption: " << describe(label);
    desk.key(QStringLiteral("Escape"));
    if (!desk.waitForWindowGone(QStringLiteral("^Options$"), 3000))
        desk.clickAt(options, 380, 331);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
}

// Qt's own balloon keeps its dark text on its pale ground.
TEST(AppLook, TrayBalloonTextIsReadable)
{
    DesktopSession desk;
    QString why;
    if (!desk.start(&why, true))
        GTEST_SKIP() << "no desktop with a tray: " << why.toStdString();
    AppSandbox app;
    app.showOn(desk.display);
    std::unique_ptr<QProcess> program = app.start(QStringLiteral("http://rapidshare.com/files/5/balloon.zip.html"));

    // The balloon's ground is pale yellow; find it on the screen.
    const QRgb pale = qRgb(0xff, 0xff, 0xe1);
    QRect balloon;
    QImage screen;
    testsupport::waitUntil(
        [&] {
            screen = desk.shot(QStringLiteral("root"), shotPath("look-balloon.png"));
            int count = 0;
            QRect box;
            for (int y = 0; y < screen.height(); ++y)
                for (int x = 0; x < screen.width(); ++x)
                    if ((screen.pixel(x, y) & 0xffffff) == (pale & 0xffffff)) {
                        ++count;
                        box |= QRect(x, y, 1, 1);
                    }
            balloon = count > 2000 ? box : QRect();
            return balloon.isValid() || program->state() == QProcess::NotRunning;
        },
        30000);
    ASSERT_TRUE(balloon.isValid()) << "no balloon on the screen";
    // Title line (between the icon and the close box), then the message.
    const int h = balloon.height();
    const auto title = inkOnGround(screen, QRect(balloon.left() + 32, balloon.top() + h / 5, balloon.width() - 64, h * 2 / 5));
    EXPECT_GE(title.ratio, kAA) << "balloon title: " << describe(title);
    const auto body = inkOnGround(screen, QRect(balloon.left() + 4, balloon.top() + h * 3 / 5, balloon.width() - 8, h * 2 / 5 - 4));
    EXPECT_GE(body.ratio, kAA) << "balloon message: " << describe(body);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
}

// Tab leaves the link box and walks every control in the window's order;
// Space presses what has the focus, Enter the default button, Escape the
// cancel one, Alt and a caption's letter its button.
TEST(AppKeys, KeyboardReachesEveryControlAndClosesTheDialogs)
{
    DesktopSession desk;
    QString why;
    if (!desk.start(&why))
        GTEST_SKIP() << "no desktop: " << why.toStdString();
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    RapidShareFile file;
    file.id = QStringLiteral("4410");
    file.name = QStringLiteral("by_the_keys.zip");
    file.content = QByteArray(200000, 'k');
    file.waitSeconds = 1;
    serveRapidShare(server, file);

    AppSandbox app;
    app.showOn(desk.display);
    app.useRapidShareAt(server.port(), kRapidHost, kFileHost);
    std::unique_ptr<QProcess> program = app.start();
    const QString window = desk.waitForWindow(kMainWindow);
    ASSERT_FALSE(window.isEmpty()) << "the window never showed";
    desk.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

    desk.clickAt(window, 300, 70); // the link box: its hint goes
    desk.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), file.link()});
    desk.key(QStringLiteral("Tab"));   // to the add button
    desk.key(QStringLiteral("space")); // adds; the service starts at once
    const QString target = app.downloads() + u'/' + file.name;
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() == file.content.size(); }, 60000))
        << "Tab and Space did not reach the add button";

    // Add (1) -> grid, Start, Stop, the eight list buttons, Browse (13) -> Create sub folder (14).
    for (int i = 0; i < 13; ++i)
        desk.key(QStringLiteral("Tab"));
    desk.key(QStringLiteral("space"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return app.setting(QStringLiteral("CreatSubDir")) == QLatin1String("1"); }, 5000))
        << "the check box was not reached";

    // Shutdown check box (15), then the options button (16).
    desk.key(QStringLiteral("Tab"));
    desk.key(QStringLiteral("Tab"));
    const QString runValue = QStringLiteral("<none>");
    auto autostart = [&] {
        registry::ScopedDatabase db(app.registryFile());
        return CRegister().REGGetSetting(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName(), runValue);
    };
    desk.key(QStringLiteral("space"));
    ASSERT_FALSE(desk.waitForWindow(QStringLiteral("^Options$"), 10000).isEmpty()) << "options not opened by the keyboard";
    desk.key(QStringLiteral("space"));  // ticks "Start with windows", which has the focus
    desk.key(QStringLiteral("Return")); // the default button: Ok
    EXPECT_TRUE(desk.waitForWindowGone(QStringLiteral("^Options$"))) << "Enter did not close the options";
    EXPECT_TRUE(testsupport::waitUntil([&] { return autostart() != runValue; }, 5000)) << "Enter did not apply";

    desk.key(QStringLiteral("space"));
    ASSERT_FALSE(desk.waitForWindow(QStringLiteral("^Options$"), 10000).isEmpty());
    desk.key(QStringLiteral("space")); // unticks; Escape must not apply it
    desk.key(QStringLiteral("Escape"));
    EXPECT_TRUE(desk.waitForWindowGone(QStringLiteral("^Options$"))) << "Escape did not close the options";
    desk.key(QStringLiteral("space"));
    ASSERT_FALSE(desk.waitForWindow(QStringLiteral("^Options$"), 10000).isEmpty());
    desk.key(QStringLiteral("alt+c"));
    EXPECT_TRUE(desk.waitForWindowGone(QStringLiteral("^Options$"))) << "Alt+C did not press \"&Cancel\"";
    EXPECT_NE(autostart(), runValue) << "a cancelled dialog changed the setting";

    // Update (17), Help (18), About (19).
    for (int i = 0; i < 3; ++i)
        desk.key(QStringLiteral("Tab"));
    desk.key(QStringLiteral("space"));
    ASSERT_FALSE(desk.waitForWindow(QStringLiteral("^About$"), 10000).isEmpty()) << "About not opened by the keyboard";
    desk.key(QStringLiteral("Escape"));
    EXPECT_TRUE(desk.waitForWindowGone(QStringLiteral("^About$"))) << "Escape did not close About";
    desk.key(QStringLiteral("space"));
    ASSERT_FALSE(desk.waitForWindow(QStringLiteral("^About$"), 10000).isEmpty());
    desk.key(QStringLiteral("Return"));
    EXPECT_TRUE(desk.waitForWindowGone(QStringLiteral("^About$"))) << "Enter did not close About";

    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
}

// The home folder a user's picture shows.
constexpr char kPlainHome[] = "/home/user";

// Starts the program with its home folder at /home/user, so that the paths it
// shows are what a user sees, without writing to the real /home: the program
// runs in a mount namespace of its own where /home is overlaid by a layer in a
// tmpfs (all of the real /home still readable), and /home/user there is the
// sandbox's home. The namespace and its mounts end with the program.
class PlainHomeStart
{
public:
    // The child's exit code when the namespace can not be made.
    static constexpr int kNoNamespace = 97;

    explicit PlainHomeStart(const AppSandbox& app)
        : m_app(app),
          m_home(QFile::encodeName(app.path(QStringLiteral("home")))),
          m_layer(QFile::encodeName(app.path(QStringLiteral("home-layer"))))
    {
        QDir().mkpath(app.path(QStringLiteral("home-layer")));
    }

    // Whether this machine lets a child make such a namespace (root, with
    // overlay mounts).
    bool works() const
    {
        QProcess probe;
        prepare(probe);
        probe.start(QStringLiteral("/bin/true"), {});
        return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    std::unique_ptr<QProcess> start() const
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = m_app.environment();
        env.insert(QStringLiteral("HOME"), QString::fromLatin1(kPlainHome));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        prepare(*p);
        p->start(QStringLiteral(HAULWISE_APP), {});
        return p;
    }

private:
    void prepare(QProcess& p) const
    {
        // Built here: the child runs between fork and exec, where only system calls are safe.
        const QByteArray upper = m_layer + "/upper";
        const QByteArray work = m_layer + "/work";
        const QByteArray options = "lowerdir=/home,upperdir=" + upper + ",workdir=" + work;
        p.setChildProcessModifier([home = m_home, layer = m_layer, upper, work, options] {
            // Private first: no mount made here reaches the machine's namespace.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", layer.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700,size=1m") != 0
                || ::mkdir(upper.constData(), 0755) != 0 || ::mkdir(work.constData(), 0755) != 0
                || ::mount("overlay", "/home", "overlay", 0, options.constData()) != 0
                || (::mkdir(kPlainHome, 0755) != 0 && errno != EEXIST)
                || ::mount(home.constData(), kPlainHome, nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kNoNamespace);
        });
    }

    const AppSandbox& m_app;
    QByteArray m_home;
    QByteArray m_layer;
};

// The README's picture: the window while two services download, the link
// rows in view. Every run shows the same state: both files come slowly
// enough that the picture is taken while both are under way.
TEST(AppLook, ReadmePictureWhileTwoServicesDownload)
{
    DesktopSession desk;
    QString why;
    if (!desk.start(&why, true))
        GTEST_SKIP() << "no desktop with a tray: " << why.toStdString();
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    Reply slow;
    slow.headers = {{"Content-Type", "application/octet-stream"}};
    slow.generatedBodySize = 12 * 1024 * 1024;
    for (int i = 1; i < 96; ++i)
        slow.splitAt << i * 128 * 1024;
    slow.splitDelayMs = 150;

    RapidShareFile rapid;
    rapid.id = QStringLiteral("1207");
    rapid.name = QStringLiteral("summer_holiday.avi");
    rapid.waitSeconds = 1;
    serveRapidShare(server, rapid);
    server.route(QString::fromLatin1(kFileHost), rapid.filePath(), slow);
    FileFactoryFile factory;
    factory.id = QStringLiteral("88a1");
    factory.name = QStringLiteral("city_tour.mp4");
    factory.waitSeconds = 1;
    serveFileFactory(server, factory);
    server.route(QString::fromLatin1(kFileFactoryFiles), factory.filePath(), slow);

    AppSandbox app;
    app.showOn(desk.display);
    app.useRapidShareAt(server.port(), kRapidHost, kFileHost);
    app.setEnv(QStringLiteral("HAULWISE_HOSTS"),
               QStringLiteral("%1=127.0.0.1:%5,%2=127.0.0.1:%5,%3=127.0.0.1:%5,%4=127.0.0.1:%5")
                   .arg(QLatin1String(kRapidHost), QLatin1String(kFileHost), QLatin1String(kFileFactoryWeb),
                        QLatin1String(kFileFactoryFiles))
                   .arg(server.port()));
    // The picture shows the download folder as a user's; where this machine
    // can not make the namespace, the sandbox's path shows instead, and such
    // a picture never replaces the README's.
    const bool plainHomeExisted = QFileInfo::exists(QString::fromLatin1(kPlainHome));
    const PlainHomeStart plainHome(app);
    const bool plain = plainHome.works();
    const bool update = qEnvironmentVariable("HAULWISE_UPDATE_SCREENSHOT") == QLatin1String("1");
    if (update) {
        EXPECT_TRUE(plain) << "the README picture needs a mount namespace of the program's own (root, overlay mounts),"
                              " to show the download folder under " << kPlainHome;
    }
    std::unique_ptr<QProcess> program = plain ? plainHome.start() : app.start();
    const QString window = desk.waitForWindow(kMainWindow);
    ASSERT_FALSE(window.isEmpty()) << "the window never showed";
    desk.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    desk.clickAt(window, 300, 70);
    desk.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                  rapid.link() + u' ' + factory.link()});
    desk.clickAt(window, 750, 78); // add; both services start

    const QString rapidFile = app.downloads() + u'/' + rapid.name;
    const QString factoryFile = app.downloads() + u'/' + factory.name;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return QFileInfo(rapidFile).size() > 2 * 1024 * 1024 && QFileInfo(factoryFile).size() > 2 * 1024 * 1024; },
        60000))
        << "the two files did not come";

    // Bars are drawn in the accent colour; rows of the grid that hold one.
    auto barRows = [](const QImage& image) {
        int rows = 0;
        bool inRow = false;
        for (int y = 158; y < 420; ++y) {
            bool bar = false;
            for (int x = 12; x < 788 && !bar; ++x)
                bar = (image.pixel(x, y) & 0xffffff) == (qRgb(0xe8, 0x91, 0x3a) & 0xffffff);
            if (bar && !inRow)
                ++rows;
            inRow = bar;
        }
        return rows;
    };
    desk.parkPointer();
    QImage picture = desk.shot(window, shotPath("readme-screenshot.png"));
    if (barRows(picture) < 2) {
        desk.clickAt(window, 646, 134); // Expand/Collapse All: the link rows come into view
        desk.parkPointer();
        picture = desk.shot(window, shotPath("readme-screenshot.png"));
    }
    EXPECT_EQ(barRows(picture), 2) << "two progress bars expected in the picture";
    EXPECT_LT(QFileInfo(rapidFile).size(), slow.generatedBodySize);
    EXPECT_LT(QFileInfo(factoryFile).size(), slow.generatedBodySize);
    if (update && !HasFailure()) {
        const QString readme = QStringLiteral(HAULWISE_SOURCE_DIR) + QStringLiteral("/docs/screenshot.png");
        QFile::remove(readme);
        EXPECT_TRUE(QFile::copy(shotPath("readme-screenshot.png"), readme));
    }
    desk.clickAt(window, 230, 134); // Stop Download: the close is refused while files come
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*program));
    EXPECT_EQ(QFileInfo::exists(QString::fromLatin1(kPlainHome)), plainHomeExisted) << "the real /home was written";
}

} // namespace
} // namespace apptest
