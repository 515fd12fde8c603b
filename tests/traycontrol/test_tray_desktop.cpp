// On a real X screen (Xvfb) with a real tray host (trayer), a program hosting
// the TrayIcon control shows its icon in the tray, and a real click on it
// reaches the program as TrayMouseEvent 514.
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Polls every 100 ms, blocking the thread. It returns false only when the condition is still false
// after ms milliseconds.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Starts Xvfb on a free display and trayer on it, and builds the environment that every child
// process gets. TearDown kills whatever was started.
class Desktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If any needed program is missing, the test body is skipped instead of failing.
        for (const char* tool : {"Xvfb", "trayer", "import", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/test.sh installs xvfb, trayer, "
                             << "imagemagick and xdotool); the desktop tray test cannot run here";
        ASSERT_TRUE(m_dir.isValid());

        // A display number nobody uses.
        for (int n = 90 + int(QCoreApplication::applicationPid() % 100); n < 400; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_display = QStringLiteral(":%1").arg(n);
            m_socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            break;
        }
        // Every number up to 399 being taken is a failure.
        ASSERT_FALSE(m_display.isEmpty());
        m_env = testsupport::childEnvironment();
        m_env.insert("DISPLAY", m_display);
        // xcb makes Qt in the host use the X display set above.
        m_env.insert("QT_QPA_PLATFORM", "xcb");
        m_env.remove("DBUS_SESSION_BUS_ADDRESS"); // the XEmbed tray, not a desktop service

        // With TCP turned off, the server is reached only through the socket file that the wait
        // below looks for.
        start(m_xvfb, "Xvfb", {m_display, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        // The socket appearing is taken as the server being ready.
        if (!waitFor([&] { return QFile::exists(m_socket); }, 15000))
            GTEST_SKIP() << "Xvfb did not start on " << m_display.toStdString();
        // A 32-pixel tray on the top edge, aligned right; the icon position checks in the test
        // rely on this layout.
        start(m_trayer, "trayer",
              {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
               "--transparent", "false", "--SetDockType", "true", "--expand", "true"});
    }

    void TearDown() override
    {
        // Processes are stopped in reverse order of starting, so the host and trayer go before the
        // display they use. Each pointer is reset so TearDown handles only what exists.
        for (auto* p : {&m_host, &m_trayer, &m_xvfb}) {
            if (*p) {
                (*p)->kill();
                (*p)->waitForFinished(5000);
                p->reset();
            }
        }
    }

    void start(std::unique_ptr<QProcess>& p, const QString& program, const QStringList& args)
    {
        p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStandardPaths::findExecutable(program), args);
        ASSERT_TRUE(p->waitForStarted(10000)) << program.toStdString();
    }

    QImage screenshot()
    {
        const QString file = m_dir.filePath("screen.png");
        // Removing the old file means a failed capture gives a null image, not the previous
        // screen.
        QFile::remove(file);
        QProcess import;
        import.setProcessEnvironment(m_env);
        import.start(QStandardPaths::findExecutable("import"), {"-window", "root", file});
        import.waitForFinished(15000);
        // A null image has no pixels, so magenta then returns an empty box.
        return QImage(file);
    }

    // Bounding box of the icon's magenta pixels.
    static QRect magenta(const QImage& image)
    {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Only nearly pure magenta counts, so blended edge pixels stay outside the box.
                if (qRed(p) > 230 && qGreen(p) < 30 && qBlue(p) > 230)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    }

    QTemporaryDir m_dir;
    QString m_display, m_socket;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_xvfb, m_trayer, m_host;
};

} // namespace

TEST_F(Desktop, TheIconShowsInTheTrayAndAClickArrivesAsLeftButtonUp)
{
    QByteArray output;
    // The host is given a registry file inside the temporary directory.
    start(m_host, TRAY_DESKTOP_HOST, {m_dir.filePath("registry.sqlite")});
    // Each call waits up to 100 ms for output, appends whatever arrived and returns everything
    // read so far.
    auto read = [&] {
        m_host->waitForReadyRead(100);
        output += m_host->readAll();
        return output;
    };
    // Waiting also stops if the host exits, so a crash shows its output instead of waiting out 30
    // seconds.
    ASSERT_TRUE(waitFor([&] { return read().contains("icon added") || m_host->state() != QProcess::Running; },
                        30000))
        << output.toStdString();
    if (output.contains("no tray"))
        GTEST_SKIP() << "trayer did not come up on " << m_display.toStdString() << "; no tray to test against";
    ASSERT_TRUE(output.contains("icon added")) << output.toStdString();

    QRect icon;
    // A box of at least 12 by 12 pixels counts as the icon. icon is kept for the click below.
    ASSERT_TRUE(waitFor([&] { icon = magenta(screenshot()); return icon.width() >= 12 && icon.height() >= 12; }, 20000))
        << "no icon pixels in the tray; host said: " << output.toStdString();
    // 40 lies just below the 32-pixel tray, and 320 is half the 640-pixel screen width.
    EXPECT_LT(icon.top(), 40) << "the tray is at the top edge";
    EXPECT_GT(icon.left(), 320) << "the tray is at the right";

    QProcess click;
    click.setProcessEnvironment(m_env);
    // xdotool moves the pointer to the middle of the icon and clicks button 1.
    click.start(QStandardPaths::findExecutable("xdotool"),
                {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "1"});
    ASSERT_TRUE(click.waitForFinished(10000));
    // The button-up event 514 is awaited, and the button-down 513 must have arrived before it.
    EXPECT_TRUE(waitFor([&] { return read().contains("event 514"); }, 15000)) << output.toStdString();
    EXPECT_TRUE(output.contains("event 513")) << output.toStdString();
}
