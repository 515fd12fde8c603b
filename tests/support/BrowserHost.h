#pragma once

#include "platform/com/ComBase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Plays the browser for the browser catcher: loads every class listed under
// the Browser Helper Objects key as a browser does, hands each window's helper
// objects a site whose web browser raises BeforeNavigate2 for a page and each
// of its frames, and detaches them when the window closes.
class BrowserHost
{
public:
    BrowserHost();
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // Opens a window: creates and attaches its helper objects. Answers the window's number.
    int openWindow();
    // Navigates the window to a page with the given frames; true when any
    // helper object cancelled a navigation.
    bool navigate(int window, const QString& page, const QStringList& frames = {});
    // Detaches and releases the window's helper objects.
    void closeWindow(int window);

    // Per window: helper objects created, and SetSite answers that failed.
    int helperCount(int window) const;
    int failedAttachments(int window) const;

private:
    struct Window;
    QList<std::shared_ptr<Window>> m_windows;
};
