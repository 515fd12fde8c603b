// The tray menu and the Start and Stop drop-down menus: every item, the
// toggles brought up to date by a right click, restoring the window, Exit.

#include "tests/mainwindow/MenuFixture.h"

#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedHostMapping.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QTimer>

namespace mainwindowtest {
namespace {

// The captions of a menu in order; separators as "-", items switched off marked "(off)".
QStringList captions(const QMenu* menu)
{
    QStringList out;
    // Each separator becomes "-", and each switched-off item gets " (off)", so one list comparison
    // catches both the order of the items and whether each is enabled.
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    return out;
}

// These are all eight site codes, including 5 (MediaFire), whose items are switched off; that is
// why 5 is missing from every expected set below.
const int kAllSites[] = {1, 2, 3, 4, 5, 6, 7, 8};

// This forward declaration lets chooseAfresh take an ItemCase before the struct is defined further
// down.
struct ItemCase;

class TrayMenuTest : public WiredWindowTest
{
protected:
    // One row per service: waiting, or in work.
    void oneRowPerService(bool inWork)
    {
        // Each row points to an .invalid host, which never resolves, so a service that starts
        // cannot finish. The last field marks the row as in work when inWork is true.
        for (int site : kAllSites)
            addRow({site, QStringLiteral("http://unreachable.invalid/%1").arg(site), QStringLiteral("Waiting"), 0,
                    inWork ? 1 : 0});
    }
    // A new list with one row per service, then the item chosen from its menu
    // (the tray menu brought up by a right click first).
    void chooseAfresh(const ItemCase& c, bool inWork);
    void rightClick()
    {
        // The tray receives a right-button-up. The menu must be on screen before anyone reads it,
        // because the right click is what updates its captions and enabled states.
        form->SystemTray->TrayMouseEvent(SystemTray::RightButtonUp);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menuForm->TRAYMENU));
    }
    // The services whose row left "Waiting" (a start) or reads "Stopped" (a stop).
    QList<int> started() const
    {
        QList<int> out;
        // Any status other than "Waiting" counts, so both a start and a "Stopped" status show up.
        // The list comes out in ascending site order, matching the expected lists.
        for (int site : kAllSites)
            if (status(site) != QLatin1String("Waiting"))
                out << site;
        return out;
    }
};

TEST_F(TrayMenuTest, MenusHoldTheirItemsInOrderWithMediaFireSwitchedOff)
{
    EXPECT_EQ(menuForm->windowTitle(), "Menu Holder");
    EXPECT_EQ(menuForm->Label1->text(), "This form is just a menu holder");
    EXPECT_TRUE(menuForm->IsLoaded());
    EXPECT_FALSE(menuForm->isVisible());
    EXPECT_EQ(captions(menuForm->mnuStart),
              QStringList({"Start All", "-", "Start Rapidshare", "Start Youtube", "Start Megaupload", "Start 4Shared",
                           "Start Mediafire (off)", "Start DepositeFiles", "Start Hotfile", "Start FileFactory"}));
    EXPECT_EQ(captions(menuForm->mnuStop),
              QStringList({"Stop All", "-", "Stop Rapidshare", "Stop Youtube", "Stop Megaupload", "Stop 4Shared",
                           "Stop Mediafire (off)", "Stop DepositeFiles", "Stop Hotfile", "Stop FileFactory"}));
    // The Downloads entry is the submenu mnuDownloads, which holds the per-service toggles.
    EXPECT_EQ(captions(menuForm->TRAYMENU), QStringList({"Show Haulwise Download manager", "-", "Downloads", "-",
                                                         "Exit Haulwise Download manager"}));
    EXPECT_EQ(captions(menuForm->mnuDownloads),
              QStringList({"Start All Sites", "Stop All Sites", "-", "Start RapidShare", "Start Youtube",
                           "Start MegaUpload", "Start 4Shared", "Start MediaFire (off)", "Start DepositFiles",
                           "Start HotFile", "Start FileFactory"}));
    // The menus are the menu form's, not the main window's.
    EXPECT_FALSE(form->isAncestorOf(menuForm->TRAYMENU));
}

