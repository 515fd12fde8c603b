#pragma once

#include "platform/win/WinUser.h"

#include <mutex>
#include <set>

// Inside the window layer: hands out window handles unique among all
// processes of the user. Handles come in blocks of BlockSize; a process claims
// a block under a lock in the windows folder and marks it with a link
// "blocks/<n>" naming its process id, which also tells others whom to ask
// about a handle. Blocks of processes that no longer listen are taken again.
// Without a runtime folder handles are unique in this process only.
namespace win {

class HandleSpace
{
public:
    static constexpr win32::HWND BlockSize = 4096;
    static constexpr win32::HWND FirstBlock = 16; // handles start at 65536
    static constexpr win32::HWND LastBlock = 0x7FFFFFFF / BlockSize - 1;

    static HandleSpace& instance();

    win32::HWND allocate();
    // The process that claimed the handle's block, 0 when none did.
    win32::DWORD ownerOf(win32::HWND hwnd);
    // Gives this process's blocks back (at exit, from RemoteWindows::shutdown).
    void releaseBlocks();

private:
    void claimBlock();
    bool claimShared();

    std::mutex m_mutex;
    win32::HWND m_next = 0;
    win32::HWND m_end = 0;
    win32::HWND m_localBlock = FirstBlock;
    std::set<win32::HWND> m_blocks;
};

} // namespace win
