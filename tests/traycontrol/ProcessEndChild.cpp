// A program that uses the window layer briefly and ends; its exit code tells
// whether the process ended cleanly.
//   message <n>   registers a window message, makes n windows, returns
//   tray <file>   makes the TrayIcon control (registered in that registry
//                 file), calls Create with owner 0, then makes a window, returns
#include "platform/com/ComBase.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/registry/RegistryStore.h"
#include "platform/win/WinUser.h"
#include "traycontrol/TrayIconIds.h"

#include <QApplication>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace win32;

namespace {

int message(int windows)
{
    if (RegisterWindowMessageA("HaulwiseProcessEnd") == 0)
        return 3;
    for (int i = 0; i < windows; ++i) {
        if (CreateWindowExA(0, "STATIC", "end", 0, 0, 0, 0, 0, 0, 0, 0, nullptr) == 0)
            return 4;
    }
    return 0;
}

int tray(const char* registryFile)
{
    registry::useDatabase(QString::fromLocal8Bit(registryFile));
    void* library = ::dlopen(GLIMTRAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto reg = library ? reinterpret_cast<com::DllRegisterServerFn>(::dlsym(library, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != S_OK)
        return 5;
    CLSID clsid;
    com::Ptr<IDispatch> control;
    if (CLSIDFromProgID(TrayIconIds::ProgId, &clsid) != S_OK
        || CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.out()) != S_OK)
        return 6;
    // Without an owner window Create raises the control's error for a
    // missing window, after it registered its message: the end is what counts.
    std::vector<com::Variant> args{0};
    const HRESULT hr = control->Invoke(TrayIconIds::Dispid::Create, DISPATCH_METHOD, args, nullptr, nullptr);
    std::printf("create %08x\n", unsigned(hr));
    std::fflush(stdout);
    // The host's own window comes after, as in a program that makes the
    // control before its main window.
    return CreateWindowExA(0, "STATIC", "host", 0, 0, 0, 0, 0, 0, 0, 0, nullptr) != 0 ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "message" && argc == 3)
        return message(std::atoi(argv[2]));
    if (mode == "tray" && argc == 3)
        return tray(argv[2]);
    return 2;
}
