#pragma once

#include "downloadlist/LinkWindow.h"
#include "downloadlist/modMain.h"
#include "platform/forms/MsgBox.h"

#include <QList>
#include <QString>
#include <QStringList>

// Records what link intake asks of the main window and the message boxes it
// shows; registered (and the box backend installed) while it lives.
class FakeLinkWindow : public LinkWindow, public forms::MsgBoxBackend
{
public:
    struct Balloon
    {
        QString prompt;
        int icon;
        QString title;
        int timeoutMs;
    };
    struct Box
    {
        QString prompt;
        int buttons;
        QString title;
    };

    FakeLinkWindow() : m_previousBoxes(forms::setMsgBoxBackend(this)) { modMain::SetLinkWindow(this); }
    ~FakeLinkWindow() override
    {
        modMain::SetLinkWindow(nullptr);
        forms::setMsgBoxBackend(m_previousBoxes);
    }

    int show(const QString& prompt, int buttons, const QString& title) override
    {
        boxes.append({prompt, buttons, title});
        calls.append(QStringLiteral("MsgBox"));
        // Every box answers 1, whatever buttons it offers.
        return 1;
    }
    void BalloonTipShow(const QString& prompt, int icon, const QString& title, int timeoutMs) override
    {
        balloons.append({prompt, icon, title, timeoutMs});
        calls.append(QStringLiteral("Balloon"));
    }
    void RebindDownloadGrid() override { calls.append(QStringLiteral("Rebind")); }
    void HideMediaFireRow() override { calls.append(QStringLiteral("HideMediaFire")); }

    QList<Box> boxes;
    QList<Balloon> balloons;
    QStringList calls;

private:
    // Restored in the destructor, so a nested or earlier backend survives this object.
    forms::MsgBoxBackend* m_previousBoxes;
};
