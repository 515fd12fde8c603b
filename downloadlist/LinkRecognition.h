#pragma once

#include <QString>

// Finds the links of the supported services in a free text (a pasted page, a
// command line, a link caught in the browser) and files each new one in the
// list. The main window owns one and forwards its ParseLinks to it; messages,
// balloons and the grid go through the registered LinkWindow
// (modMain::SetLinkWindow).
class LinkRecognition
{
public:
    // Returns the number of links added (callers may ignore it). bShowTip is
    // not read. With isCommand a blank or too short text ends silently.
    int ParseLinks(const QString& sText, bool bShowTip, bool isCommand);

    // The SiteCode under which a word (already trimmed) would be filed, or 0
    // when it is dropped.
    static int SiteForWord(const QString& word);
};
