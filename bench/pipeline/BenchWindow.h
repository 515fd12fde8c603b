#pragma once

#include "pipeline/PipelineWindow.h"

#include <QString>

#include <optional>

// The main window as the pipeline benchmarks need it: a download folder, a
// captcha typed at once, and nothing else.
class BenchWindow : public PipelineWindow
{
public:
    QString folder;
    QString txtDownloadDir() const override { return folder; }
    int chkCreate() const override { return 1; }
    int chkShutDown() const override { return 0; }
    bool SaveLinkList() override { return true; }
    void ShutdownWindows() override {}
    void RemoveTrayIcon() override {}
    void UnloadForms() override {}
    std::optional<QString> ShowCaptchaDialog() override { return QStringLiteral("k3y5"); }
};
