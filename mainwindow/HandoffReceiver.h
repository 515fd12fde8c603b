#pragma once

#include <QString>

class frmMain;

// Links handed over by a later start or the helper program arrive as the text
// of the hidden link box txtCapture.
namespace HandoffReceiver {

// The marker of a single address caught in a browser.
inline constexpr int PrefixLength = 14;
bool IsPrefixed(const QString& text);
// The address after the marker of a prefixed text; the whole text otherwise.
QString LinkText(const QString& text);

// Runs when txtCapture's text changes: parses what arrived (a prefixed text is
// dropped when DoNothing is set), clears the box, and starts all services when
// StartAfterCatch is set, from the event loop once the sender has its answer.
void txtCapture_Change(frmMain& form);

// Lets the link box hear a later start without links (LinkHandoff::AskToShow):
// where the window cannot be found through a tray, it comes to the front.
void Listen(frmMain& form);
// What the link box does with that ask; true when the window came forward.
bool ShowRunningCopy(frmMain& form);

} // namespace HandoffReceiver
