#pragma once

#include "platform/forms/MsgBox.h"

namespace forms {

// Message boxes for runs without anyone at the screen: each box is appended
// to a file as one line (title, buttons, prompt; tabs between, line breaks as
// "\n") and answered with its first button.
class LoggedMsgBox : public MsgBoxBackend
{
public:
    explicit LoggedMsgBox(const QString& path) : m_path(path) {}
    int show(const QString& prompt, int buttons, const QString& title) override;

private:
    QString m_path;
};

// Installs a program-wide LoggedMsgBox when HAULWISE_MSGBOX_LOG names a file;
// false (nothing installed) otherwise.
bool installLoggedMsgBoxFromEnvironment();

} // namespace forms
