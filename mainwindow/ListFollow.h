#pragma once

#include <QString>

class frmMain;

// The guard holds the data folder, the user means its path. Whatever happens
// to the folder the running copy guards (removed, renamed away, made again,
// replaced by a link to another folder), the list stays at the path: the copy
// makes the folder again and guards it there, or, where another copy got
// there first, hands that copy its links and ends.
namespace ListFollow {

enum class Outcome {
    Kept,       // the list is this copy's at the path (again), guarded or on a file system without locks
    HandedOver, // another copy guards the path and took this copy's links: this copy ends without a save
    Failed,     // the list at the path can not be this copy's now (why says so)
};

// Run before every save, so that the list goes where its path leads now.
Outcome BeforeSave(frmMain& form, QString* why);

// From now on the copy follows its path: it looks again whenever the folder
// or its parent changes, and every few seconds. Having regained the path it
// saves at once; having handed its links over it stops its transfers and
// ends; where that copy can not be reached it goes on and says so.
void Watch(frmMain& form);

// What a copy that handed its links over and ended says; empty otherwise.
QString EndMessage();

// Says, once per run, that the list in folder is not guarded: its file
// system can not lock, and a copy of another session may use it too.
void TellUnguarded(const QString& folder);

} // namespace ListFollow