TEST_F(TrayMenuTest, DropDownArrowsPopTheStartAndStopMenusBesideTheirButtons)
{
    form->show();
    forms::SkinButton* start = form->cmdStartDownload;
    // The click lands on the drop-down part of the button, which pops the menu.
    QTest::mouseClick(start, Qt::LeftButton, {}, start->dropDownRect().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menuForm->mnuStart));
    // The menu's top-left corner is placed at the button's top-right corner, in screen
    // coordinates.
    EXPECT_EQ(menuForm->mnuStart->pos(), start->mapToGlobal(QPoint(start->width(), 0)));
    // The Start menu is closed before the Stop menu is tried, so each popup is measured on its
    // own.
    menuForm->mnuStart->close();
    forms::SkinButton* stop = form->cmdStopDownload;
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->dropDownRect().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menuForm->mnuStop));
    EXPECT_EQ(menuForm->mnuStop->pos(), stop->mapToGlobal(QPoint(stop->width(), 0)));
}

TEST_F(TrayMenuTest, RightClickWhileIdleOffersEveryStartAndNoStopAll)
{
    oneRowPerService(false);
    // Captions left over from an earlier click are brought up to date.
    menuForm->mnuStartHotFile->setText(QStringLiteral("Stop HotFile"));
    menuForm->mnuStopAllSites->setEnabled(true);
    rightClick();
    EXPECT_TRUE(menuForm->mnuStatAllSites->isEnabled());
    EXPECT_FALSE(menuForm->mnuStopAllSites->isEnabled());
    // mid(3) skips "Start All Sites", "Stop All Sites" and the separator, leaving only the
    // per-service toggles.
    EXPECT_EQ(captions(menuForm->mnuDownloads).mid(3),
              QStringList({"Start RapidShare", "Start Youtube", "Start MegaUpload", "Start 4Shared",
                           "Start MediaFire (off)", "Start DepositFiles", "Start HotFile", "Start FileFactory"}));
    // Other mouse messages leave the menu alone.
    menuForm->TRAYMENU->close();
    // Mouse events other than the right click must not open the tray menu.
    form->SystemTray->TrayMouseEvent(512);
    form->SystemTray->TrayMouseEvent(516);
    EXPECT_FALSE(menuForm->TRAYMENU->isVisible());
}

TEST_F(TrayMenuTest, ToggleOfAWorkingServiceReadsStopAndStopsIt)
{
    // RapidShare's first page never comes: the service stays on its row.
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    pipelinetest::RapidShareFile file;
    file.id = QStringLiteral("77");
    file.name = QStringLiteral("slow.zip");
    // The reply is held back for 120000 ms, so the first page fetch is still open when the stop
    // arrives.
    testsupport::LoopbackHttpServer::Reply never = testsupport::LoopbackHttpServer::Reply::ok("<html></html>", "text/html");
    never.delayMs = 120000;
    server.route(QString::fromLatin1(pipelinetest::kRapidHost), file.linkPath(), never);
    // RapidShare's host is routed to the loopback server for as long as this object lives.
    net::ScopedHostMapping page(QString::fromLatin1(pipelinetest::kRapidHost), server.port());
    form->ParseLinks(file.link(), false, true);
    // A finished HotFile row must not turn its toggle into "Stop".
    addRow({SiteCode::HotFile, kHotLink, QStringLiteral("Complete")});

    QString toggleCaption, hotFileCaption;
    bool stopAllEnabled = false;
    // StartDownloadRapidShareLinks blocks while it runs the event loop, so this timer fires during
    // the fetch. It records the menu as it looks while the service works, then chooses the toggle,
    // which now stops the service.
    QTimer::singleShot(100, [&] {
        rightClick();
        toggleCaption = menuForm->mnuStartRapidShare->text();
        hotFileCaption = menuForm->mnuStartHotFile->text();
        stopAllEnabled = menuForm->mnuStopAllSites->isEnabled();
        choose(menuForm->mnuDownloads, menuForm->mnuStartRapidShare);
    });
    // Returns once the page fetch has ended: here by the stop chosen meanwhile.
    form->StartDownloadRapidShareLinks(true);
    EXPECT_EQ(toggleCaption, "Stop RapidShare");
    EXPECT_EQ(hotFileCaption, "Start HotFile");
    EXPECT_TRUE(stopAllEnabled);
    // The status only has to start with "Stopped"; any text after that is allowed.
    EXPECT_TRUE(status(SiteCode::RapidShare).startsWith("Stopped")) << status(SiteCode::RapidShare).toStdString();
    EXPECT_FALSE(form->IsDownloading(SiteCode::RapidShare));

    // After the stop, a new right click switches the toggle back to "Start" and turns Stop All
    // Sites off again.
    rightClick();
    EXPECT_EQ(menuForm->mnuStartRapidShare->text(), "Start RapidShare");
    EXPECT_FALSE(menuForm->mnuStopAllSites->isEnabled());
}

