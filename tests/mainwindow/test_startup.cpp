/*
 * Checks what the main window does when it loads in a test process: the settings it writes or
 * obeys, the download folder it creates, the link box handle it publishes, links given on the
 * command line, and the bad settings that cut loading short. Each test either prepares settings
 * with StartUp::SaveSetting before calling load(), or builds a fresh frmMain itself and then loads
 * it. Loops that run several cases in one test replace the form before each case, so no case sees
 * a window left over from the one before.
 */
#include "common/LinkHandoff.h"
// The main window's start-up in this process: settings, the download folder,
// the published link box, links on the command line, and the failures that
// end the start-up early.

#include "tests/mainwindow/MainWindowFixture.h"

#include "common/AppTexts.h"
#include "mainwindow/DownloadGrid.h"
#include "platform/forms/MsgBox.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace mainwindowtest {
namespace {

class StartUpTest : public MainWindowTest
{
};

TEST_F(StartUpTest, FirstStartMakesTheDownloadFolderAndPublishesItself)
{
    load();
    // With no DownDir setting, the folder is expected under the fixture's home path, and loading
    // must create it as well as show it.
    const QString folder = path("home") + "/Sharing Downloads";
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(form->txtDownloadDir->text(), folder);
    // The saved handle must be the window handle of txtCapture, so a later copy of the program can
    // find this window's link box.
    EXPECT_EQ(setting("AppTextHandle"), QString::number(frmMain::hWnd(form->txtCapture)));
    EXPECT_EQ(setting("App Path"), QCoreApplication::applicationFilePath());
    // The saved path is exactly the running binary's path, with no ".exe" added to it.
    EXPECT_FALSE(setting("App Path").endsWith(".exe"));
    EXPECT_EQ(form->chkCreate->Value(), 0);
    EXPECT_EQ(form->chkShutDown->Value(), 0);
    EXPECT_FALSE(form->StartAfterCatch);
    EXPECT_TRUE(form->DoNothing);
    EXPECT_TRUE(form->ListLoaded);
    EXPECT_FALSE(form->StartHidden);
    EXPECT_FALSE(form->EndRequested);
    EXPECT_TRUE(prompts().isEmpty());
    // Holding the instance mutex marks this process as the running copy.
    EXPECT_TRUE(form->InstanceMutex && form->InstanceMutex->isHeld());
}

TEST_F(StartUpTest, CommandLineLinksAreAddedSilentlyAndTheWindowHides)
{
    // These saved values must be read back during loading; the asserts on chkCreate and
    // StartAfterCatch below prove that.
    StartUp::SaveSetting("StartAfterCatch", "1");
    StartUp::SaveSetting("DoNothing", "false");
    StartUp::SaveSetting("CreatSubDir", "1");
    // The link follows a marker prefix on the command line; load() receives it as its command
    // text.
    load(QStringLiteral(":TALLYTABPORT:") + kHotLink);
    // The second balloon counts the links that were added, here one.
    EXPECT_EQ(balloons, QStringList({"Haulwise Download Manager is here!", "1 Link Added"}));
    EXPECT_EQ(siteLinks(SiteCode::HotFile), QStringList{kHotLink});
    EXPECT_TRUE(form->StartHidden);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->chkCreate->Value(), 1);
    EXPECT_TRUE(form->StartAfterCatch);
    // Nothing is downloaded at start-up, whatever StartAfterCatch says.
    EXPECT_FALSE(form->IsAnyDownloading());
    // The link stays queued as "Waiting" rather than being started.
    EXPECT_EQ(modDownSession::GetSiteItems(SiteCode::HotFile).FieldText(LinkField::Status), "Waiting");
}

TEST_F(StartUpTest, MinimizeSwitchAddsNothingButStillHides)
{
    // A switch with no link adds nothing, so only the greeting balloon appears and no prompt is
    // raised.
    load(QStringLiteral(" /minimize"));
    EXPECT_EQ(balloons, QStringList({"Haulwise Download Manager is here!"}));
    EXPECT_TRUE(form->StartHidden);
    EXPECT_TRUE(prompts().isEmpty());
}

TEST_F(StartUpTest, WithoutATrayAStartThatWouldHideMinimisesToTheTaskbar)
{
    // The same expectation covers a start with a link and a start with the minimise switch.
    for (const QString& command : {kRapidLink, QStringLiteral(" /minimize")}) {
        SCOPED_TRACE(command.toStdString());
        // TearDown and SetUp run inside the loop so each command starts from a fresh fixture; the
        // tray is removed after SetUp, because SetUp would build it again.
        TearDown();
        SetUp();
        trayHost.reset(); // a desktop without a notification area
        load(command);
        EXPECT_TRUE(form->StartHidden);
        // With no tray to hide into, the window stays visible but minimised, even though
        // StartHidden is set.
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->isMinimized());
    }
}

