#pragma once

#include <QString>

class DirProcess;

// The helper program: one command per start. It switches the browser
// integration on, refreshes or removes it, or relays a link text to the main
// program (or starts the main program with it).
namespace ModMain {

// The whole command line, untrimmed: the program's arguments joined by single blanks.
extern QString CommandLine;
// The debug log; switched off at every start and never on.
extern bool LogEnabled;
extern QString LogFile;
// Set when Main handed the text to a running copy it found through its lock:
// the settings were never opened, so nothing is left to write back or close.
extern bool HandedOverDirectly;

// Runs the command of the command line; returns the program's exit code
// (1 when an integration command failed and its error was shown; for a
// relay, what SendUrl answers).
int Main(const QString& commandLine);

// How long the relay waits for the main program it started to take the link
// or end: a start may wait for a closing copy and for the one before it, and
// a message of its start-up (a damaged list) waits for the user.
inline constexpr qint64 StartedCopyMs = 300000;

// Hands the text to the running main program's link box, or starts the main
// program with it (waiting until it has taken the text or ended). Answers 0
// when the text was delivered, else the exit code of the main program that
// refused it (it said why), or 1 when none could be started (a message says
// why) or it neither took it nor ended in time.
int SendUrl(const QString& text);
// "App Path", or "nothing".
QString GetAppPath();

void StartLog(const QString& name);
void WriteLog(const QString& line);

// The integration for all three browsers on or off.
void IntegrateAll(bool Enable);
// The integration as the stored flags say.
void UpdateIntegration();
void IntegrateIE(bool Enable);
// Browser: 0 Firefox, 1 Flock.
void IntegrateMozilla(int Browser, bool Enable);

// The identifier of the shipped extension, the same for Firefox and Flock.
inline constexpr char ExtensionId[] = "linkcatcher@haulwise-download-manager";

// The folder the helper program lives in (its shipped data sits beside it).
QString HelperFolder();
// The "ProgramFiles" folder: $ProgramFiles, else /opt.
QString ProgramFilesFolder();
// The folder copy holder (one per program).
DirProcess& DirProcess1();

} // namespace ModMain