// An item, the menu it sits in and the services it should reach.
struct ItemCase
{
    // Pointers to members let one table name items and menus of whichever menu form the fixture
    // has built.
    QAction* frmMenu::*item;
    QMenu* frmMenu::*menu;
    QList<int> sites;
};

void TrayMenuTest::chooseAfresh(const ItemCase& c, bool inWork)
{
    QAction* item = (*menuForm).*c.item;
    // Each case gets a fresh grid, so started() sees only the rows of this case.
    form->FormatDownloadGrid(true);
    oneRowPerService(inWork);
    // Only the Downloads items need the tray's right click first; the Start and Stop drop-down
    // items are chosen directly.
    if (c.menu == &frmMenu::mnuDownloads)
        rightClick();
    choose((*menuForm).*c.menu, item);
}

// Each start item reaches its own service's start and no other; a row of an
// unreachable host leaves "Waiting" once its service has started.
TEST_F(TrayMenuTest, EveryStartItemStartsItsOwnService)
{
    // The MediaFire items expect nothing because they are switched off, and both "all" items reach
    // every service except 5.
    const ItemCase cases[] = {
        {&frmMenu::mnuRapidshare, &frmMenu::mnuStart, {1}},
        {&frmMenu::mnuYoutube, &frmMenu::mnuStart, {2}},
        {&frmMenu::mnuMegaUpload, &frmMenu::mnuStart, {3}},
        {&frmMenu::mnu4Shared, &frmMenu::mnuStart, {4}},
        {&frmMenu::mnuMediaFire, &frmMenu::mnuStart, {}},
        {&frmMenu::mnuDepositeFiles, &frmMenu::mnuStart, {6}},
        {&frmMenu::mnuHotFile, &frmMenu::mnuStart, {7}},
        {&frmMenu::mnuFileFactory, &frmMenu::mnuStart, {8}},
        {&frmMenu::mnuAll, &frmMenu::mnuStart, {1, 2, 3, 4, 6, 7, 8}},
        {&frmMenu::mnuStartRapidShare, &frmMenu::mnuDownloads, {1}},
        {&frmMenu::mnuStartYoutube, &frmMenu::mnuDownloads, {2}},
        {&frmMenu::mnuStartMegaUpload, &frmMenu::mnuDownloads, {3}},
        {&frmMenu::mnuStart4Shared, &frmMenu::mnuDownloads, {4}},
        {&frmMenu::mnuStartMediaFire, &frmMenu::mnuDownloads, {}},
        {&frmMenu::mnuStartDepoSitFiles, &frmMenu::mnuDownloads, {6}},
        {&frmMenu::mnuStartHotFile, &frmMenu::mnuDownloads, {7}},
        {&frmMenu::mnuStartFileFactory, &frmMenu::mnuDownloads, {8}},
        {&frmMenu::mnuStatAllSites, &frmMenu::mnuDownloads, {1, 2, 3, 4, 6, 7, 8}},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(((*menuForm).*c.item)->text().toStdString());
        chooseAfresh(c, false);
        EXPECT_EQ(started(), c.sites);
        // Everything is stopped between cases, so the next case begins with all services idle.
        form->StopAllDownloads();
    }
}

// The rows are only marked as in work, so a stop shows as the service's stop request.
TEST_F(TrayMenuTest, EveryStopItemAsksItsOwnServiceToStop)
{
    const ItemCase cases[] = {
        {&frmMenu::mnuSRapidshare, &frmMenu::mnuStop, {1}},
        {&frmMenu::mnuSYoutube, &frmMenu::mnuStop, {2}},
        {&frmMenu::mnuSMegaUpload, &frmMenu::mnuStop, {3}},
        {&frmMenu::mnuS4Shared, &frmMenu::mnuStop, {4}},
        {&frmMenu::mnuSMediaFire, &frmMenu::mnuStop, {}},
        {&frmMenu::mnuSDepositeFiles, &frmMenu::mnuStop, {6}},
        {&frmMenu::mnuSHotFile, &frmMenu::mnuStop, {7}},
        {&frmMenu::mnuSFileFactory, &frmMenu::mnuStop, {8}},
        {&frmMenu::mnuSAll, &frmMenu::mnuStop, {1, 2, 3, 4, 6, 7, 8}},
        {&frmMenu::mnuStopAllSites, &frmMenu::mnuDownloads, {1, 2, 3, 4, 6, 7, 8}},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(((*menuForm).*c.item)->text().toStdString());
        // StopRequested is not cleared by the grid reset, so it is cleared here for each case;
        // otherwise a flag left by an earlier case would be counted.
        for (int site : kAllSites)
            form->Pipeline().Slot(site).StopRequested = false;
        // The rows are marked as in work, so a stop has something to act on.
        chooseAfresh(c, true);
        QList<int> asked;
        for (int site : kAllSites)
            if (form->Pipeline().Slot(site).StopRequested)
                asked << site;
        EXPECT_EQ(asked, c.sites);
    }
}

