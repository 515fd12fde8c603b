// The main window's own controls: captions and tooltips, the link box and its
// hint, the add button, the check boxes, the shell commands, the window
// buttons, dragging, the drop-down arrows and the hand-off link box.

#include "tests/mainwindow/MainWindowFixture.h"

#include "common/AppTexts.h"
#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "downloadlist/DownloadList.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/HandoffReceiver.h"
#include "platform/registry/WinReg.h"
#include "platform/shell/NotifyIcon.h"
#include "platform/win/WidgetWindow.h"
#include "platform/win/WinUser.h"
#include "tests/support/WaitUntil.h"
#include "traycontrol/TrayIconIds.h"

#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>

#include <optional>
#include <QWheelEvent>

namespace mainwindowtest {
namespace {

using forms::SkinButton;

// Drives the main window from the MainWindowTest fixture through its own controls and checks what
// each one produces: captions, link-box text, filed links, saved settings, started processes, and
// tray and menu calls. Most tests call load() first so the window is fully set up. Some tests
// click through QTest so that real widget events run. Others call the *_Click and focus handlers
// directly. Fixture recorders collect what the window hands to other parts: menus, balloons,
// starts, and the message boxes read through prompts(). siteLinks() and setting() read back the
// download list and the stored settings. Some tests swap global state (the process-start backend,
// PATH, the window procedure, a registered library path) and restore it before they end.
class MainWindowControls : public MainWindowTest
{
};

TEST_F(MainWindowControls, ButtonsCarryTheirCaptionsAndTooltips)
{
    struct Case
    {
        SkinButton* button;
        const char* caption;
        const char* tip;
    };
    const Case cases[] = {
        {form->cmdAddLinks, "", "Add To Download List"},
        {form->cmdStartDownload, "Start Download", "Complete and Error items will be skipped"},
        {form->cmdStopDownload, "Stop Download", ""},
        {form->cmdRemoveSelected, "", "Remove Selected Item(s)"},
        {form->cmdClearList, "", "Clear List (Remove All Items)"},
        {form->cmdClearComplete, "", "Remove All Complete items"},
        {form->cmdClearError, "", "Remove All Error items"},
        {form->cmdRedownload, "", "Reset selected item(s) status to be downloaded next time you start download"},
        {form->cmdUp, "", "Move Selected Waiting Item Up"},
        {form->cmdDown, "", "Move Selected Waiting Item Down"},
        {form->cmdExpandCollapse, "", "Expand/Collapse All"},
        {form->cmdBrowse, "&Browse", ""},
        {form->lblOptions, "", "Options"},
        {form->lblUpdate, "", "Update"},
        {form->cmdHelp, "", "Help"},
        {form->cmdAbout, "", "About"},
        {form->cmdMinimize, "", "Minimize"},
        {form->cmdTray, "", "Minimize to system tray"},
        {form->cmdClose, "", "Close"},
    };
    // An empty string in the table means the control must have no caption or no tooltip, so both
    // columns are checked for every entry.
    for (const Case& c : cases) {
        // Each failure message carries the other column, so a mismatch shows which control it came
        // from.
        EXPECT_EQ(c.button->text(), QString::fromLatin1(c.caption)) << c.tip;
        EXPECT_EQ(c.button->toolTip(), QString::fromLatin1(c.tip)) << c.caption;
    }
    // Only these two buttons are checked for drop-down arrows;
    // DropDownArrowsPopTheirMenusAtTheButtonsTopRight clicks them.
    EXPECT_TRUE(form->cmdStartDownload->hasDropDown());
    EXPECT_TRUE(form->cmdStopDownload->hasDropDown());
    EXPECT_EQ(form->DownloadGrid->toolTip(), "Download List");
    EXPECT_EQ(form->fraMain->Caption(), "Haulwise Downloader");
    EXPECT_EQ(form->lblCreate->text(), "Create sub folder for each site");
    EXPECT_EQ(form->lblShutdown->text(), "Shutdown after all downloads complete");
    EXPECT_EQ(form->lblDownloadFolder->text(), "Download Folder:");
    EXPECT_EQ(form->lblDownloadDirectory->text(), "Download Directory:");
    // The tray tooltip is the same title text that
    // TrayIconIsTheControlsAndCarriesClicksAndBalloons searches for to find its own icon.
    EXPECT_EQ(form->SystemTray->ToolTip(), AppTexts::Title);
    EXPECT_EQ(form->windowTitle(), AppTexts::Title);
    // txtCapture is the box whose native window receives handed-over text in the later tests, so
    // it is never shown.
    EXPECT_TRUE(form->txtCapture->isHidden());
}

TEST_F(MainWindowControls, LoadedWindowIsFramelessAtItsSize)
{
    // load() must run first: it gives the 800x495 frameless size, creates the tray icon and makes
    // exactly one "load" call on the menu host.
    load();
    EXPECT_EQ(form->size(), QSize(800, 495));
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->SystemTray->IsCreated());
    EXPECT_EQ(menus.calls, QStringList({"load"}));
}

TEST_F(MainWindowControls, LinkBoxStartsWithItsDesignTextAndKeepsTheHint)
{
    const QString sentence = QStringLiteral(
        "Type or paste the sharing links, You can paste the whole web page and the program will extract the valid "
        "links.");
    // The hint is 242 characters long: 9 spaces, the sentence, then 59 spaces, then more text that
    // this test does not pin.
    EXPECT_EQ(frmMain::LinkBoxHint().size(), 242);
    EXPECT_TRUE(frmMain::LinkBoxHint().startsWith(QString(9, u' ') + sentence + QString(59, u' ')));
    // A fresh window shows the longer design text, which ends in CR LF, not the hint; a focus-in
    // clears either one.
    EXPECT_EQ(form->txtLinks->Text(), frmMain::LinkBoxDesignText());
    EXPECT_TRUE(frmMain::LinkBoxDesignText().endsWith(QStringLiteral("program options.\r\n")));

    struct Case
    {
        QString before;
        bool focusIn; // else focus out
        QString after;
    };
    // Focus-in clears the box only when it holds exactly the design text or the hint; any other
    // text stays, even the hint sentence in lower case. Focus-out refills a box that is empty or
    // holds only blanks and line breaks, giving CR LF plus the hint. Any text with something else
    // in it is left as it is, including its surrounding spaces.
    const Case cases[] = {
        {frmMain::LinkBoxDesignText(), true, QString()},
        {frmMain::LinkBoxHint(), true, QString()},
        {QStringLiteral("my own text"), true, QStringLiteral("my own text")},
        {sentence.toLower(), true, sentence.toLower()}, // case-sensitive search
        {QString(), false, QStringLiteral("\r\n") + frmMain::LinkBoxHint()},
        {QStringLiteral("  \r\n  "), false, QStringLiteral("\r\n") + frmMain::LinkBoxHint()},
        {QStringLiteral(" kept "), false, QStringLiteral(" kept ")},
    };
    for (const Case& c : cases) {
        // The handlers are called directly here, so no focus events are involved;
        // FocusEventsReachTheHintHandlers covers the event path.
        form->txtLinks->setText(c.before);
        if (c.focusIn)
            form->txtLinks_GotFocus();
        else
            form->txtLinks_LostFocus();
        EXPECT_EQ(form->txtLinks->Text(), c.after) << c.before.toStdString();
    }
}

TEST_F(MainWindowControls, FocusEventsReachTheHintHandlers)
{
    form->show();
    form->activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == form.get(); }, 10000))
        << "the window never became active, so no focus event can reach it";
    // Real focus changes in the active window: the box hears them as events.
    form->txtLinks->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(form->txtLinks->hasFocus());
    // The handler may run after setFocus returns, so the text is polled for up to 5 s instead of
    // being read at once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return form->txtLinks->Text().isEmpty(); }, 5000))
        << "focus in left the design text: " << form->txtLinks->Text().toStdString();
    form->cmdBrowse->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(form->txtLinks->hasFocus());
    // A real focus-out gives the same result as calling txtLinks_LostFocus on an empty box: CR LF
    // followed by the hint.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return form->txtLinks->Text() == QStringLiteral("\r\n") + frmMain::LinkBoxHint(); }, 5000))
        << "focus out did not put the hint back: " << form->txtLinks->Text().toStdString();
}

