#pragma once

class frmMain;

// The main window's buttons that change the download list as a whole or its
// ticked rows. Sites are visited in service order, once each; a site's row
// count is taken before its walk. A row is ticked when CheckBox is 1, in work
// when IsDownloading is 1, waiting when its Status is exactly "Waiting".
//
// Redownload, remove ticked and the moves keep the grid's first visible row.
// Nothing here stops at a failing step except the moves, which end silently
// at their first failure.
namespace ListCommands {

// Deletes every row whose Status is "Complete" (letter case counts).
void cmdClearComplete_Click(frmMain& form);
// Deletes every row whose Status contains "error" in any case or is "Not Found".
void cmdClearError_Click(frmMain& form);
// Refused while a service works; otherwise asks, then stops every service and
// makes a new, empty list. The saved list file is left for the next save.
void cmdClearList_Click(frmMain& form);
// Sets every ticked row not in work back to "Waiting", unticked, with size
// and file name unknown again; its other fields stay.
void cmdRedownload_Click(frmMain& form);
// Deletes every ticked row not in work; each ticked row in work is kept and
// named in a message of its own.
void cmdRemoveSelected_Click(frmMain& form);
// The first ticked waiting row in service order (not its site's last, resp.
// first, row) exchanges its link with the next (previous) row, when that row
// is waiting too; otherwise nothing moves. The tick moves with the link;
// IsDownloading stays with its row, so a running service keeps its link.
void cmdDown_Click(frmMain& form);
void cmdUp_Click(frmMain& form);

} // namespace ListCommands
