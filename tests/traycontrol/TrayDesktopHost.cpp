// A small program that hosts the TrayIcon control on a real desktop: it waits
// for the desktop's tray, registers the library in the registry file given as
// its argument, shows a magenta icon for its own window and prints
// "event <n>" for every TrayMouseEvent it hears.
#include "platform/com/ComBase.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EventSink.h"
#include "platform/com/Variant.h"
#include "platform/registry/RegistryStore.h"
#include "platform/shell/NotifyIcon.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/TrayIconIds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSystemTrayIcon>
#include <QThread>

#include <dlfcn.h>

#include <cstdio>

using namespace win32;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <registry file>\n", argv[0]);
        return 2;
    }
    registry::useDatabase(QString::fromLocal8Bit(argv[1]));

    QElapsedTimer waited;
    waited.start();
    // Polls every 100 ms for about 20 s at most, processing events in between so that a tray
    // appearing can be noticed; exit code 3 reports that none appeared.
    while (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (waited.elapsed() > 20000) {
            std::puts("no tray");
            return 3;
        }
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }

    // The library has to be loaded and registered into the registry file chosen above before its
    // ProgID can be looked up.
    void* library = ::dlopen(GLIMTRAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto reg = library ? reinterpret_cast<com::DllRegisterServerFn>(::dlsym(library, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != S_OK) {
        std::puts("cannot register");
        return 4;
    }

    CLSID clsid;
    CLSIDFromProgID(TrayIconIds::ProgId, &clsid);
    com::Ptr<IDispatch> tray;
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, tray.out()) != S_OK) {
        std::puts("cannot create");
        return 5;
    }
    IID events;
    IIDFromString(TrayIconIds::EventsIid, &events);
    // Only a TrayMouseEvent that has at least one argument is printed, with its first argument as
    // a number; stdout is flushed at once so a process reading the output sees each line as it
    // comes.
    auto sink = com::Ptr<com::EventSink>::adopt(com::EventSink::create([](DISPID id, std::vector<com::Variant>& args) {
        if (id == TrayIconIds::Event::TrayMouseEvent && !args.empty()) {
            std::printf("event %d\n", args[0].toInt32());
            std::fflush(stdout);
        }
    }));
    DWORD cookie = 0;
    com::advise(tray.get(), events, sink.get(), &cookie);

    OwnerWindow owner;
    // A 16x16 image filled with magenta becomes the icon; its handle goes in as an int through the
    // IconHandle property before Create is called.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(qRgb(255, 0, 255));
    std::vector<com::Variant> put{int(CreateIconFromImage(image))};
    tray->Invoke(TrayIconIds::Dispid::IconHandle, DISPATCH_PROPERTYPUT, put, nullptr, nullptr);
    // Create gets the owner window's handle as an int, a missing second argument and a text.
    std::vector<com::Variant> create{int(owner.hwnd()), com::Variant::missing(), "Haulwise tray test"};
    if (tray->Invoke(TrayIconIds::Dispid::Create, DISPATCH_METHOD, create, nullptr, nullptr) != S_OK) {
        std::puts("cannot add the icon");
        return 6;
    }
    std::puts("icon added");
    std::fflush(stdout);
    // Runs the event loop so the icon stays shown and events keep being printed.
    return app.exec();
}
