#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Firefox on Linux: where its program is looked for, and the two files that
// make the shipped extension real for the user. The packed extension goes
// into the folder Firefox reads extensions from for all of the user's
// profiles; the native-messaging host manifest lets that extension start the
// host program, which hands its links on as the helper does.
namespace modFirefox {

// The native-messaging host the extension asks for.
inline constexpr char HostName[] = "haulwise_helper";
// The host program, beside the helper.
inline constexpr char HostProgram[] = "HaulwiseDownloadManagerHost";
// Firefox's own identifier: its extension folder for all profiles is named so.
inline constexpr char FirefoxId[] = "{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";

// The names Firefox's program has on Linux.
QStringList ProgramNames();
// Whether a file the user located names Firefox's program: its path ends,
// in any letter case, with one of ProgramNames.
bool IsProgramName(const QString& path);

// The places Linux installs Firefox in, in the order they are looked at.
QStringList FixedPlaces();
// The first of places, then of the real folders of a firefox or firefox-esr
// found on searchPath (a PATH text; links followed), that holds a regular
// file of one of ProgramNames; empty when none does.
QString FindProgramFolder(const QStringList& places, const QString& searchPath);
// Firefox's program folder on this machine, empty when there is none. With
// $ProgramFiles set only "$ProgramFiles/Mozilla FireFox" holding "firefox"
// counts, so that a missing Firefox can be played on any machine.
QString ProgramFolder();

// The packed extension's file name (the extension's identifier and ".xpi").
QString PackedExtensionName();
// Where the two files go, under $HOME/.mozilla.
QString ExtensionFile();
QString HostManifestFile();
// The host manifest naming hostProgram (an absolute path) and allowing only
// the shipped extension.
QByteArray HostManifest(const QString& hostProgram);

// Copies the packed extension into place and writes the host manifest. Each
// file is made new under a fresh name and renamed over its name, so a link
// planted there is replaced, never written through, and a folder there makes
// it fail. False when either could not be put in place; a file this call made
// where none was before is then removed again.
bool PutInPlace(const QString& packedExtension, const QString& hostProgram);
// Removes the two files where they are regular files; anything else under
// their names stays. True when no regular file is left under either name.
bool Remove();

} // namespace modFirefox
