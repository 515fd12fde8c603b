/*
 * Sends every MsgBox call to one installed backend pointer, and falls back to defaultAnswer while
 * none is set.
 */
#include "platform/forms/MsgBox.h"

namespace forms {
namespace {
MsgBoxBackend* g_backend = nullptr;
}

int defaultAnswer(int buttons)
{
    // The low three bits are the button set: vbYesNo + vbQuestion = 36, and 36 & 7 = 4, answered
    // vbYes.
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

} // namespace forms
