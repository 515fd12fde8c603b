// The About dialog and ending the session after the downloads.

#include "tests/mainwindow/MenuFixture.h"

#include "mainwindow/MainPipelineWindow.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/modShutdown.h"
#include "platform/shell/ShellOpen.h"
#include "tests/support/RecordingPowerOff.h"

#include <QApplication>
#include <QTimer>

namespace mainwindowtest {
namespace {

class AboutTest : public WiredWindowTest
{
};

TEST_F(AboutTest, ShowsTheBuildsVersionAndOpensTheHomePage)
{
    frmAbout about;
    about.Load();
    // The project's version 1.0 with no patch number.
    EXPECT_EQ(about.lblVer->text(), "1.0.0.0");
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.Label1->text(), "About Haulwise Download manager");
    EXPECT_EQ(about.Label2->font().family(), "Lucida Sans");

    // A click on lblOptions should make exactly one recorded start: the shell's opener program
    // with the home page as its parameter.
    QTest::mouseClick(about.lblOptions, Qt::LeftButton);
    ASSERT_EQ(starts.requests().size(), 1u);
    EXPECT_EQ(starts.requests()[0].file, QString::fromLatin1(shell::OpenerProgram));
    EXPECT_EQ(starts.requests()[0].parameters, frmAbout::HomePage());
    EXPECT_TRUE(frmAbout::HomePage().startsWith("http://"));

    // A refused opener shows nothing.
    starts.setAccept(false);
    // With the starter refusing, prompts() collects every scripted message box, so an empty list
    // means the refusal showed nothing.
    QTest::mouseClick(about.lblOptions, Qt::LeftButton);
    EXPECT_TRUE(prompts().isEmpty());
    QTest::mouseClick(about.cmdClose, Qt::LeftButton);
    EXPECT_FALSE(about.IsLoaded());
}

TEST_F(AboutTest, AboutButtonShowsTheDialogModally)
{
    form->show();
    QString version;
    // The About button shows the dialog modally, so the click returns only when it closes; this
    // zero-delay timer runs inside that modal loop, finds the visible modal frmAbout, reads its
    // version and closes it.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<frmAbout*>(w); d && d->isVisible() && d->isModal()) {
                version = d->lblVer->text();
                d->cmdClose_Click();
            }
    });
    QTest::mouseClick(form->cmdAbout, Qt::LeftButton);
    EXPECT_EQ(version, "1.0.0.0");
}

TEST(ShutdownWindows, EachModeAsksForItsActionAndOthersForNothing)
{
    using shell::PowerAction;
    // Modes 0, 1, 2 and 8 each expect one power action, with 8 powering off like 1; every other
    // mode listed, including -1, expects none.
    const std::vector<std::pair<int, std::vector<PowerAction>>> cases = {
        {0, {PowerAction::LogOff}}, {1, {PowerAction::PowerOff}}, {2, {PowerAction::Reboot}},
        {8, {PowerAction::PowerOff}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}, {9, {}}, {12, {}}, {-1, {}},
    };
    for (const auto& [mode, actions] : cases) {
        // A fresh recorder for each mode keeps one mode's actions out of the next mode's check.
        shell::RecordingPowerOff recorder;
        modShutdown::ShutdownWindows(mode);
        EXPECT_EQ(recorder.actions(), actions) << "mode " << mode;
    }
}

TEST_F(AboutTest, ShutDownCheckPowersOffThroughTheMainWindow)
{
    shell::RecordingPowerOff recorder;
    // MainPipelineWindow is built over the fixture's form, and its ShutdownWindows should ask only
    // for a power-off.
    MainPipelineWindow window(*form);
    window.ShutdownWindows();
    EXPECT_EQ(recorder.actions(), std::vector<shell::PowerAction>{shell::PowerAction::PowerOff});
}

} // namespace
} // namespace mainwindowtest
