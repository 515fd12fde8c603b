#pragma once

#include "downloadlist/DownloadList.h"

#include <QString>


namespace modDownSession {

// A cursor over the link rows of site SiteID (1 to 8) of the current list, on
// its first row (at its end when the site has none). None when no site row
// has that ID; a SiteID outside 1 to 8 is a caller's error: none, and
// errorText (when given) says so.
LinkCursor GetSiteItems(int SiteID, QString* errorText = nullptr);

// Appends LinkURL as a new "Waiting" row of site SiteID, after its last row.
// False when the site already holds it (letter case ignored; nothing shown)
// or when the append fails (shown as an error balloon through the link
// window).
bool AddLink(const QString& LinkURL, int SiteID);

// The saved list: "LinkList.tp" in the data folder.
QString LinkListFile();

// Writes the whole list to the saved list. The new file (mode 0600) is made
// afresh beside it, without a name while it is written where the file system
// allows, else under a new temporary name ("LinkList.tp.new." and random
// letters; never through whatever has a name already, so nothing left under
// such a name stops a save), and replaces the old one only once it is
// complete and on disk; an empty list removes the file. After the rename the
// name must hold that very file: when something else took its place on the
// way in (a link renamed over the temporary name), the list is written again,
// a bounded number of times; what took its place is neither followed nor
// removed. Temporary files that killed saves left are removed; nothing else is.
// False on failure, with the reason in errorText; the old file is then kept.
// A list without site rows (not set up) is refused and the file kept, and so
// is every save while a saved list that did not load could not be moved
// aside. No line of the file holds a CR LF pair of its own.
bool SaveLinkList(QString* errorText = nullptr);

// Where the data folder's file system can not lock, copies of other sessions
// may use the same saved list at once: with shared set, each save first takes
// in what others saved since this copy's last load or save. Records it has not
// seen are added (not twice: a site and a link, letter case ignored, as the
// list's duplicate rule), records it had seen that another copy removed go
// here too (not one a service works on), and a record removed here is not
// brought back. A missing file takes nothing away. Clears what was seen.
void SetSharedList(bool shared);

// Appends the saved rows to the current list: all of them or none. A file
// that does not load shows the corrupted-list message, loads nothing and is
// moved aside, never over an earlier one, as "LinkList.tp.damaged" (".1",
// ".2", ... when taken); the message names it. That is any file with
// something in it that is not whole records of CR LF lines, or with a value
// the next save would not write back as it is (a site other than "1" to "8",
// a text over its field's limit or bytes the locale's encoding does not give
// back), and anything under the name that the user cannot read or that is no
// regular file of sane size (read without blocking: a FIFO or device never
// hangs the start). Returns the rows loaded.
int LoadLinkList();
// The same without a message box (the words go to the error output), and
// without the links the list holds already: for a save that takes in a saved
// list its start-up never read.
int LoadLinkListQuietly();

// Removes the characters a file name cannot hold, line breaks and every
// other control character, then the blanks around the rest.
QString CleanFileName(const QString& text);
// %XX decoding ("+" stays); empty when the decoded text is 1024 bytes or more.
QString UrlDecode(const QString& text);


} // namespace modDownSession
