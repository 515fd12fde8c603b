/*
 * Gives buffers that another process's window can fill, either VirtualAllocEx blocks in a process
 * opened for VM access or unnamed page-file mappings. Each allocator has a matching free that
 * skips null handles and addresses.
 */
#include "traycontrol/mSharedMemory.h"

namespace mSharedMemory {

using namespace win32;

void* AllocProcessMemory(DWORD processId, SIZE_T size, HANDLE* process)
{
    if (!process)
        return nullptr;
    // A handle already in *process is reused, so two allocations in the same process need only one
    // OpenProcess.
    if (!*process)
        *process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, 0, processId);
    if (!*process)
        return nullptr;
    return VirtualAllocEx(*process, nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeProcessMemory(HANDLE process, void* address)
{
    if (process && address)
        VirtualFreeEx(process, address, 0, MEM_RELEASE);
}

void* CreateSharedMemory(SIZE_T size, HANDLE* mapping)
{
    if (!mapping)
        return nullptr;
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(size), nullptr);
    if (!*mapping)
        return nullptr;
    void* view = MapViewOfFile(*mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    // When the view fails the mapping is closed and *mapping zeroed, so freeing the returned pair
    // later does nothing extra.
    if (!view) {
        CloseHandle(*mapping);
        *mapping = nullptr;
    }
    return view;
}

void FreeSharedMemory(HANDLE mapping, void* view)
{
    if (view)
        UnmapViewOfFile(view);
    if (mapping)
        CloseHandle(mapping);
}

bool IsWinNT()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

} // namespace mSharedMemory
