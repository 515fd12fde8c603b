#pragma once

#include "downloadlist/DownloadList.h"

#include <QString>

class DownloadAsynch;
namespace forms {
class Timer;
}

// One service's run-time state. The pipeline owns the timer and the control;
// the rows belong to the download list.
struct SiteSlot
{
    // The service's rows, standing on its working row. Every start takes a
    // fresh one, so code that waited must read it again, never keep a copy.
    LinkCursor rsSite;
    bool StopRequested = false;
    // The countdown timer (tmrRapidShare, ...); none for Youtube.
    forms::Timer* countdown = nullptr;
    DownloadAsynch* Downloader = nullptr;

    // RapidShare, 4Shared, FileFactory: whether the countdown's end hands the row
    // to its transfer (set) or runs the page step again (clear).
    bool LinkReady = false;
    // HotFile.
    int HotFileStep = 0;
    QString HotFileFormData;
    // MegaUpload.
    int MegaUploadTries = 0;
    QString MegaUploadURL;
};
