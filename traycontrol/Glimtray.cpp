#include "traycontrol/Glimtray.h"

#include <dlfcn.h>

namespace Glimtray {
std::int32_t InstanceHandle()
{
    static const std::int32_t handle = [] {
        Dl_info info{};
        std::uintptr_t base = 0x400000;
        if (dladdr(reinterpret_cast<const void*>(&InstanceHandle), &info) && info.dli_fbase)
            base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        // Pages of the load address, kept positive and within 31 bits.
        const auto value = std::int32_t((base >> 12) & 0x7FFFFFFF);
        return value ? value : 1;
    }();
    return handle;
}

} // namespace Glimtray
