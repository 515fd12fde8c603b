#pragma once

#include "common/BooleanText.h"

#include <QString>

class frmMain;

// The program's start: the single-instance rule, the hand-off of a command
// line to a running copy, and the main window's start-up (settings, saved
// list, links from the command line).
namespace StartUp {

// The registry key of the settings (HKEY_LOCAL_MACHINE).
inline constexpr const char* SettingsKey = "\\SOFTWARE\\HaulwiseDownloadManager";

// The name of the single-instance lock.
QString MutexName();

// Settings under SettingsKey.
QString GetSetting(const QString& name, const QString& defaultValue);
bool SaveSetting(const QString& name, const QString& value);

// The ordinary Boolean conversion: "True"/"False" in any case, or a number (0 false).
using BooleanText::ToBoolean;

// The main window's start-up, run once when the window is loaded. Ends early
// (form.EndRequested) when the links went to a running copy or another copy
// runs already, and with form.StartRefused as well when this copy may not run
// or its links reached nobody (a copy that does not answer, a termination
// request during one of its waits); a failure shows "Error While
// Intializing." and ends the start-up there, with the window still coming up
// and the command line's links still taken in.
void Form_Load(frmMain& form);

// The program: installs the real backends, loads the main window and runs
// the event loop. Returns the exit code: 1 for a start that did not deliver
// its links or was refused.
int Main(int argc, char** argv);

} // namespace StartUp
