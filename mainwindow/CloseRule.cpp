#include "mainwindow/CloseRule.h"

#include "common/AppTexts.h"
#include "mainwindow/MenuHost.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/modHook.h"
#include "platform/forms/MsgBox.h"

namespace CloseRule {

void cmdClose_Click(frmMain& form)
{
    if (form.IsAnyDownloading()) {
        forms::MsgBox(QStringLiteral("There is one download or more currently running, Please Stop downloading first."),
                      forms::vbExclamation, AppTexts::Title);
        return;
    }
    if (form.ListLoaded) {
        QString reason;
        if (!form.SaveLinkList(&reason)) {
            const int answer = forms::MsgBox(QStringLiteral("The download list could not be saved.\r\n\r\n") + reason
                                                 + QStringLiteral("\r\n\r\nClose anyway and lose the changes?"),
                                             forms::vbYesNo | forms::vbQuestion, AppTexts::Title);
            if (answer != forms::vbYes)
                return;
        }
    }
    modHook::HookWindow(frmMain::hWnd(&form), false);
    form.RemoveTrayIcon();
    if (MenuHost* menus = form.menuHost())
        menus->Unload();
    form.Unload();
}

} // namespace CloseRule