TEST_F(MainWindowControls, AddButtonFilesTypedLinksAndPutsTheHintBack)
{
    load();
    // Typed lines end in CR LF for the recogniser, as in a multi-line text box.
    form->txtLinks->setPlainText(kRapidLink + u'\n' + kHotLink + u'\n' + kRapidLink);
    // The two different links are filed under their own sites. The repeated first link is filed
    // once, so the balloon counts 2.
    QTest::mouseClick(form->cmdAddLinks, Qt::LeftButton);
    EXPECT_EQ(siteLinks(SiteCode::RapidShare), QStringList{kRapidLink});
    EXPECT_EQ(siteLinks(SiteCode::HotFile), QStringList{kHotLink});
    EXPECT_EQ(balloons, QStringList{"2 Links Added"});
    // After an add the box holds the bare hint, without the leading CR LF that a focus-out puts in
    // front of it.
    EXPECT_EQ(form->txtLinks->Text(), frmMain::LinkBoxHint());
    // The added links are in view: their site rows open.
    DownloadGridModel* model = form->DownloadGrid->gridModel();
    // siteIndex is given the site code minus one: grid rows count from zero, unlike the site
    // codes.
    EXPECT_TRUE(form->DownloadGrid->isExpanded(model->siteIndex(SiteCode::RapidShare - 1)));
    EXPECT_TRUE(form->DownloadGrid->isExpanded(model->siteIndex(SiteCode::HotFile - 1)));
    EXPECT_FALSE(form->DownloadGrid->isExpanded(model->siteIndex(SiteCode::Youtube - 1)));
    EXPECT_FALSE(form->IsAnyDownloading()); // StartAfterCatch is off

    // Text without any recognised link brings a message box instead of a balloon.
    form->txtLinks->setText(QStringLiteral("abc"));
    form->cmdAddLinks_Click();
    EXPECT_EQ(prompts(), QStringList{"No Supported links Found."});

    // The recorders are emptied so the next checks see only what a click on the bare hint
    // produces.
    boxes.clear();
    balloons.clear();
    form->cmdAddLinks_Click(); // the hint itself adds nothing and says nothing
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_TRUE(balloons.isEmpty());
    EXPECT_EQ(form->txtLinks->Text(), frmMain::LinkBoxHint());
}

