/*
 * Turns MsgBox style flags into a QMessageBox. configure sets its text, title, buttons and icon
 * from the flags; show runs it modally and maps the pressed standard button back to a MsgBox
 * result. installWidgetMsgBox installs a static instance.
 */
#include "platform/forms/WidgetMsgBox.h"

#include <QApplication>
#include <QMessageBox>

namespace forms {

void WidgetMsgBox::configure(QMessageBox& box, const QString& prompt, int buttons, const QString& title)
{
    box.setText(prompt);
    // An empty title falls back to the application's name.
    box.setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    // vbOKOnly and any unlisted button value give a lone OK button.
    switch (buttons & 7) {
    case vbOKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case vbYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // Bits 0x70 pick the icon: vbExclamation 48 is 0x30, and values other than the four listed
    // show no icon.
    switch (buttons & 0x70) {
    case vbCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case vbInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
}

int WidgetMsgBox::answerFor(int standardButton)
{
    switch (standardButton) {
    case QMessageBox::Yes:
        return vbYes;
    case QMessageBox::No:
        return vbNo;
    case QMessageBox::Cancel:
        return vbCancel;
    default:
        return vbOK;
    }
}

int WidgetMsgBox::show(const QString& prompt, int buttons, const QString& title)
{
    QMessageBox box(QApplication::activeWindow());
    configure(box, prompt, buttons, title);
    const int pressed = box.exec();
    // Closing the box with Escape or the title bar picks its cancelling button.
    if (pressed == 0) {
        if ((buttons & 7) == vbYesNo)
            return vbNo;
        if ((buttons & 7) == vbOKCancel)
            return vbCancel;
        return vbOK;
    }
    // Ok and any standard button not listed map to vbOK.
    return answerFor(pressed);
}

void installWidgetMsgBox()
{
    // A static instance lives as long as the program, matching the non-owning backend pointer.
    static WidgetMsgBox box;
    setMsgBoxBackend(&box);
}

} // namespace forms
