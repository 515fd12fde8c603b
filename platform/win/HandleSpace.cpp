#include "platform/win/HandleSpace.h"

namespace win {

HandleSpace& HandleSpace::instance()
{
    static HandleSpace space;
    return space;
}

win32::HWND HandleSpace::allocate()
{
    std::lock_guard lock(m_mutex);
    if (m_next == m_end)
        claimBlock();
    return m_next++;
}

void HandleSpace::claimBlock()
{
    static win32::HWND block = FirstBlock;
    m_next = block * BlockSize;
    m_end = m_next + BlockSize;
    ++block;
}

} // namespace win
