#pragma once

#include <QString>

namespace win {

// The user's private folder for sockets, locks and the shared counters of
// the window layer: $HAULWISE_RUNTIME_DIR when set, else
// $XDG_RUNTIME_DIR/haulwise, else /tmp/haulwise-<uid>. It is made with mode
// 0700; a folder that exists but is not a real folder owned by the user with
// no access for others is refused. Answers the full path, or an empty text
// when no such folder can be had.
QString runtimeFolder();

} // namespace win
