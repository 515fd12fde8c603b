/*
 * Tests WidgetMsgBox, the backend that shows a real QMessageBox. configure turns the flags into
 * standard buttons and an icon and sets the text and title. show runs the dialog modally and maps
 * the pressed button back to its vb answer.
 */
#include "platform/forms/WidgetMsgBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace forms;

TEST(WidgetMsgBox, FlagsBecomeButtonsIconAndCaption)
{
    struct Case
    {
        int flags;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    // Each flag value adds a button set and an icon flag. With no icon flag, the box gets NoIcon.
    const Case cases[] = {
        {vbOKOnly + vbExclamation, QMessageBox::Ok, QMessageBox::Warning},
        {vbOKOnly + vbCritical, QMessageBox::Ok, QMessageBox::Critical},
        {vbYesNo + vbQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question},
        {vbOKCancel + vbInformation, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Information},
        {vbOKOnly, QMessageBox::Ok, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        QMessageBox box;
        WidgetMsgBox::configure(box, "Text", c.flags, "Haulwise Download Manager");
        EXPECT_EQ(box.standardButtons(), c.buttons) << c.flags;
        EXPECT_EQ(box.icon(), c.icon) << c.flags;
        EXPECT_EQ(box.windowTitle(), "Haulwise Download Manager");
        EXPECT_EQ(box.text(), "Text");
    }
}

TEST(WidgetMsgBox, AnswersWithThePressedButton)
{
    WidgetMsgBox backend;
    // Press "No" on the real dialog once it is up.
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::No)->click();
    });
    // The answer is the button actually pressed, not the first button of the flags.
    EXPECT_EQ(backend.show("Remove?", vbYesNo + vbQuestion, "Haulwise Download Manager"), vbNo);
}
