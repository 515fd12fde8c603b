#pragma once

#include <QString>

namespace win {

// Why a runtime folder cannot be used.
enum class RuntimeFolderProblem {
    None,
    NotAbsolute,  // the path is no absolute path
    CannotMake,   // missing, and it cannot be made
    NotAFolder,   // a file, a link or anything but a real folder
    OtherOwner,   // a folder of another user
    OpenToOthers, // a folder of ours that others may enter
};

struct RuntimeFolderCheck
{
    QString path; // the folder asked for, usable or not (may be empty)
    RuntimeFolderProblem problem = RuntimeFolderProblem::None;
    bool usable() const { return problem == RuntimeFolderProblem::None; }
};

// The user's private folder for sockets, locks and the shared counters of
// the window layer: $HAULWISE_RUNTIME_DIR when set, else
// $XDG_RUNTIME_DIR/haulwise, else /tmp/haulwise-<uid>. It is made with mode
// 0700; a folder that exists but is not a real folder owned by the user with
// no access for others is refused. Answers the full path, or an empty text
// when no such folder can be had.
QString runtimeFolder();

// The same choice, with the folder's path and the reason it is refused, so
// that a program can tell the user which folder is wrong.
RuntimeFolderCheck checkRuntimeFolder();

} // namespace win
