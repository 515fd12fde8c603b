#pragma once

#include "mainwindow/WindowCommands.h"

class frmMain;

// The main window's list commands and its two dialogs, as the program wires
// them to the window (frmMain::setWindowCommands).
class MainCommands : public WindowCommands
{
public:
    explicit MainCommands(frmMain& form) : m_form(form) {}

    void cmdRemoveSelected_Click() override;
    void cmdClearList_Click() override;
    void cmdClearComplete_Click() override;
    void cmdClearError_Click() override;
    void cmdRedownload_Click() override;
    void cmdUp_Click() override;
    void cmdDown_Click() override;
    // Modal over owner; each opening is a new dialog read afresh.
    void ShowOptions(QWidget* owner) override;
    void ShowAbout(QWidget* owner) override;

private:
    frmMain& m_form;
};
