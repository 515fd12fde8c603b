#pragma once

// A private X screen, with a window manager (openbox) and a tray host
// (trayer) on demand, for tests that run the real program as a user meets it;
// the tools that drive and read it (xdotool, xprop, xwininfo, import); and the
// contrast of what it drew, read from the pixels.

#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace desktoptest {

// Lets the event loop (and so any scripted server) run for a while.
inline void pause(int ms)
{
    testsupport::waitUntil([] { return false; }, ms);
}

// WCAG relative luminance and contrast ratio.
inline double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a patch of pixels shows: the colour most of it has (the ground) and
// the pixel that stands out most from it (the text or mark's core).
struct InkOnGround
{
    QColor ground;
    QColor ink;
    double ratio = 1.0;
};
inline InkOnGround inkOnGround(const QImage& image, const QRect& area)
{
    const QRect r = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    InkOnGround out;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            out.ground = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = contrast(out.ground, QColor::fromRgb(it.key()));
        if (c > out.ratio) {
            out.ratio = c;
            out.ink = QColor::fromRgb(it.key());
        }
    }
    return out;
}

inline std::string describe(const InkOnGround& seen)
{
    return QStringLiteral("%1 on %2: %3:1")
        .arg(seen.ink.name(), seen.ground.name())
        .arg(seen.ratio, 0, 'f', 2)
        .toStdString();
}

// A private X server on a display number it picks itself; openbox on it and
// trayer when asked for.
class DesktopSession
{
public:
    // The screen with openbox on it, and trayer when asked for. False with the
    // reason when a tool is missing or a part does not come up.
    bool start(QString* why, bool withTray = false)
    {
        QStringList parts = {QStringLiteral("openbox")};
        if (withTray)
            parts << QStringLiteral("trayer");
        *why = missingTool(parts);
        if (!why->isEmpty())
            return false;
        return startScreen(why) && startWindowManager(why) && (!withTray || startTray(why));
    }

    // The screen alone: no window manager, windows stay where the program puts them.
    bool startScreen(QString* why)
    {
        *why = missingTool({QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("xprop"),
                            QStringLiteral("xwininfo"), QStringLiteral("import")});
        if (!why->isEmpty())
            return false;
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x640x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000)) {
            *why = QStringLiteral("Xvfb cannot run here");
            return false;
        }
        QByteArray number;
        testsupport::waitUntil(
            [&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            20000);
        if (!number.contains('\n')) {
            *why = QStringLiteral("Xvfb did not come up");
            return false;
        }
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    // trayer docked at the screen's top left, as the tray the program's icon goes to.
    bool startTray(QString* why)
    {
        *why = missingTool({QStringLiteral("trayer")});
        if (!why->isEmpty())
            return false;
        if (!startTool(m_tray, QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("left"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                        QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                        QStringLiteral("false")})) {
            *why = QStringLiteral("trayer cannot run here");
            return false;
        }
        if (!testsupport::waitUntil(
                [&] {
                    m_trayWindow = findWindow(QStringLiteral("--class"), QStringLiteral("trayer"));
                    return !m_trayWindow.isEmpty();
                },
                30000)) {
            *why = QStringLiteral("trayer did not come up");
            return false;
        }
        return true;
    }
    // trayer's window, once startTray has seen it.
    QString trayWindow() const { return m_trayWindow; }

    // Empty when every tool is installed, else which one is not.
    static QString missingTool(const QStringList& tools)
    {
        for (const QString& tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/test.sh installs it)").arg(tool);
        }
        return {};
    }

    ~DesktopSession()
    {
        for (QProcess* p : {m_tray.get(), m_wm.get(), &m_server}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
            }
        }
    }

    // Runs a tool on this screen; its standard output, empty on failure.
    QString run(const QString& program, const QStringList& args, int timeoutMs = 30000) const
    {
        QProcess p;
        QProcessEnvironment env = testsupport::childEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& args) const { return run(QStringLiteral("xdotool"), args); }

    // The first window matching (--name or --class, a pattern), by default a
    // visible one only; empty when none.
    QString findWindow(const QString& by, const QString& pattern, bool onlyVisible = true) const
    {
        QStringList args = {QStringLiteral("search")};
        if (onlyVisible)
            args << QStringLiteral("--onlyvisible");
        return xdotool(args << by << pattern).section(u'\n', 0, 0);
    }
    QString waitForWindow(const QString& name, int timeoutMs = 30000) const
    {
        QString id;
        testsupport::waitUntil(
            [&] {
                id = findWindow(QStringLiteral("--name"), name);
                return !id.isEmpty();
            },
            timeoutMs);
        return id;
    }
    bool waitForWindowGone(const QString& name, int timeoutMs = 20000) const
    {
        return testsupport::waitUntil([&] { return findWindow(QStringLiteral("--name"), name).isEmpty(); }, timeoutMs);
    }

    // xwininfo's report on a window: its size, map state and more.
    QString windowInfo(const QString& window) const
    {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    }
    bool viewable(const QString& window) const
    {
        return windowInfo(window).contains(QStringLiteral("Map State: IsViewable"));
    }
    // "Normal", "Iconic" or "Withdrawn" (a window that was never mapped or was hidden).
    QString state(const QString& window) const
    {
        const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_STATE")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out);
        return m.hasMatch() ? m.captured(1) : QStringLiteral("Withdrawn");
    }

    // A window's place and size on the screen (client area).
    QRect geometry(const QString& window) const
    {
        const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        auto value = [&](const char* name) {
            return QRegularExpression(QString::fromLatin1(name) + QStringLiteral("=(-?\\d+)")).match(shell).captured(1).toInt();
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }

    void key(const QString& keys) const
    {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
        pause(250);
    }
    void clickAt(const QString& window, int x, int y, const QString& button = QStringLiteral("1")) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                 QString::number(y), QStringLiteral("click"), button});
        pause(250);
    }
    // Moves the pointer off every window, so that no tooltip or hover covers a picture.
    void parkPointer() const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("1015"), QStringLiteral("632")});
        pause(600);
    }

    // A picture of a window (or "root"), written to file and read back.
    QImage shot(const QString& window, const QString& file) const
    {
        QFile::remove(file);
        run(QStringLiteral("import"), {QStringLiteral("-window"), window, file});
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    QString display;

private:
    bool startWindowManager(QString* why)
    {
        startTool(m_wm, QStringLiteral("openbox"), {QStringLiteral("--config-file"), openboxConfig()});
        // openbox owns the screen once it has set its supporting-window property.
        if (!testsupport::waitUntil(
                [&] { return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).contains(QStringLiteral("window id")); },
                30000)) {
            *why = QStringLiteral("openbox did not come up");
            return false;
        }
        return true;
    }
    // False when the program did not start.
    bool startTool(std::unique_ptr<QProcess>& p, const QString& program, const QStringList& args)
    {
        p = std::make_unique<QProcess>();
        QProcessEnvironment env = testsupport::childEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), m_home.path());
        p->setProcessEnvironment(env);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(program, args);
        return p->waitForStarted(10000);
    }
    // openbox's own defaults, not the user's: new windows take the focus.
    QString openboxConfig()
    {
        const QString file = m_home.path() + QStringLiteral("/rc.xml");
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                    "<focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>"
                    "<desktops><number>1</number></desktops></openbox_config>\n");
        }
        return file;
    }

    QTemporaryDir m_home;
    QProcess m_server;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<QProcess> m_tray;
    QString m_trayWindow;
};

} // namespace desktoptest
