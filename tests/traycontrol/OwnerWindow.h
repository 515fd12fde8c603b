/*
 * Test window whose procedure records each message it receives, apart from creation messages, and
 * answers with a value the test can set. A static map from HWND to object lets the single static
 * proc find the right OwnerWindow; messages for windows not in the map go to DefWindowProcA.
 */
#pragma once

#include "platform/win/WinUser.h"

#include <map>
#include <vector>

// A plain window of this process whose own procedure records what reaches it.
class OwnerWindow
{
public:
    struct Message
    {
        win32::UINT msg;
        win32::WPARAM wParam;
        win32::LPARAM lParam;
    };

    OwnerWindow()
    {
        // The window class is registered on the first construction in the process and not again;
        // the lambda's result is kept only so that it runs once.
        static const bool registered = [] {
            win32::WNDCLASSA cls;
            cls.lpfnWndProc = &OwnerWindow::proc;
            cls.lpszClassName = "TrayTestOwner";
            return win32::RegisterClassA(&cls) != 0;
        }();
        (void)registered;
        m_hwnd = win32::CreateWindowExA(0, "TrayTestOwner", "owner", 0, 0, 0, 100, 100, 0, 0, 0, nullptr);
        // The window enters the map only after CreateWindowExA returns, so messages sent during
        // creation find no entry and go to DefWindowProcA.
        windows()[m_hwnd] = this;
    }
    ~OwnerWindow()
    {
        if (win32::IsWindow(m_hwnd))
            win32::DestroyWindow(m_hwnd);
        // The entry is erased even when the window is already gone, so proc cannot reach this
        // object after it is destroyed.
        windows().erase(m_hwnd);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    win32::HWND hwnd() const { return m_hwnd; }
    // Messages that reached the window's own procedure, of one number.
    std::vector<Message> received(win32::UINT msg) const
    {
        std::vector<Message> out;
        for (const Message& m : m_received)
            if (m.msg == msg)
                out.push_back(m);
        return out;
    }
    void clear() { m_received.clear(); }
    // What the own procedure answers to every message but WM_NCCREATE.
    win32::LRESULT answer = 77;

    static win32::LRESULT proc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
    {
        const auto it = windows().find(hwnd);
        // Creation messages always get the default answer, so window creation does not depend on
        // what answer holds.
        if (it == windows().end() || msg == win32::WM_NCCREATE || msg == win32::WM_CREATE)
            return win32::DefWindowProcA(hwnd, msg, wParam, lParam);
        it->second->m_received.push_back(Message{msg, wParam, lParam});
        return it->second->answer;
    }

private:
    static std::map<win32::HWND, OwnerWindow*>& windows()
    {
        static std::map<win32::HWND, OwnerWindow*> w;
        return w;
    }

    win32::HWND m_hwnd = 0;
    std::vector<Message> m_received;
};