TEST_F(MainWindowControls, CheckBoxesToggleFromTheirLabelsAndOnlyOneIsSaved)
{
    load();
    ASSERT_EQ(form->chkCreate->Value(), 0);
    // A click on the label toggles the box just as a click on the box does. Each toggle of
    // chkCreate is saved at once under CreatSubDir as "1" or "0".
    QTest::mouseClick(form->lblCreate, Qt::LeftButton);
    EXPECT_EQ(form->chkCreate->Value(), 1);
    EXPECT_EQ(setting("CreatSubDir"), "1");
    QTest::mouseClick(form->chkCreate, Qt::LeftButton);
    EXPECT_EQ(form->chkCreate->Value(), 0);
    EXPECT_EQ(setting("CreatSubDir"), "0");

    QTest::mouseClick(form->lblShutdown, Qt::LeftButton);
    EXPECT_EQ(form->chkShutDown->Value(), 1);
    form->lblShutdown_Click();
    EXPECT_EQ(form->chkShutDown->Value(), 0);
    EXPECT_EQ(setting("ShutDown"), "<none>");
    // setValue returns false for 2 and accepts no value outside 0 and 1 here.
    EXPECT_FALSE(form->chkCreate->setValue(2));
}

// Writes the help page where the program looks for it first.
QString shipHelp(const QString& programFolder)
{
    // frmMain::HelpFile() is expected to resolve to this path, as the next test checks.
    const QString help = programFolder + QStringLiteral("/Help.html");
    QFile f(help);
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions that return void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body>help</body></html>");
    return help;
}

