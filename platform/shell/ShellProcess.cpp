/*
 * Keeps a simulated second process behind Win32-style calls: a 32-bit address space of byte
 * blocks, a handle table and a set of real shared views, all in one State under one mutex.
 * OpenProcess issues process handles whose stored rights gate the calls that place, free, read and
 * write blocks by start address. CreateFileMappingA only records a size in a handle, and
 * MapViewOfFile turns that size into real memory below 4 GiB, tracked until UnmapViewOfFile. The
 * quota covers block bytes and open mapping sizes together.
 */
#include "platform/shell/ShellProcess.h"

#include <sys/mman.h>

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace shell {
namespace {

// Above the kernel's largest pid (2^22), so no real process shares it.
constexpr win32::DWORD kShellPid = 0x40000001;
// Blocks are placed from kFirstAddress up, and a block's page-rounded span must end at or before
// kLastAddress.
constexpr std::uint32_t kFirstAddress = 0x00A10000;
constexpr std::uint32_t kLastAddress = 0x7FFE0000;
constexpr std::uint32_t kPage = 0x1000;
// Handle values start here and only count up, so a closed handle's value is not handed out again.
constexpr std::uintptr_t kFirstHandle = 0x7E000000;

// One open handle: access holds the OpenProcess rights (0 for mappings), and size holds the
// mapping's byte count (0 for processes).
struct HandleEntry
{
    enum class Kind { Process, Mapping } kind;
    win32::DWORD access = 0;
    std::size_t size = 0; // mappings
};

struct View
{
    std::size_t size = 0;
};

struct State
{
    std::mutex mutex;
    // Each vector is exactly the requested size; the page rounding in place only spaces start
    // addresses.
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks; // by start address
    std::uint32_t nextAddress = kFirstAddress;
    std::unordered_map<std::uintptr_t, HandleEntry> handles;
    std::uintptr_t nextHandle = kFirstHandle;
    std::map<std::uintptr_t, View> views;
    int overruns = 0;
    std::size_t quota = 0;

    // Rescans everything on each call. Process entries add 0 and views add nothing, so a mapping
    // counts through its handle until closeShellHandle.
    std::size_t allocated() const
    {
        std::size_t total = 0;
        for (const auto& [at, block] : blocks)
            total += block.size();
        for (const auto& [id, entry] : handles)
            total += entry.size;
        return total;
    }

    // The block holding address, or end().
    std::map<std::uint32_t, std::vector<std::uint8_t>>::iterator blockAt(std::uint32_t address)
    {
        // The first block starting after address is found, and only the block before it can hold
        // address. With a 0x20-byte block at 0x00A10000, address 0x00A10010 is at offset 0x10,
        // inside the block. Address 0x00A10030 is at offset 0x30, past the block, so the answer is
        // end().
        auto it = blocks.upper_bound(address);
        if (it == blocks.begin())
            return blocks.end();
        --it;
        if (address - it->first >= it->second.size())
            return blocks.end();
        return it;
    }

    // True when [start, start + size) overlaps no block; only the first block at or after start
    // and the block before it can overlap.
    bool isFree(std::uint32_t start, std::uint32_t size)
    {
        auto it = blocks.lower_bound(start);
        if (it != blocks.end() && it->first < start + size)
            return false;
        if (it != blocks.begin()) {
            --it;
            const std::uint64_t end = std::uint64_t(it->first) + it->second.size();
            if (end > start)
                return false;
        }
        return true;
    }

    // Page-aligned room for size bytes; 0 when the address space is full.
    std::uint32_t place(std::uint32_t size)
    {
        // Rounds up to whole pages: 1 gives 0x1000, 0x1000 stays, and 0x1001 gives 0x2000.
        const std::uint32_t span = (size + kPage - 1) / kPage * kPage;
        // The first pass searches from the cursor to kLastAddress. The second starts over at
        // kFirstAddress, so room freed behind the cursor is found again.
        for (int pass = 0; pass < 2; ++pass) {
            while (std::uint64_t(nextAddress) + span <= kLastAddress) {
                const std::uint32_t at = nextAddress;
                nextAddress += span;
                if (isFree(at, span))
                    return at;
            }
            nextAddress = kFirstAddress;
        }
        return 0;
    }

    HandleEntry* handle(win32::HANDLE h)
    {
        const auto it = handles.find(reinterpret_cast<std::uintptr_t>(h));
        return it == handles.end() ? nullptr : &it->second;
    }

    win32::HANDLE addHandle(const HandleEntry& entry)
    {
        const std::uintptr_t id = nextHandle++;
        handles.emplace(id, entry);
        return reinterpret_cast<win32::HANDLE>(id);
    }

    // Every bit of needed must be among the OpenProcess rights; a mapping or unknown handle fails.
    bool processAccess(win32::HANDLE h, win32::DWORD needed)
    {
        const HandleEntry* e = handle(h);
        return e && e->kind == HandleEntry::Kind::Process && (e->access & needed) == needed;
    }
};

State& state()
{
    static State s;
    return s;
}

std::uint32_t addressOf(const void* p)
{
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return v > 0xFFFFFFFFu ? 0 : std::uint32_t(v);
}

// Memory below 4 GiB, so that view addresses fit 32-bit record fields.
void* mapLow(std::size_t size)
{
#ifdef MAP_32BIT
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p != MAP_FAILED)
        return p;
#endif
    // Otherwise fixed hints 16 MiB apart are probed, and MAP_FIXED_NOREPLACE fails rather than
    // replacing a mapping already there. The hint is static, so a later call resumes where the
    // last one stopped.
    static std::uintptr_t hint = 0x30000000;
    for (int tries = 0; tries < 64; ++tries, hint += 0x01000000) {
        void* p = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED)
            continue;
        // The kernel may place the mapping away from the hint; one ending above 4 GiB is given
        // back and the next hint tried.
        if (reinterpret_cast<std::uintptr_t>(p) + size <= 0xFFFFFFFFu)
            return p;
        munmap(p, size);
    }
    return nullptr;
}

} // namespace

