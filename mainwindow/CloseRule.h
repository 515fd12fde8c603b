#pragma once

class frmMain;

// Closing the main window: the Close button, Exit in the tray menu and a close
// from the window system all come here.
namespace CloseRule {

// Refused while any service downloads. Otherwise saves the list (a failed save
// shows its reason and leaves the program running: closing would lose the
// links), removes the tray icon, unloads the menu form and the main window;
// with no form left the program ends.
// A start-up that failed before loading the saved list leaves that file alone.
void cmdClose_Click(frmMain& form);

// A termination request from the system (the session ending, kill) is no
// Close button: nobody is asked and nothing is refused. Stops every service as
// Stop does, saves the list (a failed save is only logged), removes the tray
// icon and unloads every form, dialogs left open included; the program ends.
void TerminationRequest(frmMain& form);

// Another copy took this copy's links: stops every service, removes the tray
// icon and unloads every form as a termination request does, without a save
// (the list at the data folder's path is that copy's).
void EndHandedOver(frmMain& form);

} // namespace CloseRule