TEST_F(MainWindowControls, HelpAndUpdateOpenThroughTheDesktopOpener)
{
    // The page must exist before the click; without it Help reports it missing and starts nothing,
    // as HelpAndUpdateSaySoWhenNothingOpensThem shows.
    const QString help = shipHelp(path("program"));
    QTest::mouseClick(form->cmdHelp, Qt::LeftButton);
    QTest::mouseClick(form->lblUpdate, Qt::LeftButton);
    // Both clicks go to the fixture's starts recorder, which accepts them at this point, so there
    // are two requests and no message.
    ASSERT_EQ(starts.requests().size(), 2u);
    EXPECT_EQ(frmMain::HelpFile(), help);
    EXPECT_EQ(starts.requests()[0].file, "xdg-open");
    EXPECT_EQ(starts.requests()[0].parameters, help);
    EXPECT_EQ(starts.requests()[1].file, "xdg-open");
    // Only the tail of the update address is pinned: the page name with its V and N query
    // parameters.
    EXPECT_TRUE(starts.requests()[1].parameters.endsWith("/updates.html?V=1.0.0.0&N=HaulwiseDownloadManager"))
        << starts.requests()[1].parameters.toStdString();
    // A condition that never holds turns waitUntil into a plain 200 ms pause, so a late message
    // has time to appear before prompts() is checked.
    testsupport::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(prompts().isEmpty());

    // An opener that can not be started: each button says so, with what it meant to open.
    starts.setAccept(false);
    // The handlers are called directly and both messages are checked straight away, without any
    // wait.
    form->cmdHelp_Click();
    form->lblUpdate_Click();
    ASSERT_EQ(prompts().size(), 2);
    EXPECT_EQ(prompts()[0], "Nothing on this computer could open the help file. Open it with a web browser: " + help);
    EXPECT_EQ(prompts()[1], "Nothing on this computer could open the update page. Open it with a web browser: "
                                + frmMain::UpdatePageAddress());
}

// Starts programs for real, over the recorder of the fixture, while it lives.
class RealProcessStart : public shell::ProcessStartBackend
{
public:
    // The backend it replaces is kept so the destructor can put it back. Instances must therefore
    // be destroyed in reverse order of creation.
    RealProcessStart() : m_previous(shell::setProcessStartBackend(this)) {}
    ~RealProcessStart() override { shell::setProcessStartBackend(m_previous); }
    // Every request is spawned for real and its process id is returned.
    pid_t start(const shell::ProcessStartRequest& request) override { return shell::SpawnProcess(request); }

private:
    shell::ProcessStartBackend* m_previous;
};

