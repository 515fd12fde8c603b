#pragma once

#include <QList>
#include <QString>

#include "platform/forms/MsgBox.h"

namespace forms {

// Records every box and answers from a queue, then with a
// fixed answer (or the box's first button). Installs itself while it lives.
class ScriptedMsgBox : public MsgBoxBackend
{
public:
    struct Shown
    {
        QString prompt;
        int buttons;
        QString title;
    };

    ScriptedMsgBox();
    ~ScriptedMsgBox() override;

    void queueAnswer(int answer) { m_answers.append(answer); }
    void setDefaultAnswer(int answer) { m_fixed = answer; }

    const QList<Shown>& shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

    int show(const QString& prompt, int buttons, const QString& title) override;

private:
    MsgBoxBackend* m_previous;
    QList<Shown> m_shown;
    QList<int> m_answers;
    int m_fixed = 0;
};

} // namespace forms
