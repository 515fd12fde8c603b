// The desktop library's entry point for programs that load it when they need
// it (DesktopLibrary.h).
#include "platform/forms/DesktopLibrary.h"
#include "platform/forms/WidgetMsgBox.h"

#include <QApplication>

extern "C" __attribute__((visibility("default"))) QCoreApplication* haulwise_desktop_application(int* argc,
                                                                                                 char** argv)
{
    auto* app = new QApplication(*argc, argv);
    forms::installWidgetMsgBox();
    return app;
}
