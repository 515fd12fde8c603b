#pragma once

#include "platform/shell/ShellProcess.h"

// Buffers in another process: memory allocated in it on NT systems, shared
// mappings on 9x systems.
namespace mSharedMemory {

// Opens the process unless *process already holds its handle, and reserves
// and commits size read-write bytes in it; their address, or 0.
void* AllocProcessMemory(win32::DWORD processId, win32::SIZE_T size, win32::HANDLE* process);
// Releases the whole block; the caller closes the process handle once.
void FreeProcessMemory(win32::HANDLE process, void* address);
// A view of a new unnamed read-write mapping of size bytes; 0 on failure.
void* CreateSharedMemory(win32::SIZE_T size, win32::HANDLE* mapping);
void FreeSharedMemory(win32::HANDLE mapping, void* view);
bool IsWinNT();

} // namespace mSharedMemory
