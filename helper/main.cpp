// HaulwiseDownloadManagerHelper: switches the browser integration on and off
// and relays caught links to the main program. It has no window of its own.
#include "helper/ModMain.h"
#include "platform/forms/WidgetMsgBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace {

bool hasScreen()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is the arguments joined by single blanks, untrimmed.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const QString commandLine = words.join(QLatin1Char(' '));

    // Message boxes and the open-file dialog need a screen; a relay does not.
    std::unique_ptr<QCoreApplication> app;
    if (hasScreen()) {
        app = std::make_unique<QApplication>(argc, argv);
        forms::installWidgetMsgBox();
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    return ModMain::Main(commandLine);
}
