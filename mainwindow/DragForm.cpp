#include "mainwindow/DragForm.h"

#include "platform/win/WinUser.h"

namespace modMain {

void DragForm(qint32 hWnd)
{
    win32::ReleaseCapture();
    win32::SendMessageA(hWnd, win32::WM_NCLBUTTONDOWN, win32::HTCAPTION, 0);
}

} // namespace modMain
