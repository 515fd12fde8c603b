#pragma once

#include "platform/win/WinUser.h"

#include <mutex>

// Inside the window layer: hands out window handles unique among all
// processes of the user. Handles come in blocks of BlockSize claimed by one
// process at a time.
namespace win {

class HandleSpace
{
public:
    static constexpr win32::HWND BlockSize = 4096;
    static constexpr win32::HWND FirstBlock = 16; // handles start at 65536

    static HandleSpace& instance();

    win32::HWND allocate();

private:
    void claimBlock();

    std::mutex m_mutex;
    win32::HWND m_next = 0;
    win32::HWND m_end = 0;
};

} // namespace win
