#pragma once

#include "platform/shell/ShellExecute.h"
#include "platform/shell/SystemInfo.h"

#include <cstddef>
#include <cstdint>

// The desktop shell (taskbar, notification area) stands in as a process of its
// own: it has a process id that is not ours and an address space of its own,
// reached only through the calls below, as a program reaches another process.
// Addresses in the shell process are 32-bit numbers; the 9x shared mappings are
// real memory of this process mapped below 4 GiB, so that their addresses also
// fit the 32-bit fields of the records the shell reads.
namespace win32 {

using SIZE_T = std::size_t;

constexpr DWORD PROCESS_VM_OPERATION = 0x0008;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_VM_WRITE = 0x0020;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t(0));

// Only the shell's process can be opened; null for any other id.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Reserves and commits size bytes (zeroed) in the process; the address is chosen
// by the shell (a non-null wish is refused). Needs PROCESS_VM_OPERATION.
void* VirtualAllocEx(HANDLE process, void* address, SIZE_T size, DWORD allocationType,
                     DWORD protect);
// MEM_RELEASE with size 0 of a block's start address frees the whole block.
BOOL VirtualFreeEx(HANDLE process, void* address, SIZE_T size, DWORD freeType);
// The whole range must lie inside one block; otherwise nothing is copied.
BOOL ReadProcessMemory(HANDLE process, const void* baseAddress, void* buffer, SIZE_T size,
                       SIZE_T* bytesRead);
BOOL WriteProcessMemory(HANDLE process, void* baseAddress, const void* buffer, SIZE_T size,
                        SIZE_T* bytesWritten);

// Unnamed mappings backed by the paging file only (file INVALID_HANDLE_VALUE).
HANDLE CreateFileMappingA(HANDLE file, const void* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name);
// A view of the whole mapping (offset 0, size 0 or the mapping's size).
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                    SIZE_T bytes);
BOOL UnmapViewOfFile(const void* baseAddress);

} // namespace win32

namespace shell {

// The shell's process id; never the id of a real process.
win32::DWORD ShellProcessId();

// The shell's own access to its memory, for its windows' procedures. A range
// that is not inside one block fails; a write that runs past the end of its
// block writes what fits and is counted as an overrun.
bool readShellMemory(std::uint32_t address, void* buffer, std::size_t size);
bool writeShellMemory(std::uint32_t address, const void* buffer, std::size_t size);
// The room left in the block from address on; 0 outside any block.
std::size_t shellMemoryRoom(std::uint32_t address);

// The room left in a live 9x shared view from address on; 0 outside any view.
std::size_t sharedViewRoom(const void* address);
// Counts a write the shell refused because it would have run past a buffer.
void countSharedOverrun();

// The most bytes other programs may hold in the shell's memory and in shared
// mappings at once (VirtualAllocEx, CreateFileMappingA); 0, the default, sets
// no limit. Answers the previous limit.
std::size_t setShellMemoryQuota(std::size_t bytes);

// What the shell process holds for other programs right now.
struct ShellProcessCounts
{
    int blocks = 0;         // VirtualAllocEx blocks not freed
    int processHandles = 0; // OpenProcess handles not closed
    int mappings = 0;       // CreateFileMappingA handles not closed
    int views = 0;          // MapViewOfFile views not unmapped
    int overruns = 0;       // writes that would have run past a buffer, ever
};
ShellProcessCounts shellProcessCounts();

// CloseHandle of a handle made here; false for any other handle.
bool closeShellHandle(win32::HANDLE handle);

} // namespace shell
