#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class DownloadList;
class LinkWindow;

namespace modMain {

// Drops the current list and makes a new, empty one (no site rows). True
// when the new list is usable.
bool CreateDownloadList();
// Fills SiteNames and appends the eight site rows to the current list.
// False when there is no list.
bool AddSiteRows();
// The current list; null before the first CreateDownloadList.
std::shared_ptr<DownloadList> GetDownloadList();
// The service names by SiteCode - 1, as AddSiteRows set them.
const QStringList& SiteNames();

// The folder of the running program's own file: the helper program, the
// plug-ins and the help page sit beside it.
QString ProgramFolder();
// Puts the program folder elsewhere for the rest of the process (tests that
// run the program's code inside their own executable); empty undoes it.
void OverrideProgramFolder(const QString& folder);
// The user's data folder, where "LinkList.tp", its guard and "CAP.gif" are
// kept: $HAULWISE_DATA_DIR when set, else $XDG_DATA_HOME/haulwise, else
// ~/.local/share/haulwise. Only the path; MakeDataFolder makes it.
QString DataFolder();
// Makes the data folder (mode 0700) when it is missing, with its parents. A
// folder of the user's own that others may enter is made 0700; one that
// belongs to another user is refused, and so is a path that is not absolute
// (nothing is made for it). A link to a folder is judged by that folder.
// False, with the reason in errorText (a text that begins with the folder's
// path), when it can not be had as the user's private folder.
bool MakeDataFolder(QString* errorText = nullptr);

// The captcha picture's name in the data folder.
inline constexpr char CaptchaFileName[] = "CAP.gif";

// The data folder open as a folder handle, for names taken relative to it
// (the caller closes it); -1, with errno set, when it can not be opened.
int OpenDataFolder();

// The main window's link interface, program-wide (not owned; null removes it).
void SetLinkWindow(LinkWindow* window);
LinkWindow* GetLinkWindow();

// "1000 Bytes", "1.5 KB", "1024 KB", "1 GB": two decimals at most, the
// locale's decimal separator.
QString FormatFileSize(qint64 bytes);
// "1.5 MB" -> 1572864; unit exactly "Bytes", "KB", "MB" or "GB" after one
// blank; anything else 0. The text is trimmed in place.
qint64 ParseFileSize(QString& text);
qint64 ParseFileSize(const QString& text);
// "00:00:05", "01:59:30", "111:06:40".
QString FormatTime(double seconds);
// The text of an HTTP error status; "SUCCESS" for any other code.
QString GetError(int ErrNum);

} // namespace modMain
