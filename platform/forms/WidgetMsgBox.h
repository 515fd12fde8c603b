#pragma once

#include "platform/forms/MsgBox.h"

class QMessageBox;

namespace forms {

// Message boxes as real QMessageBox dialogs, modal to the active window.
class WidgetMsgBox : public MsgBoxBackend
{
public:
    int show(const QString& prompt, int buttons, const QString& title) override;

    // Builds the dialog a call would show, without running it (for tests and
    // for the show above).
    static void configure(QMessageBox& box, const QString& prompt, int buttons, const QString& title);
    static int answerFor(int standardButton);
};

// Installs one program-wide WidgetMsgBox.
void installWidgetMsgBox();

} // namespace forms
