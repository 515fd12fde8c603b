#include "platform/forms/MsgBox.h"

namespace forms {
namespace {
MsgBoxBackend* g_backend = nullptr;
}

int defaultAnswer(int buttons)
{
    switch (buttons & 7) {
    case vbYesNo:
        return vbYes;
    default:
        return vbOK;
    }
}

int MsgBox(const QString& prompt, int buttons, const QString& title)
{
    if (!g_backend)
        return defaultAnswer(buttons);
    return g_backend->show(prompt, buttons, title);
}

MsgBoxBackend* setMsgBoxBackend(MsgBoxBackend* backend)
{
    MsgBoxBackend* old = g_backend;
    g_backend = backend;
    return old;
}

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
    return m_fixed ? m_fixed : defaultAnswer(buttons);
}

} // namespace forms
