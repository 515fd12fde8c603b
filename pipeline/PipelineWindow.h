#pragma once

#include "platform/shell/PowerOff.h"

#include <QString>

#include <optional>

// What the download pipeline needs of the main window. The main window
// implements it; tests fake it. Nothing here reaches a widget directly.
class PipelineWindow
{
public:
    virtual ~PipelineWindow() = default;

    // The download folder: the caption of txtDownloadDir.
    virtual QString txtDownloadDir() const = 0;
    // Check box values, 0 or 1: one sub-folder per service; power off after the downloads.
    virtual int chkCreate() const = 0;
    virtual int chkShutDown() const = 0;

    // Saves the download list before the power-off; false when the save failed,
    // after the window has told the user why. The machine then stays on.
    virtual bool SaveLinkList() = 0;

    // The steps of the shut-down check after the save, called in this order.
    // A forced power-off request; returns at once.
    virtual void ShutdownWindows() { shell::RequestPowerOff(); }
    // Drops the program-wide settings object.
    virtual void ReleaseRegister() {}
    virtual void RemoveTrayIcon() = 0;
    // Unloads the menu form and then the main window, which ends the program.
    // Runs deep inside pipeline calls: the window must not destroy the pipeline
    // before those calls have returned (close through the event loop).
    virtual void UnloadForms() = 0;

    // Shows the captcha dialog modally over the main window (it reads the
    // picture from "CAP.gif" in the program folder) and returns once it has
    // closed: the text confirmed in it, possibly empty, or nothing when it was
    // closed without confirming. The event loop runs meanwhile.
    virtual std::optional<QString> ShowCaptchaDialog() { return std::nullopt; }
};
