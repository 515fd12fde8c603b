// HaulwiseDownloadManagerHelper: switches the browser integration on and off
// and relays caught links to the main program. It has no window of its own.
#include "helper/ModMain.h"
#include "platform/forms/DesktopLibrary.h"
#include "platform/forms/LoggedMsgBox.h"
#include "platform/forms/MsgBox.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

bool hasScreen()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Only the integration commands show message boxes or the open-file dialog.
bool mayShowWindows(const QString& commandLine)
{
    return commandLine == QLatin1String("install") || commandLine == QLatin1String("updateintegeration")
           || commandLine == QLatin1String("uninstall");
}

// A relay that could not deliver its link says why. Where someone is at the
// screen the desktop library is loaded for that box only, in place of the
// Qt Core application the relay runs as; elsewhere the reason goes to stderr.
class RelayMsgBox final : public forms::MsgBoxBackend
{
public:
    RelayMsgBox(std::unique_ptr<QCoreApplication>& app, int& argc, char** argv, bool screen)
        : m_app(app), m_argc(argc), m_argv(argv), m_screen(screen)
    {
    }

    int show(const QString& prompt, int buttons, const QString& title) override
    {
        if (m_screen) {
            forms::setMsgBoxBackend(nullptr);
            m_app.reset();
            // Installs the real message box as it loads.
            m_app = forms::makeDesktopApplication(m_argc, m_argv);
            if (m_app)
                return forms::MsgBox(prompt, buttons, title);
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
        }
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(prompt));
        return forms::defaultAnswer(buttons);
    }

private:
    std::unique_ptr<QCoreApplication>& m_app;
    int& m_argc;
    char** m_argv;
    bool m_screen;
};

} // namespace

int main(int argc, char** argv)
{
    // The command line is the arguments joined by single blanks, untrimmed.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const QString commandLine = words.join(QLatin1Char(' '));

    // The link relay runs at every caught navigation: it stays a Qt Core
    // program. The desktop library (widgets) is loaded only for a command that
    // may ask the user something, and only when there is someone to ask.
    std::unique_ptr<QCoreApplication> app;
    const bool unattended = forms::installLoggedMsgBoxFromEnvironment();
    if (!unattended && mayShowWindows(commandLine) && hasScreen())
        app = forms::makeDesktopApplication(argc, argv);
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    RelayMsgBox relayBox(app, argc, argv, hasScreen());
    if (!unattended && !mayShowWindows(commandLine))
        forms::setMsgBoxBackend(&relayBox);
    const int rc = ModMain::Main(commandLine);
    // After a hand-off that never opened the settings nothing needs closing:
    // ending here spares tearing down every library the process loaded, a
    // twentieth of the relay's time at every caught navigation.
    if (ModMain::HandedOverDirectly) {
        std::fflush(nullptr);
        ::_exit(rc);
    }
    forms::setMsgBoxBackend(nullptr);
    return rc;
}