TEST_F(TrayMenuTest, LeftClicksAndShowRestoreAHiddenOrMinimisedWindow)
{
    struct Case
    {
        const char* name;
        bool minimise; // else hidden to the tray
        std::function<void()> restore;
    };
    const Case cases[] = {
        {"double click", false, [this] { form->SystemTray->TrayMouseEvent(515); }},
        {"left button up", true, [this] { form->SystemTray->TrayMouseEvent(514); }},
        {"Show item", false,
         [this] {
             rightClick();
             choose(menuForm->TRAYMENU, menuForm->mnuShow);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->show();
        // Minimising leaves the window on the taskbar, while cmdTray_Click hides it to the tray.
        // The assertion below checks that the right one happened before the restore.
        if (c.minimise)
            form->cmdMinimize_Click();
        else
            form->cmdTray_Click();
        ASSERT_TRUE(c.minimise ? form->isMinimized() : !form->isVisible());
        c.restore();
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->isMinimized());
    }
}

TEST_F(TrayMenuTest, ExitIsRefusedWhileAServiceWorksAndClosesOtherwise)
{
    // A row that is in work is what makes Exit refuse.
    addRow({SiteCode::RapidShare, kRapidLink, QStringLiteral("Starting..."), 0, 1});
    rightClick();
    choose(menuForm->TRAYMENU, menuForm->mnuExit);
    EXPECT_EQ(prompts(), QStringList{"There is one download or more currently running, Please Stop downloading first."});
    EXPECT_TRUE(form->IsLoaded());
    EXPECT_TRUE(menuForm->IsLoaded());

    // Clearing the row's in-work flag directly is enough for the second Exit to go through.
    modDownSession::GetSiteItems(SiteCode::RapidShare).SetField(LinkField::IsDownloading, 0);
    rightClick();
    choose(menuForm->TRAYMENU, menuForm->mnuExit);
    // No new prompt appears; the one from the refused Exit is still the only one.
    EXPECT_EQ(prompts().size(), 1);
    EXPECT_FALSE(menuForm->IsLoaded());
    EXPECT_FALSE(form->IsLoaded());
    // The program's end is asked for exactly once.
    EXPECT_EQ(programEnds, 1);
}

TEST_F(TrayMenuTest, StartAllSitesFromTheTrayDownloadsFromAScriptedService)
{
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    pipelinetest::RapidShareFile file;
    file.id = QStringLiteral("4711");
    file.name = QStringLiteral("holiday.zip");
    file.content = QByteArray(50000, 'h');
    // With no wait seconds, the scripted service hands over the file at once.
    file.waitSeconds = 0;
    pipelinetest::serveRapidShare(server, file);
    net::ScopedHostMapping page(QString::fromLatin1(pipelinetest::kRapidHost), server.port());
    // The page host and the file host both map to the same loopback port, so one server answers
    // both.
    net::ScopedHostMapping files(QString::fromLatin1(pipelinetest::kFileHost), server.port());
    form->ParseLinks(file.link(), false, true);
    ASSERT_EQ(status(SiteCode::RapidShare), "Waiting");

    rightClick();
    choose(menuForm->mnuDownloads, menuForm->mnuStatAllSites);
    // The test waits up to 60000 ms for the row to reach "Complete" and reports the last status if
    // it never does.
    ASSERT_TRUE(testsupport::waitUntil([&] { return status(SiteCode::RapidShare) == "Complete"; }, 60000))
        << status(SiteCode::RapidShare).toStdString();
    // The file is saved under its own name in the download folder shown on the form, and its bytes
    // must match what was served.
    QFile saved(form->txtDownloadDir->text() + QStringLiteral("/") + file.name);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), file.content);
}

} // namespace
} // namespace mainwindowtest
