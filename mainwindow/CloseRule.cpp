#include "mainwindow/CloseRule.h"

#include "common/AppTexts.h"
#include "mainwindow/MenuHost.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/modHook.h"
#include "pipeline/DownloadPipeline.h"
#include "platform/forms/Form.h"
#include "platform/forms/MsgBox.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>

namespace CloseRule {

void cmdClose_Click(frmMain& form)
{
    if (form.IsAnyDownloading()) {
        forms::MsgBox(QStringLiteral("There is one download or more currently running, Please Stop downloading first."),
                      forms::vbExclamation, AppTexts::Title);
        return;
    }
    QString reason;
    if (!form.SaveLinkList(&reason)) {
        forms::MsgBox(QStringLiteral("The download list could not be saved.\r\n\r\n") + reason
                          + QStringLiteral("\r\n\r\nThe program stays open, so that no link is lost. Close it again"
                                           " once the list can be saved."),
                      forms::vbExclamation, AppTexts::Title);
        return;
    }
    modHook::HookWindow(frmMain::hWnd(&form), false);
    form.RemoveTrayIcon();
    if (MenuHost* menus = form.menuHost())
        menus->Unload();
    form.Unload();
}

namespace {

// Stops every service and unloads every form; saves the list first when asked.
void endProgram(frmMain& form, bool save)
{
    // MediaFire too, though Stop All passes it by: nothing may go on writing
    // once the list is saved.
    for (int code = 1; code <= SiteCount; ++code)
        form.Pipeline().StopDownloads(code);
    // A start-up that refused to run never set a list up.
    if (save && !form.EndRequested) {
        QString reason;
        if (!form.SaveLinkList(&reason))
            qWarning().noquote() << "The download list could not be saved:" << reason;
    }
    modHook::HookWindow(frmMain::hWnd(&form), false);
    form.RemoveTrayIcon();
    if (MenuHost* menus = form.menuHost())
        menus->Unload();
    // A dialog left open is a loaded form too: the program ends only when
    // none is left, and its modal wait would go on.
    QList<QPointer<forms::Form>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* other = qobject_cast<forms::Form*>(w); other && other != &form && other->IsLoaded())
            dialogs << other;
    }
    for (const QPointer<forms::Form>& dialog : dialogs) {
        if (dialog)
            dialog->Unload();
    }
    form.Unload();
}

} // namespace

void TerminationRequest(frmMain& form)
{
    endProgram(form, true);
}

void EndHandedOver(frmMain& form)
{
    endProgram(form, false);
}

} // namespace CloseRule
