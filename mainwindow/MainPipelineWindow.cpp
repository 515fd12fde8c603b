/*
 * Answers the download pipeline from the main window: the folder box and two check boxes are read
 * as they stand, and the power-off steps are passed on to the form. Only SaveLinkList adds logic,
 * turning a failed save into a warning box.
 */
#include "mainwindow/MainPipelineWindow.h"

#include "common/AppTexts.h"
#include "mainwindow/frmCaptcha.h"
#include "mainwindow/frmMain.h"
#include "platform/forms/MsgBox.h"

QString MainPipelineWindow::txtDownloadDir() const
{
    return m_form.txtDownloadDir->text();
}

int MainPipelineWindow::chkCreate() const
{
    return m_form.chkCreate->Value();
}

int MainPipelineWindow::chkShutDown() const
{
    return m_form.chkShutDown->Value();
}

bool MainPipelineWindow::SaveLinkList()
{
    QString reason;
    if (m_form.SaveLinkList(&reason))
        return true;
    // The reason frmMain::SaveLinkList gave follows a blank line; the false returned tells the
    // pipeline the save failed.
    forms::MsgBox(QStringLiteral("The download list could not be saved, so the computer is not shut down.\r\n\r\n")
                      + reason,
                  forms::vbExclamation, AppTexts::Title);
    return false;
}

void MainPipelineWindow::RemoveTrayIcon()
{
    m_form.RemoveTrayIcon();
}

void MainPipelineWindow::UnloadForms()
{
    m_form.UnloadForms();
}

std::optional<QString> MainPipelineWindow::ShowCaptchaDialog()
{
    return frmCaptcha::Ask(&m_form);
}
