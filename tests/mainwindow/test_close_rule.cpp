// Closing: the Close button, Exit from the tray menu and a close from the
// window system all run one rule; a failed save is never silent.

#include "tests/mainwindow/MainWindowFixture.h"

#include "downloadlist/DownloadList.h"
#include "mainwindow/CloseRule.h"
#include "mainwindow/frmOptions.h"
#include "platform/forms/MsgBox.h"

#include <QFile>
#include <QTest>

namespace mainwindowtest {
namespace {

class CloseRuleTest : public MainWindowTest
{
protected:
    // Reads back the link list file. It returns an empty array when the file cannot be opened, so
    // "never written" and "written empty" read alike here.
    QByteArray savedList() const
    {
        QFile f(modDownSession::LinkListFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The ASSERT sits in a void helper, so a failure returns only from this helper. The calling
    // test still runs on.
    void addWaitingLink()
    {
        form->ParseLinks(kRapidLink, false, true);
        ASSERT_EQ(siteLinks(SiteCode::RapidShare), QStringList{kRapidLink});
    }
    void markDownloading()
    {
        // The cursor from GetSiteItems stands on the first RapidShare row, the link that
        // addWaitingLink just added.
        LinkCursor row = modDownSession::GetSiteItems(SiteCode::RapidShare);
        row.SetField(LinkField::IsDownloading, 1);
    }
};

// The three ways of closing run one after another on the same form. The refusal text must appear
// exactly three times, so no way skipped the rule and none asked twice.
TEST_F(CloseRuleTest, EveryWayOfClosingIsRefusedWhileAServiceDownloads)
{
    load();
    form->show();
    addWaitingLink();
    markDownloading();
    const QString refusal =
        QStringLiteral("There is one download or more currently running, Please Stop downloading first.");

    // If any one of these closes ended the program, the later checks on IsLoaded, visibility, the
    // tray and programEnds would fail.
    QTest::mouseClick(form->cmdClose, Qt::LeftButton);
    form->ExitProgram();
    form->close(); // the window system's close
    EXPECT_EQ(prompts(), QStringList({refusal, refusal, refusal}));
    // Only the first shown box is checked for its buttons; the prompt list above already covers
    // the other two.
    EXPECT_EQ(boxes.shown().first().buttons, forms::vbExclamation);
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->SystemTray->IsCreated());
    EXPECT_EQ(programEnds, 0);
    // An empty result means the refusal came before anything wrote the list file.
    EXPECT_TRUE(savedList().isEmpty());
}

TEST_F(CloseRuleTest, EveryWayOfClosingSavesTheListAndEndsTheProgram)
{
    // Each way gets a new frmMain and cleared menu calls, end count and list file. Otherwise a
    // save by one way could satisfy the next way's checks.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        form = std::make_unique<frmMain>();
        form->setMenuHost(&menus);
        menus.calls.clear();
        programEnds = 0;
        QFile::remove(modDownSession::LinkListFile());
        load();
        form->show();
        addWaitingLink();
        // Way 0 is the Close button, way 1 is ExitProgram from the tray menu, and way 2 is
        // QWidget::close as the window system sends it.
        if (way == 0)
            QTest::mouseClick(form->cmdClose, Qt::LeftButton);
        else if (way == 1)
            form->ExitProgram();
        else
            form->close();
        EXPECT_TRUE(prompts().isEmpty());
        EXPECT_TRUE(savedList().contains(kRapidLink.toLatin1()));
        EXPECT_FALSE(form->SystemTray->IsCreated());
        // Exactly one load and one unload: a skipped or repeated unload would change this list.
        EXPECT_EQ(menus.calls, QStringList({"load", "unload"}));
        EXPECT_FALSE(form->IsLoaded());
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(programEnds, 1);
    }
}

// Closing would lose the links: the program stays, says why, and closes once
// the list can be saved.
TEST_F(CloseRuleTest, FailedSaveShowsWhyAndLeavesTheProgramRunning)
{
    load();
    addWaitingLink();
    // A folder where the saved list belongs makes every save fail.
    ASSERT_TRUE(QDir().mkpath(modDownSession::LinkListFile()));

    form->cmdClose_Click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].buttons, forms::vbExclamation);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith("The download list could not be saved."));
    // The prompt must run at least 40 characters past the lead sentence, which shows that a reason
    // follows it.
    EXPECT_GT(boxes.shown()[0].prompt.size(), QString("The download list could not be saved.").size() + 40)
        << "the reason is shown";
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_TRUE(form->SystemTray->IsCreated());
    EXPECT_EQ(programEnds, 0);

    // With the directory gone, the second click can save. A box count still at 1 shows this close
    // showed no new box.
    ASSERT_TRUE(QDir(modDownSession::LinkListFile()).removeRecursively());
    form->cmdClose_Click();
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(savedList().contains(kRapidLink.toLatin1()));
    EXPECT_FALSE(form->IsLoaded());
    EXPECT_EQ(programEnds, 1);
}