// The desktop's opener as a stand-in: records what it was given, then ends
// with the exit code given (xdg-open ends with 3 when no program takes the file).
void writeOpener(const QString& folder, const QString& record, int exitCode)
{
    // The file is named xdg-open so that a PATH holding only this folder finds it.
    const QString opener = folder + QStringLiteral("/xdg-open");
    QFile f(opener);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The script writes its first argument, without a newline, to the record file and then exits
    // with the given code. QString::arg fills %1 with the record path and %2 with the exit code.
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(record).arg(exitCode).toLocal8Bit());
    f.close();
    // Read, write and execute for the owner only; without the execute bit the shell could not run
    // the script.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(MainWindowControls, HelpAndUpdateSaySoWhenNothingOpensThem)
{
    // Lives for the whole test, so every start in this test is a real process until realStarts
    // goes out of scope.
    RealProcessStart realStarts;
    const QString bin = path("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is narrowed to the bin folder alone, so the only opener that can be found is the one
    // this test writes. The old value is put back at the end.
    qputenv("PATH", bin.toLocal8Bit());
    const QString record = path("opened.txt");
    // Reads what the opener recorded; gives an empty string while the record file does not exist.
    auto opened = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    };
    // Keeps only the "nothing could open it" messages, leaving out others such as the missing-file
    // one.
    auto nothingOpened = [&] { return prompts().filter(QStringLiteral("Nothing on this computer")); };

    // No page beside the program: said at once, nothing started.
    form->cmdHelp_Click();
    const QStringList missing = prompts().filter(QStringLiteral("help file"));
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing[0].startsWith("The help file was not found: ")) << missing[0].toStdString();
    EXPECT_TRUE(opened().isEmpty());

    const QString help = shipHelp(path("program"));
    const QString update = frmMain::UpdatePageAddress();
    struct Button
    {
        const char* name;
        void (frmMain::*click)();
        QString target;
        QString told;
    };
    // Each button is paired with the target it should hand to the opener and the exact message it
    // gives when nothing opens that target.
    const Button buttons[] = {
        {"help", &frmMain::cmdHelp_Click, help,
         "Nothing on this computer could open the help file. Open it with a web browser: " + help},
        {"update", &frmMain::lblUpdate_Click, update,
         "Nothing on this computer could open the update page. Open it with a web browser: " + update},
    };
    struct Case
    {
        const char* name;
        int opener; // its exit code; -1: no opener at all
        bool told;
    };
    // Exit code 0 counts as opened. Exit 3 must bring the message. With -1 no opener file exists,
    // so the start itself fails.
    const Case cases[] = {
        {"an opener that takes it", 0, false},
        {"an opener with no program for it", 3, true},
        {"no opener on this computer", -1, true},
    };
    for (const Button& button : buttons) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(button.name) + ": " + c.name);
            // Messages, the record and the opener left by the previous case are removed, so each
            // case starts from nothing.
            boxes.clear();
            QFile::remove(record);
            QFile::remove(bin + QStringLiteral("/xdg-open"));
            if (c.opener >= 0)
                writeOpener(bin, record, c.opener);
            ((*form).*button.click)();
            if (c.told) {
                // The result is known only after the spawned opener has ended, so the message is
                // awaited for up to 10 s.
                EXPECT_TRUE(testsupport::waitUntil([&] { return !nothingOpened().isEmpty(); }, 10000));
                ASSERT_EQ(nothingOpened().size(), 1);
                EXPECT_EQ(nothingOpened()[0], button.told);
            } else {
                EXPECT_TRUE(testsupport::waitUntil([&] { return opened() == button.target; }, 10000))
                    << opened().toStdString();
                // A half-second pause gives a wrongly sent message time to show up before checking
                // that there is none.
                testsupport::waitUntil([] { return false; }, 500);
                EXPECT_TRUE(nothingOpened().isEmpty());
            }
            // Whenever an opener exists it must have been given the target, even when it then
            // exits with 3.
            if (c.opener >= 0) {
                EXPECT_TRUE(testsupport::waitUntil([&] { return opened() == button.target; }, 10000))
                    << opened().toStdString();
            }
        }
    }
    qputenv("PATH", oldPath);
}

TEST_F(MainWindowControls, WindowButtonsMinimiseAndHideToTheTray)
{
    load();
    form->show();
    // The minimise button sets the minimised state; the window stays shown.
    QTest::mouseClick(form->cmdMinimize, Qt::LeftButton);
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    // The state is reset so the tray button starts from a normal window.
    form->setWindowState(Qt::WindowNoState);
    QTest::mouseClick(form->cmdTray, Qt::LeftButton);
    // The tray button hides the window, while the tray icon stays created and the form stays
    // loaded.
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->SystemTray->IsCreated());
    EXPECT_TRUE(form->IsLoaded());

    // Without a menu form, a click on the tray icon still brings it back.
    form->setMenuHost(nullptr);
    // Event 517 leaves the window hidden; event 515 brings it back.
    form->SystemTray->TrayMouseEvent(517);
    EXPECT_FALSE(form->isVisible());
    form->SystemTray->TrayMouseEvent(515);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindowControls, WithoutATrayTheTrayButtonMinimisesToTheTaskbar)
{
    trayHost.reset(); // a desktop without a notification area
    load();
    // The tray object is still created but is not shown in a tray, so the tray button minimises
    // the window and keeps it visible.
    ASSERT_TRUE(form->SystemTray->IsCreated());
    EXPECT_FALSE(form->SystemTray->ShownInTray());
    form->show();
    QTest::mouseClick(form->cmdTray, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
}

TEST_F(MainWindowControls, ALaterStartBringsTheWindowForwardOnlyWithoutATray)
{
    load();
    form->show();
    form->cmdTray_Click();
    ASSERT_FALSE(form->isVisible());
    // The hidden capture box's native handle is what AskToShow is given to reach the running
    // window.
    const win32::HWND box = frmMain::hWnd(form->txtCapture);
    // With a tray the window stays there; the user finds it through the icon.
    EXPECT_FALSE(LinkHandoff::AskToShow(box));
    EXPECT_FALSE(form->isVisible());

    trayHost.reset();
    form->showMinimized();
    // Once the tray host is gone, AskToShow returns true and restores the minimised window to a
    // normal, visible one.
    EXPECT_TRUE(LinkHandoff::AskToShow(box));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->txtCapture->Text().isEmpty()); // no text arrived
}

