// The forms runtime's controls and form life cycle: the events each control
// raises, the text box's line ends and window, and the rule that the program
// ends when no form is left.

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/LoggedMsgBox.h"
#include "platform/win/WidgetWindow.h"
#include "platform/win/WinUser.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace forms {
namespace {

class CountingForm : public Form
{
public:
    int loads = 0;
    int unloads = 0;
    bool refuseClose = false;

protected:
    void Form_Load() override { ++loads; }
    void Form_Unload() override { ++unloads; }
    void Form_QueryClose() override
    {
        if (!refuseClose)
            Unload();
    }
};

class FormLifeCycle : public ::testing::Test
{
protected:
    // SetUp puts in a handler that counts program ends and keeps the previous handler, so TearDown
    // can put it back. Without the swap, the installed handler would run whenever a test unloads
    // its last form.
    void SetUp() override { m_previous = Form::setProgramEndHandler([this] { ++ends; }); }
    void TearDown() override { Form::setProgramEndHandler(m_previous); }
    int ends = 0;
    std::function<void()> m_previous;
};

TEST_F(FormLifeCycle, ProgramEndsWhenTheLastLoadedFormIsUnloaded)
{
    CountingForm main;
    CountingForm menu;
    // Show on an unloaded form also loads it. The Load after it leaves loads at 1, so Load on a
    // loaded form does nothing. menu is loaded but never shown, so it stays hidden yet still
    // counts in LoadedCount.
    main.Show();
    main.Load();
    menu.Load();
    EXPECT_EQ(main.loads, 1);
    EXPECT_EQ(Form::LoadedCount(), 2);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(menu.isVisible());

    // Unloading menu leaves main loaded, so the program does not end yet.
    menu.Unload();
    EXPECT_EQ(ends, 0);
    main.Unload();
    // The second Unload of an unloaded form is a no-op: unloads stays 1 and the end handler runs
    // only once.
    main.Unload();
    EXPECT_EQ(main.unloads, 1);
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(Form::LoadedCount(), 0);
}

TEST_F(FormLifeCycle, WindowSystemCloseAsksTheForm)
{
    CountingForm form;
    form.Show();
    form.refuseClose = true;
    // A close from the window system goes through Form_QueryClose. With refuseClose set, the form
    // neither hides nor unloads.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.IsLoaded());
    form.refuseClose = false;
    // This time QueryClose unloads the only loaded form, which ends the program once.
    form.close();
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(ends, 1);
}

TEST_F(FormLifeCycle, ModalShowReturnsWhenTheFormIsUnloaded)
{
    CountingForm owner;
    owner.Show();
    CountingForm dialog;
    // ShowModal blocks in its own loop until the dialog is unloaded, so both the checks and the
    // Unload must come from a timer that fires inside that loop.
    QTimer::singleShot(50, &dialog, [&] {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
        dialog.Unload();
    });
    dialog.ShowModal(&owner);
    EXPECT_FALSE(dialog.IsLoaded());
    // ShowModal makes the owner the dialog's parent, and the owner stays loaded after the dialog
    // goes.
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_TRUE(owner.IsLoaded());
}

TEST(Controls, TextBoxKeepsCrLfLinesAndRaisesItsEvents)
{
    TextBox box;
    QSignalSpy changes(&box, &TextBox::Change);
    // setText stores the text as given and raises Change once. Setting the same text again raises
    // no second Change.
    box.setText(QStringLiteral("a\r\nb\nc"));
    EXPECT_EQ(box.Text(), QStringLiteral("a\r\nb\nc")); // exactly as given
    EXPECT_EQ(changes.size(), 1);
    box.setText(QStringLiteral("a\r\nb\nc"));
    EXPECT_EQ(changes.size(), 1);

    // Text reports the bare \n line ends that typing produces as \r\n, and the change counts as a
    // second Change.
    box.setPlainText(QStringLiteral("typed\nlines")); // as typing does
    EXPECT_EQ(box.Text(), QStringLiteral("typed\r\nlines"));
    EXPECT_EQ(changes.size(), 2);

    // BindWindow gives the box a handle of the named window class. A WM_SETTEXT sent through it
    // sets Text, returns 1 and raises Change like any other change.
    const win32::HWND hwnd = box.BindWindow("Edit");
    ASSERT_GT(hwnd, 0);
    const QByteArray sent = "x\r\ny";
    EXPECT_EQ(win32::SendMessageA(hwnd, win32::WM_SETTEXT, 0, reinterpret_cast<win32::LPARAM>(sent.constData())), 1);
    EXPECT_EQ(box.Text(), QStringLiteral("x\r\ny"));
    EXPECT_EQ(changes.size(), 3);
    char className[16] = {};
    win32::GetClassNameA(hwnd, className, int(sizeof className));
    EXPECT_STREQ(className, "Edit");
}

TEST(Controls, CheckBoxTakesOnlyZeroOrOneAndClicksOnEveryChange)
{
    CheckBox box;
    QSignalSpy clicks(&box, &CheckBox::Click);
    // setValue accepts only 0 or 1. A 2 returns false and leaves Value at 1. Setting the value it
    // already has raises no Click, so clicks count only real changes.
    EXPECT_TRUE(box.setValue(1));
    EXPECT_EQ(box.Value(), 1);
    EXPECT_FALSE(box.setValue(2));
    EXPECT_EQ(box.Value(), 1);
    box.setValue(1);
    EXPECT_EQ(clicks.size(), 1);
    // A mouse click toggles Value from 1 to 0 and raises Click.
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(box.Value(), 0);
    EXPECT_EQ(clicks.size(), 2);
}

TEST(Controls, SkinButtonTellsItsArrowFromItsBody)
{
    SkinButton button;
    button.resize(150, 32);
    button.show();
    QSignalSpy clicks(&button, &SkinButton::Click);
    QSignalSpy arrows(&button, &SkinButton::DropDownClick);
    // The button is 150 wide, so x=140 lies where the arrow will go. With no drop-down yet, that
    // spot is still body and raises Click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(140, 16));
    EXPECT_EQ(clicks.size(), 1); // no arrow yet
    button.setDropDown(true);
    // With the drop-down on, a click inside dropDownRect raises only DropDownClick, while x=20 is
    // body and raises Click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.dropDownRect().center());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 16));
    EXPECT_EQ(arrows.size(), 1);
    EXPECT_EQ(clicks.size(), 2);
    // A press that ends outside the button is no click.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 16));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(400, 16));
    EXPECT_EQ(clicks.size(), 2);
}

TEST(Controls, PanelAndLabelReportTheirMouse)
{
    FramePanel panel(QStringLiteral("Caption"));
    panel.resize(200, 100);
    QSignalSpy downs(&panel, &FramePanel::MouseDown);
    QTest::mousePress(&panel, Qt::RightButton, Qt::ShiftModifier, QPoint(12, 34));
    ASSERT_EQ(downs.size(), 1);
    // MouseDown passes button, shift, x, y. Here the right button arrives as 2 and Shift as 1,
    // followed by the press point 12,34.
    EXPECT_EQ(downs[0], QList<QVariant>({2, 1, 12, 34}));

    Label label(QStringLiteral("Create sub folder for each site"));
    QSignalSpy clicks(&label, &Label::Click);
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks.size(), 1);
}

TEST(Controls, LoggedMessageBoxesGoToTheirFileAndTakeTheFirstButton)
{
    QTemporaryDir dir;
    // LoggedMsgBox shows nothing. It returns the first button of the flags and appends one
    // tab-separated line per box: title, flags as an integer, and the prompt with \r\n written as
    // the two characters \n.
    LoggedMsgBox box(dir.path() + QStringLiteral("/boxes.log"));
    EXPECT_EQ(box.show(QStringLiteral("Sure?\r\nReally"), vbYesNo | vbQuestion, QStringLiteral("T")), vbYes);
    EXPECT_EQ(box.show(QStringLiteral("Done"), vbOKOnly, QStringLiteral("T")), vbOK);
    QFile f(dir.path() + QStringLiteral("/boxes.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("T\t36\tSure?\\nReally\nT\t0\tDone\n"));
}

} // namespace
} // namespace forms