win32::DWORD ShellProcessId()
{
    return kShellPid;
}

// Fails unless the whole range lies in one block. A 0x100-byte block at 0x00A10000 has 0x10 bytes
// of room at 0x00A100F0, so a 0x20-byte read there copies nothing.
bool readShellMemory(std::uint32_t address, void* buffer, std::size_t size)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    const auto it = s.blockAt(address);
    if (it == s.blocks.end() || size > it->second.size() - (address - it->first))
        return false;
    std::memcpy(buffer, it->second.data() + (address - it->first), size);
    return true;
}

// Uses the same lookup, but a write longer than its room is clipped: 0x20 bytes at 0x00A100F0 in
// that block write 0x10, count one overrun and still return true.
bool writeShellMemory(std::uint32_t address, const void* buffer, std::size_t size)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    const auto it = s.blockAt(address);
    if (it == s.blocks.end())
        return false;
    const std::size_t room = it->second.size() - (address - it->first);
    if (size > room) {
        ++s.overruns;
        size = room;
    }
    std::memcpy(it->second.data() + (address - it->first), buffer, size);
    return true;
}

std::size_t shellMemoryRoom(std::uint32_t address)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    const auto it = s.blockAt(address);
    return it == s.blocks.end() ? 0 : it->second.size() - (address - it->first);
}

std::size_t sharedViewRoom(const void* address)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    auto it = s.views.upper_bound(a);
    if (it == s.views.begin())
        return 0;
    --it;
    return a - it->first < it->second.size ? it->second.size - (a - it->first) : 0;
}

void countSharedOverrun()
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    ++s.overruns;
}

// Only later VirtualAllocEx and CreateFileMappingA calls are checked; memory already held above a
// lowered quota stays.
std::size_t setShellMemoryQuota(std::size_t bytes)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    return std::exchange(s.quota, bytes);
}

ShellProcessCounts shellProcessCounts()
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    ShellProcessCounts c;
    c.blocks = int(s.blocks.size());
    for (const auto& [id, e] : s.handles)
        ++(e.kind == HandleEntry::Kind::Process ? c.processHandles : c.mappings);
    c.views = int(s.views.size());
    c.overruns = s.overruns;
    return c;
}

// Blocks and views outlive the handles they came through: closing a process handle frees no block,
// and closing a mapping unmaps no view.
bool closeShellHandle(win32::HANDLE handle)
{
    State& s = state();
    std::lock_guard guard(s.mutex);
    return s.handles.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0;
}

} // namespace shell

namespace win32 {

using shell::HandleEntry;
using shell::state;

// Each call adds a new handle, counted until closed; the inherit flag is ignored and the rights
// are stored as given.
HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    if (processId != shell::kShellPid)
        return nullptr;
    auto& s = state();
    std::lock_guard guard(s.mutex);
    return s.addHandle(HandleEntry{HandleEntry::Kind::Process, desiredAccess, 0});
}

