#pragma once

class QWidget;

// Commands of the main window whose forms or logic live elsewhere: the list
// commands and the options and About dialogs. Whoever builds them hands an
// implementation to frmMain::setWindowCommands; until then the buttons do
// nothing.
class WindowCommands
{
public:
    virtual ~WindowCommands() = default;

    virtual void cmdRemoveSelected_Click() {}
    virtual void cmdClearList_Click() {}
    virtual void cmdClearComplete_Click() {}
    virtual void cmdClearError_Click() {}
    virtual void cmdRedownload_Click() {}
    virtual void cmdUp_Click() {}
    virtual void cmdDown_Click() {}
    // Modal dialogs owned by the main window.
    virtual void ShowOptions(QWidget* owner) { (void)owner; }
    virtual void ShowAbout(QWidget* owner) { (void)owner; }
};