// The system's request to end asks nothing, also where the Close button would
// ask, and leaves no loaded form (an open dialog would keep the program up).
TEST_F(CloseRuleTest, TerminationRequestEndsWithoutAQuestion)
{
    struct Case
    {
        const char* name;
        bool saveFails;
        bool dialogOpen;
    };
    // Each case adds one thing that could make a close ask a question or stay open: a failing
    // save, or a loaded and shown options dialog.
    const Case cases[] = {
        {"links waiting", false, false},
        {"the save fails", true, false},
        {"the options dialog is open", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form = std::make_unique<frmMain>();
        form->setMenuHost(&menus);
        menus.calls.clear();
        programEnds = 0;
        // Both a directory left by a failing case and an ordinary file are removed, since either
        // would decide whether this case's save works.
        QDir(modDownSession::LinkListFile()).removeRecursively();
        QFile::remove(modDownSession::LinkListFile());
        load();
        form->show();
        addWaitingLink();
        if (c.saveFails) {
            ASSERT_TRUE(QDir().mkpath(modDownSession::LinkListFile()));
        }
        // The dialog is built in every case but loaded and shown only when dialogOpen. IsLoaded is
        // then expected false for it in all cases.
        auto dialog = std::make_unique<frmOptions>();
        if (c.dialogOpen) {
            dialog->Load();
            dialog->show();
        }

        CloseRule::TerminationRequest(*form);
        EXPECT_TRUE(prompts().isEmpty()) << prompts().join(u'|').toStdString();
        // A failing save leaves nothing to read back, but the program must still end exactly once.
        if (!c.saveFails) {
            EXPECT_TRUE(savedList().contains(kRapidLink.toLatin1()));
        }
        EXPECT_FALSE(form->SystemTray->IsCreated());
        EXPECT_EQ(menus.calls, QStringList({"load", "unload"}));
        EXPECT_FALSE(dialog->IsLoaded());
        EXPECT_FALSE(form->IsLoaded());
        EXPECT_EQ(programEnds, 1);
        // The dialog is destroyed and the boxes cleared before the next case builds a new form.
        dialog.reset();
        boxes.clear();
    }
}

// The start-up ended before it read the saved list: links the run took in
// are added to it at the close (once each), and without any it is left alone.
TEST_F(CloseRuleTest, StartUpThatFailedEarlyKeepsTheSavedListAndAddsTheRunsLinks)
{
    // Two records of six CRLF-ended lines each, one for kRapidLink and one YouTube link, both
    // ending in the folder /tmp.
    const QByteArray saved = "1\r\n" + kRapidLink.toLatin1() + "\r\n?\r\nWaiting\r\n?\r\n/tmp\r\n"
                             "2\r\nhttp://www.youtube.com/watch?v=x\r\n?\r\nWaiting\r\n?\r\n/tmp\r\n";
    for (const bool linksAdded : {false, true}) {
        SCOPED_TRACE(linksAdded ? "links added" : "nothing added");
        // Calling TearDown then SetUp gives each pass a fresh fixture, with this pass's own file
        // written before load.
        TearDown();
        SetUp();
        boxes.clear();
        programEnds = 0;
        {
            QFile f(modDownSession::LinkListFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(saved);
        }
        // With CreatSubDir saved as yes, this load is expected to fail with the critical
        // initialising message before it reads the list.
        StartUp::SaveSetting("CreatSubDir", "yes");
        load();
        EXPECT_EQ(prompts(), QStringList{"Error While Intializing."});
        EXPECT_EQ(boxes.shown()[0].buttons, forms::vbCritical);
        EXPECT_FALSE(form->ListLoaded);
        if (linksAdded)
            form->ParseLinks(kRapidLink + u' ' + kHotLink, false, true);

        form->cmdClose_Click();
        EXPECT_EQ(programEnds, 1);
        if (!linksAdded) {
            // With nothing added, the file must stay byte for byte as it was written.
            EXPECT_EQ(savedList(), saved);
            continue;
        }
        // Expected result: the RapidShare record kept once with its last line emptied, the YouTube
        // record untouched, and a new record numbered 7 for kHotLink with an empty last line.
        EXPECT_EQ(savedList(), "1\r\n" + kRapidLink.toLatin1() + "\r\n?\r\nWaiting\r\n?\r\n\r\n"
                                   "2\r\nhttp://www.youtube.com/watch?v=x\r\n?\r\nWaiting\r\n?\r\n/tmp\r\n"
                                   "7\r\n" + kHotLink.toLatin1() + "\r\n?\r\nWaiting\r\n?\r\n\r\n");
    }
}

} // namespace
} // namespace mainwindowtest