// Keeps the window messages the main window's procedure chain sees.
QList<std::pair<win32::UINT, win32::WPARAM>> g_seen;
// Holds the procedure that recordingProc replaced; the test restores it before it ends.
win32::WNDPROC g_previous = nullptr;
// Records only non-client left-button-down messages, with their hit-test code, and returns 0
// without passing them on. Every other message goes to the previous procedure.
win32::LRESULT recordingProc(win32::HWND h, win32::UINT msg, win32::WPARAM w, win32::LPARAM l)
{
    if (msg == win32::WM_NCLBUTTONDOWN) {
        g_seen.append({msg, w});
        return 0; // swallowed: no real move in a test
    }
    return win32::CallWindowProcA(g_previous, h, msg, w, l);
}

TEST_F(MainWindowControls, PanelAndTopStripDragTheWindow)
{
    load();
    form->show();
    const win32::HWND h = frmMain::hWnd(form.get());
    // A handle above zero means the shown form has a native window that can be subclassed.
    ASSERT_GT(h, 0);
    g_seen.clear();
    // SetWindowLongPtrA returns the old procedure, which recordingProc forwards all other messages
    // to.
    g_previous = reinterpret_cast<win32::WNDPROC>(
        win32::SetWindowLongPtrA(h, win32::GWLP_WNDPROC, reinterpret_cast<win32::LONG_PTR>(&recordingProc)));

    // A press on the main panel must produce exactly one WM_NCLBUTTONDOWN with HTCAPTION, the
    // message that moves a window as if its title bar were dragged.
    QTest::mousePress(form->fraMain, Qt::LeftButton, {}, QPoint(300, 200));
    ASSERT_EQ(g_seen.size(), 1);
    EXPECT_EQ(g_seen[0].second, win32::WPARAM(win32::HTCAPTION));

    // Exactly one of these two calls adds a message, so the drag strip's edge lies between 79 and
    // 80 twips in the last argument.
    form->Form_MouseDown(1, 0, 0, 79); // twips
    form->Form_MouseDown(1, 0, 0, 80);
    EXPECT_EQ(g_seen.size(), 2);
    // The original procedure is put back before the form is destroyed.
    win32::SetWindowLongPtrA(h, win32::GWLP_WNDPROC, reinterpret_cast<win32::LONG_PTR>(g_previous));
}

TEST_F(MainWindowControls, DropDownArrowsPopTheirMenusAtTheButtonsTopRight)
{
    load();
    form->show();
    SkinButton* start = form->cmdStartDownload;
    // A click at the centre of dropDownRect opens the button's menu instead of running its
    // ordinary action.
    QTest::mouseClick(start, Qt::LeftButton, {}, start->dropDownRect().center());
    EXPECT_EQ(menus.calls.last(), "start menu");
    // The menu point is the button's top-right corner in screen coordinates.
    EXPECT_EQ(menus.lastPoint, start->mapToGlobal(QPoint(start->width(), 0)));
    SkinButton* stop = form->cmdStopDownload;
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->dropDownRect().center());
    EXPECT_EQ(menus.calls.last(), "stop menu");
    // The body of the button is the ordinary click: no menu.
    menus.calls.clear();
    QTest::mouseClick(stop, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(menus.calls.isEmpty());

    // With the menu host in place, tray event 517 is passed to it and recorded as its number.
    form->SystemTray->TrayMouseEvent(517);
    EXPECT_EQ(menus.calls, QStringList{"517"});
}

