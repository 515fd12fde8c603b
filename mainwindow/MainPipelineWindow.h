#pragma once

#include "pipeline/PipelineWindow.h"

class frmMain;

// The main window as the download pipeline sees it: the download folder, the
// two check boxes and the steps of the power-off after the downloads.
class MainPipelineWindow : public PipelineWindow
{
public:
    explicit MainPipelineWindow(frmMain& form) : m_form(form) {}

    QString txtDownloadDir() const override;
    int chkCreate() const override;
    int chkShutDown() const override;
    // A failed save is shown with its reason; the machine then stays on.
    bool SaveLinkList() override;
    void RemoveTrayIcon() override;
    void UnloadForms() override;
    // The captcha dialog, modal over the main window.
    std::optional<QString> ShowCaptchaDialog() override;

private:
    frmMain& m_form;
};
