#pragma once

#include <QString>

namespace forms {

// Button and icon flags, added together as the callers do.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbYesNo = 4,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};

enum MsgBoxResult : int {
    vbOK = 1,
    vbCancel = 2,
    vbYes = 6,
    vbNo = 7,
};

// Where message boxes are shown: a real dialog in the program, a scripted
// stand-in in tests.
class MsgBoxBackend
{
public:
    virtual ~MsgBoxBackend() = default;
    virtual int show(const QString& prompt, int buttons, const QString& title) = 0;
};

// Shows a message box and returns the button pressed. With no backend
// installed the box is answered with its first button (OK or Yes).
int MsgBox(const QString& prompt, int buttons = vbOKOnly, const QString& title = QString());

// Installs a backend (not owned); nullptr removes it. Returns the previous one.
MsgBoxBackend* setMsgBoxBackend(MsgBoxBackend* backend);

// The answer a box gets when nobody is asked: its first button.
int defaultAnswer(int buttons);

} // namespace forms
