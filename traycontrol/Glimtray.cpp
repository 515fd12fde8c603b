#include "traycontrol/Glimtray.h"

#include <dlfcn.h>

#include <atomic>

namespace Glimtray {
namespace {
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};
} // namespace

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

void objectMade()
{
    ++g_objects;
}

void objectGone()
{
    --g_objects;
}

void lockServer(bool lock)
{
    g_locks += lock ? 1 : -1;
}

bool canUnload()
{
    return g_objects.load() == 0 && g_locks.load() == 0;
}

} // namespace Glimtray
