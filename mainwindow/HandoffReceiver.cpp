#include "mainwindow/HandoffReceiver.h"

#include "common/LinkHandoff.h"
#include "mainwindow/SystemTray.h"
#include "mainwindow/frmMain.h"
#include "platform/win/WidgetWindow.h"
#include "platform/win/WinUser.h"

#include <QMetaObject>
#include <QWindow>

namespace HandoffReceiver {
namespace {

constexpr char kPreviousProc[] = "HaulwiseLinkBoxShowProc";

win32::LRESULT linkBoxProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    const auto previous = reinterpret_cast<win32::WNDPROC>(win32::GetPropA(hwnd, kPreviousProc));
    if (msg == win32::RegisterWindowMessageA(LinkHandoff::ShowRunningCopyMessage)) {
        frmMain* form = frmMain::Instance();
        return form && form->IsLoaded() && ShowRunningCopy(*form) ? 1 : 0;
    }
    return win32::CallWindowProcA(previous, hwnd, msg, wParam, lParam);
}

} // namespace

bool IsPrefixed(const QString& text)
{
    return text.size() >= PrefixLength && text.left(PrefixLength).toUpper() == LinkHandoff::Prefix;
}

QString LinkText(const QString& text)
{
    return IsPrefixed(text) ? text.mid(PrefixLength) : text;
}

void txtCapture_Change(frmMain& form)
{
    const QString text = form.txtCapture->Text();
    if (text.isEmpty())
        return;
    if (!(IsPrefixed(text) && form.DoNothing))
        form.ParseLinks(LinkText(text), false, true);
    form.txtCapture->setText(QString());
    // Started once the sender has its answer: the services' page fetches wait
    // in nested loops, and the sender waits only a bounded time, so it would
    // take a link already in the list for one that was lost.
    if (form.StartAfterCatch)
        QMetaObject::invokeMethod(
            &form,
            [&form] {
                if (form.IsLoaded())
                    form.StartAllDownloads();
            },
            Qt::QueuedConnection);
}

void Listen(frmMain& form)
{
    const win32::HWND box = win::widgetWindow(form.txtCapture);
    if (!box || win32::GetPropA(box, kPreviousProc))
        return;
    const win32::LONG_PTR previous =
        win32::SetWindowLongPtrA(box, win32::GWLP_WNDPROC, reinterpret_cast<win32::LONG_PTR>(&linkBoxProc));
    win32::SetPropA(box, kPreviousProc, reinterpret_cast<win32::HANDLE>(previous));
}

bool ShowRunningCopy(frmMain& form)
{
    // With a tray the user finds the window there, as the message says.
    if (form.SystemTray->ShownInTray())
        return false;
    // A window the toolkit takes for shown and normal while the window manager
    // keeps it out of sight would ignore showNormal: it is mapped afresh.
    if (form.isVisible() && !form.isMinimized() && form.windowHandle() && !form.windowHandle()->isExposed())
        form.hide();
    form.showNormal();
    form.raise();
    form.activateWindow();
    return true;
}

} // namespace HandoffReceiver