TEST_F(MainWindowControls, LinkBoxWindowReceivesHandedOverText)
{
    load();
    const win32::HWND box = frmMain::hWnd(form->txtCapture);
    ASSERT_GT(box, 0);
    // The capture box's handle is saved under AppTextHandle as a decimal number.
    EXPECT_EQ(setting("AppTextHandle"), QString::number(box));

    // The text is sent as local 8-bit bytes in a WM_SETTEXT, as another process would send it; the
    // test expects a nonzero result.
    auto send = [box](const QString& text) {
        const QByteArray bytes = text.toLocal8Bit();
        return win32::SendMessageA(box, win32::WM_SETTEXT, 0, reinterpret_cast<win32::LPARAM>(bytes.constData()));
    };
    // CR LF, a lone LF and blanks arrive exactly as sent.
    EXPECT_NE(send(QStringLiteral("see ") + kRapidLink + QStringLiteral("\r\n") + kHotLink), 0);
    EXPECT_EQ(siteLinks(SiteCode::RapidShare), QStringList{kRapidLink});
    EXPECT_EQ(siteLinks(SiteCode::HotFile), QStringList{kHotLink});
    // Once its links are filed, the capture box is emptied.
    EXPECT_EQ(form->txtCapture->Text(), QString());
    EXPECT_TRUE(prompts().isEmpty());

    const QString caught = QStringLiteral("http://rapidshare.com/files/2/c.zip");
    // With DoNothing on, the prefixed link is not filed. With it off, the mixed-case prefix is
    // recognised and its link is filed after the first one.
    form->DoNothing = true;
    send(QStringLiteral(":tallytabport:") + caught); // dropped
    EXPECT_EQ(siteLinks(SiteCode::RapidShare).size(), 1);
    form->DoNothing = false;
    send(QStringLiteral(":TallyTabPort:") + caught);
    EXPECT_EQ(siteLinks(SiteCode::RapidShare), QStringList({kRapidLink, caught}));
    send(QStringLiteral("abc")); // short: silent
    EXPECT_TRUE(prompts().isEmpty());

    // The prefix counts only with its closing colon.
    EXPECT_TRUE(HandoffReceiver::IsPrefixed(QStringLiteral(":TALLYTABPORT:")));
    EXPECT_FALSE(HandoffReceiver::IsPrefixed(QStringLiteral(":TALLYTABPORT")));
}

TEST_F(MainWindowControls, HandOffStartsEveryServiceWhenAskedEvenForADroppedText)
{
    load();
    // Setting the text directly files the link, which then waits with status Waiting.
    form->txtCapture->setText(kHotLink);
    ASSERT_EQ(siteLinks(SiteCode::HotFile), QStringList{kHotLink});
    LinkCursor row = modDownSession::GetSiteItems(SiteCode::HotFile);
    ASSERT_EQ(row.FieldText(LinkField::Status), "Waiting");

    // Both flags are on: the prefixed link is dropped, but the services are still started.
    form->StartAfterCatch = true;
    form->DoNothing = true;
    form->txtCapture->setText(QStringLiteral(":TALLYTABPORT:http://rapidshare.com/files/3/d.zip"));
    EXPECT_EQ(siteLinks(SiteCode::RapidShare), QStringList());
    // Once the sender has its answer: the services' fetches wait in nested loops.
    EXPECT_EQ(row.FieldText(LinkField::Status), "Waiting");
    EXPECT_TRUE(testsupport::waitUntil([&] { return row.FieldText(LinkField::Status) != "Waiting"; }, 10000));
}

