#include "platform/forms/DesktopLibrary.h"

#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace forms {
namespace {

// The desktop library is built and installed beside the core: look there
// first, then where the loader looks.
void* openDesktopLibrary()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&makeDesktopApplication), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + HAULWISE_DESKTOP_LIBRARY;
            if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL))
                return handle;
        }
    }
    return ::dlopen(HAULWISE_DESKTOP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
}

} // namespace

std::unique_ptr<QCoreApplication> makeDesktopApplication(int& argc, char** argv)
{
    // Never unloaded: its installed parts stay in use to the end of the process.
    void* library = openDesktopLibrary();
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", HAULWISE_DESKTOP_LIBRARY, ::dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<DesktopApplicationEntry>(::dlsym(library, DesktopApplicationEntryName));
    if (!entry) {
        std::fprintf(stderr, "%s has no %s\n", HAULWISE_DESKTOP_LIBRARY, DesktopApplicationEntryName);
        return nullptr;
    }
    return std::unique_ptr<QCoreApplication>(entry(&argc, argv));
}

} // namespace forms
