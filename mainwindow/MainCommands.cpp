/*
 * Forwards each list button of the window-commands interface to the ListCommands function of the
 * same name, handing over the main window it was built with, and opens the options and about
 * dialogs modally over the window that asks.
 */
#include "mainwindow/MainCommands.h"

#include "mainwindow/ListCommands.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmOptions.h"

void MainCommands::cmdRemoveSelected_Click() { ListCommands::cmdRemoveSelected_Click(m_form); }
void MainCommands::cmdClearList_Click() { ListCommands::cmdClearList_Click(m_form); }
void MainCommands::cmdClearComplete_Click() { ListCommands::cmdClearComplete_Click(m_form); }
void MainCommands::cmdClearError_Click() { ListCommands::cmdClearError_Click(m_form); }
void MainCommands::cmdRedownload_Click() { ListCommands::cmdRedownload_Click(m_form); }
void MainCommands::cmdUp_Click() { ListCommands::cmdUp_Click(m_form); }
void MainCommands::cmdDown_Click() { ListCommands::cmdDown_Click(m_form); }

void MainCommands::ShowOptions(QWidget* owner)
{
    // A local dialog, destroyed when ShowModal returns.
    frmOptions dialog;
    dialog.ShowModal(owner);
}

void MainCommands::ShowAbout(QWidget* owner)
{
    frmAbout dialog;
    dialog.ShowModal(owner);
}