TEST_F(MainWindowControls, TrayIconIsTheControlsAndCarriesClicksAndBalloons)
{
    load();
    // UsesControl must be true for this test to check the icon that the shell sees.
    ASSERT_TRUE(form->SystemTray->UsesControl());
    // Finds the icon by its tooltip among all the shell's notify icons; gives an empty optional
    // when none carries the title.
    auto ours = [] {
        for (const shell::NotifyIconState& icon : shell::NotifyIcons())
            if (icon.tip == AppTexts::Title)
                return std::optional<shell::NotifyIconState>(icon);
        return std::optional<shell::NotifyIconState>();
    };
    const std::optional<shell::NotifyIconState> icon = ours();
    ASSERT_TRUE(icon.has_value());
    EXPECT_FALSE(icon->image.isNull());

    // Actions sent straight to the icon reach the menu host, recorded by their numbers after the
    // "load" call.
    EXPECT_TRUE(shell::NotifyIconAction(icon->owner, icon->id, 517));
    EXPECT_TRUE(shell::NotifyIconAction(icon->owner, icon->id, 515));
    EXPECT_EQ(menus.calls, QStringList({"load", "517", "515"}));

    form->ParseLinks(kRapidLink, false, true);
    // A single new link gives the singular balloon text, titled with the program title.
    EXPECT_EQ(ours()->balloonText, "1 Link Added");
    EXPECT_EQ(ours()->balloonTitle, AppTexts::Title);

    // Closing the window removes its icon from the shell.
    form->cmdClose_Click();
    EXPECT_FALSE(ours().has_value());
}

// The control comes from the library beside the program, whatever the user's
// settings had registered before: another copy of it, or one since removed.
TEST_F(MainWindowControls, TrayControlIsTheOneBesideTheProgramWhateverWasRegisteredBefore)
{
    // canonicalFilePath gives an empty string for a missing file, so the library must already be
    // beside the program for this to match.
    const QString beside = QFileInfo(path("program") + QStringLiteral("/Glimtray.so")).canonicalFilePath();
    const QString elsewhere = path("elsewhere") + QStringLiteral("/Glimtray.so");
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    // A second, existing copy of the library in another folder, used as an earlier registration.
    ASSERT_TRUE(QFile::copy(QStringLiteral(HAULWISE_GLIMTRAY), elsewhere));
    // The registry key that holds the library path for the tray control's class id.
    const QString server = QStringLiteral("CLSID\\%1\\InprocServer32").arg(QLatin1String(TrayIconIds::Clsid));
    const CRegister reg;
    // Three earlier states: nothing registered, the other copy, and a path to a file that does not
    // exist.
    for (const QString& before : {QString(), elsewhere, path("removed") + QStringLiteral("/Glimtray.so")}) {
        SCOPED_TRACE(before.isEmpty() ? std::string("nothing registered") : before.toStdString());
        if (!before.isEmpty()) {
            ASSERT_TRUE(reg.REGSaveSetting(win32::HKEY_CLASSES_ROOT, server, QStringLiteral("*"), before));
        }
        // A new form for each case, so load() sets up the tray control again.
        form = std::make_unique<frmMain>();
        load();
        EXPECT_TRUE(form->SystemTray->UsesControl());
        // In each case, after load, the registered path is the canonical one beside the program.
        EXPECT_EQ(reg.REGGetSetting(win32::HKEY_CLASSES_ROOT, server, QStringLiteral("*"), QString()), beside);
    }
}

TEST_F(MainWindowControls, WheelOverTheGridScrollsOneLineThroughTheWindowHook)
{
    load();
    form->show();
    // Sixty links give the grid enough rows to need a scroll bar with more than five steps.
    for (int i = 0; i < 60; ++i)
        modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/%1/f.zip").arg(i), SiteCode::RapidShare);
    form->RebindDownloadGrid(); // shows the site with links expanded
    QScrollBar* bar = form->DownloadGrid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 5);

    // Builds a vertical wheel event of the given delta at (50, 50) in the viewport and delivers it
    // synchronously.
    auto turn = [&](int delta) {
        QWidget* viewport = form->DownloadGrid->viewport();
        const QPointF at(50, 50);
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    form->DownloadGrid->setFocus();
    const int start = bar->value();
    turn(-360); // towards the user, however far: one line
    EXPECT_EQ(bar->value(), start + 1);
    // One notch the other way moves back exactly one line.
    turn(120);
    EXPECT_EQ(bar->value(), start);

    form->txtLinks->setFocus(); // another control active: the hook leaves the grid alone
    turn(-120);
    // With focus outside the grid, a wheel turn leaves the grid's scroll position where it was.
    EXPECT_EQ(bar->value(), start);
}

} // namespace
} // namespace mainwindowtest