void* VirtualAllocEx(HANDLE process, void* address, SIZE_T size, DWORD allocationType, DWORD protect)
{
    auto& s = state();
    std::lock_guard guard(s.mutex);
    // Refused: no PROCESS_VM_OPERATION, any address wish, size 0 or above 16 MiB, no MEM_COMMIT,
    // or any protection but PAGE_READWRITE.
    if (!s.processAccess(process, PROCESS_VM_OPERATION) || address || size == 0
        || size > 0x01000000 || !(allocationType & MEM_COMMIT) || protect != PAGE_READWRITE)
        return nullptr;
    // The quota compares exact sizes, not page spans: with quota 0x10000 and 0xF000 held, a 0x2000
    // request makes 0x11000 and fails.
    if (s.quota && s.allocated() + size > s.quota)
        return nullptr;
    const std::uint32_t at = s.place(std::uint32_t(size));
    if (!at)
        return nullptr;
    s.blocks.emplace(at, std::vector<std::uint8_t>(size, 0));
    return reinterpret_cast<void*>(std::uintptr_t(at));
}

BOOL VirtualFreeEx(HANDLE process, void* address, SIZE_T size, DWORD freeType)
{
    auto& s = state();
    std::lock_guard guard(s.mutex);
    if (!s.processAccess(process, PROCESS_VM_OPERATION) || freeType != MEM_RELEASE || size != 0)
        return 0;
    // Erasing by key frees only at a block's exact start; an address inside a block fails.
    return s.blocks.erase(shell::addressOf(address)) > 0 ? 1 : 0;
}

BOOL ReadProcessMemory(HANDLE process, const void* baseAddress, void* buffer, SIZE_T size,
                       SIZE_T* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    {
        // The check gets its own scope because readShellMemory locks the same non-recursive mutex;
        // holding it across that call would deadlock.
        auto& s = state();
        std::lock_guard guard(s.mutex);
        if (!s.processAccess(process, PROCESS_VM_READ))
            return 0;
    }
    if (!buffer || !shell::readShellMemory(shell::addressOf(baseAddress), buffer, size))
        return 0;
    if (bytesRead)
        *bytesRead = size;
    return 1;
}

BOOL WriteProcessMemory(HANDLE process, void* baseAddress, const void* buffer, SIZE_T size,
                        SIZE_T* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    {
        auto& s = state();
        std::lock_guard guard(s.mutex);
        if (!s.processAccess(process, PROCESS_VM_WRITE | PROCESS_VM_OPERATION))
            return 0;
    }
    const std::uint32_t at = shell::addressOf(baseAddress);
    // A write that would not fit is refused whole, as the kernel would fault it.
    if (!buffer || shell::shellMemoryRoom(at) < size || !shell::writeShellMemory(at, buffer, size))
        return 0;
    if (bytesWritten)
        *bytesWritten = size;
    return 1;
}

HANDLE CreateFileMappingA(HANDLE file, const void*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name)
{
    // Refused: a real file, any protection but PAGE_READWRITE, a high size word, size 0 or above
    // 16 MiB, or a nonempty name; a null or empty name counts as unnamed.
    if (file != INVALID_HANDLE_VALUE || protect != PAGE_READWRITE || maximumSizeHigh != 0
        || maximumSizeLow == 0 || maximumSizeLow > 0x01000000 || (name && *name))
        return nullptr;
    auto& s = state();
    std::lock_guard guard(s.mutex);
    if (s.quota && s.allocated() + maximumSizeLow > s.quota)
        return nullptr;
    return s.addHandle(HandleEntry{HandleEntry::Kind::Mapping, 0, maximumSizeLow});
}

void* MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto& s = state();
    std::lock_guard guard(s.mutex);
    const HandleEntry* e = s.handle(mapping);
    if (!e || e->kind != HandleEntry::Kind::Mapping || offsetHigh || offsetLow
        || (bytes && bytes != e->size))
        return nullptr;
    // Each call maps new zero-filled anonymous memory of the mapping's full size.
    void* p = shell::mapLow(e->size);
    if (!p)
        return nullptr;
    s.views.emplace(reinterpret_cast<std::uintptr_t>(p), shell::View{e->size});
    return p;
}

BOOL UnmapViewOfFile(const void* baseAddress)
{
    auto& s = state();
    std::lock_guard guard(s.mutex);
    const auto it = s.views.find(reinterpret_cast<std::uintptr_t>(baseAddress));
    if (it == s.views.end())
        return 0;
    munmap(const_cast<void*>(baseAddress), it->second.size);
    s.views.erase(it);
    return 1;
}

} // namespace win32