TEST_F(StartUpTest, SitesOfTheLoadedListAreShownExpanded)
{
    // A saved list is written before load() so that loading picks it up.
    QFile saved(path("data") + QStringLiteral("/LinkList.tp"));
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    // The leading 7 is the site code that files the link under HotFile, as the assertion after
    // load() confirms; the lines are separated by CRLF.
    saved.write(("7\r\n" + kHotLink.toLatin1() + "\r\n?\r\nWaiting\r\n?\r\n/tmp\r\n"));
    saved.close();
    load();
    ASSERT_EQ(siteLinks(SiteCode::HotFile), QStringList{kHotLink});
    DownloadGridModel* model = form->DownloadGrid->gridModel();
    // Site codes start at 1, but siteIndex takes a position that starts at 0, hence the -1. Only
    // the site that has links is expanded.
    EXPECT_TRUE(form->DownloadGrid->isExpanded(model->siteIndex(SiteCode::HotFile - 1)));
    EXPECT_FALSE(form->DownloadGrid->isExpanded(model->siteIndex(SiteCode::RapidShare - 1)));
}

TEST_F(StartUpTest, StaleLinkBoxHandleIsNotUsed)
{
    // None of these values can be a usable link box, whether it is a huge number, not a number at
    // all, or negative.
    for (const char* stale : {"2147480000", "not a number", "-5"}) {
        SCOPED_TRACE(stale);
        // A new form is made for each value, so the balloon signal has to be connected again and
        // the old balloons cleared.
        form = std::make_unique<frmMain>();
        connectBalloons();
        balloons.clear();
        StartUp::SaveSetting("AppTextHandle", QString::fromLatin1(stale));
        load(kRapidLink);
        // Loading goes on as if no other copy were running: the link is added here and the setting
        // is overwritten with this window's own handle.
        EXPECT_FALSE(form->EndRequested);
        EXPECT_TRUE(form->ListLoaded);
        EXPECT_EQ(balloons.last(), "1 Link Added");
        EXPECT_EQ(setting("AppTextHandle"), QString::number(frmMain::hWnd(form->txtCapture)));
    }
    // Our own link box is no running copy either.
    EXPECT_FALSE(LinkHandoff::IsLinkBox(frmMain::hWnd(form->txtCapture)));
}

TEST_F(StartUpTest, BadSettingsEndTheStartUpWithTheInitialisingError)
{
    struct Case
    {
        const char* name;
        const char* value;
    };
    // Each case is one unreadable or unusable setting: a flag outside 0 and 1, text that is not a
    // boolean, an empty boolean, or a folder whose parent does not exist.
    const Case cases[] = {
        {"CreatSubDir", "2"},
        {"CreatSubDir", "x"},
        {"StartAfterCatch", "maybe"},
        {"DoNothing", ""},
        {"DownDir", "/nonexistent-parent/child"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        form = std::make_unique<frmMain>();
        boxes.clear();
        StartUp::SaveSetting(QString::fromLatin1(c.name), QString::fromLatin1(c.value));
        load();
        EXPECT_EQ(prompts(), QStringList{"Error While Intializing."});
        // The first box shown carries the error text with the critical icon and the application
        // title.
        EXPECT_EQ(boxes.shown()[0].buttons, forms::vbCritical);
        EXPECT_EQ(boxes.shown()[0].title, AppTexts::Title);
        EXPECT_FALSE(form->ListLoaded);
        // Only the list loading is skipped. The program does not end.
        EXPECT_FALSE(form->EndRequested); // the window still comes up
        // Resets the setting so the next case runs with only its own bad value. DownDir goes back
        // to empty, and the flags go back to "0".
        StartUp::SaveSetting(QString::fromLatin1(c.name),
                             QString::fromLatin1(std::string(c.name) == "DownDir" ? "" : "0"));
    }
}

TEST_F(StartUpTest, BooleanSettingsFollowTheOrdinaryConversion)
{
    struct Case
    {
        const char* text;
        bool ok;
        bool value;
    };
    // Conversion ignores case for True and False. Any number counts, with non-zero meaning true,
    // so -1 and 2.5 are both true. "yes" and empty text fail.
    const Case cases[] = {{"True", true, true},   {"fAlSe", true, false}, {"1", true, true}, {"0", true, false},
                          {"-1", true, true},     {"2.5", true, true},    {"yes", false, false},
                          {"", false, false}};
    for (const Case& c : cases) {
        bool ok = false;
        const bool value = StartUp::ToBoolean(QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The value is compared only when the conversion succeeded; on failure only ok is checked.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace mainwindowtest
