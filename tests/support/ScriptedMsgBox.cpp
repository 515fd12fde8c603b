/*
 * Answers message boxes for tests while it lives and records each box before answering it.
 */
#include "tests/support/ScriptedMsgBox.h"

namespace forms {

ScriptedMsgBox::ScriptedMsgBox() : m_previous(setMsgBoxBackend(this)) {}

ScriptedMsgBox::~ScriptedMsgBox()
{
    setMsgBoxBackend(m_previous);
}

int ScriptedMsgBox::show(const QString& prompt, int buttons, const QString& title)
{
    m_shown.append({prompt, buttons, title});
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    // The queue wins. After it, an m_fixed of 0 means no fixed answer, so defaultAnswer(buttons)
    // chooses.
    return m_fixed ? m_fixed : defaultAnswer(buttons);
}

} // namespace forms
