// The list commands beside the grid: clear complete, clear errors, clear all,
// redownload, remove ticked and the two moves.

#include "tests/mainwindow/MenuFixture.h"

#include "platform/forms/MsgBox.h"

#include <functional>

namespace mainwindowtest {
namespace {

using Rows = std::vector<ListRow>;

// Every link row in list order as "site url status tick work".
QStringList snapshot()
{
    // Writes each link row as five fields. The two-string arg call fills %2 and %3 at once, so a
    // row {RS, "c"} reads "1 c Waiting 0 0", using the defaults Waiting, unticked and not in work.
    QStringList out;
    const auto list = modMain::GetDownloadList();
    for (int s = 0; s < list->SiteRowCount(); ++s)
        for (int r = 0; r < list->LinkRowCount(s); ++r)
            out << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(list->LinkValue(s, r, LinkField::ItemID).toInt())
                       .arg(list->LinkValue(s, r, LinkField::LinkURL).toString(),
                            list->LinkValue(s, r, LinkField::Status).toString())
                       .arg(list->LinkValue(s, r, LinkField::CheckBox).toInt())
                       .arg(list->LinkValue(s, r, LinkField::IsDownloading).toInt());
    return out;
}

// These must match the shown prompt texts exactly, character for character, because prompts() is
// compared as a whole.
const QString kBusy = QStringLiteral("There is one download or more currently running, Please Stop downloading first.");
const QString kSure = QStringLiteral("Are you sure that you want to remove all items?");
const QString kInWork = QStringLiteral("Can not delete item(s) in progrss. Stop first");

// Adds nothing of its own: form, boxes, addRow and prompts all come from WiredWindowTest.
class ListCommandsTest : public WiredWindowTest
{
};

TEST_F(ListCommandsTest, CommandsChangeTheListAsTheirButtonsSay)
{
    constexpr int RS = SiteCode::RapidShare;
    constexpr int HF = SiteCode::HotFile;
    // `button` is a member pointer that picks which button of frmMain to click. `clicks` is how
    // many times it is clicked, and `answer` is the reply given to every message box shown.
    struct Case
    {
        const char* name;
        forms::SkinButton* frmMain::*button;
        Rows rows;
        QStringList after; // the rows afterwards; "same" keeps them
        QStringList prompts = {};
        int clicks = 1;
        int answer = forms::vbYes;
    };
    const QStringList same{QStringLiteral("same")};
    // Worked cases. Clear complete removes a and d, but keeps lowercase "complete". Clear errors
    // removes a, b, c, d, f and g; the neighbouring f and g check that no row is skipped after a
    // deletion, and lowercase "not found" survives. Redownload resets a and d but skips b, which
    // is in work.
    const std::vector<Case> cases = {
        {"clear complete: exact text only",
         &frmMain::cmdClearComplete,
         {{RS, "a", "Complete"}, {RS, "b", "Stopped"}, {RS, "c", "complete"}, {RS, "d", "Complete"}},
         {"1 b Stopped 0 0", "1 c complete 0 0"}},
        {"clear errors: any case of error, exact Not Found, none skipped after a deletion",
         &frmMain::cmdClearError,
         {{RS, "a", "Error"}, {RS, "b", "ERROR"}, {RS, "c", "Connection Error"}, {RS, "d", "Not Found"},
          {HF, "e", "not found"}, {HF, "f", "Error"}, {HF, "g", "Error"}, {HF, "h", "Waiting"},
          {HF, "i", "Stopped(40%)"}, {HF, "j", "Stopped"}},
         {"7 e not found 0 0", "7 h Waiting 0 0", "7 i Stopped(40%) 0 0", "7 j Stopped 0 0"}},
        {"clear all refused while a service works",
         &frmMain::cmdClearList,
         {{RS, "a", "Starting...", 0, 1}, {HF, "b", "Complete"}},
         same,
         {kBusy}},
        {"clear all answered No", &frmMain::cmdClearList, {{RS, "a"}, {HF, "b", "Complete"}}, same, {kSure}, 1,
         forms::vbNo},
        {"clear all answered Yes", &frmMain::cmdClearList, {{RS, "a"}, {HF, "b", "Complete"}}, {}, {kSure}},
        {"redownload: ticked rows not in work",
         &frmMain::cmdRedownload,
         {{RS, "a", "Complete", 1}, {RS, "b", "Starting...", 1, 1}, {RS, "c", "Error"}, {HF, "d", "Not Found", 1}},
         {"1 a Waiting 0 0", "1 b Starting... 1 1", "1 c Error 0 0", "7 d Waiting 0 0"}},
        {"remove: ticked rows not in work, one message per ticked row in work",
         &frmMain::cmdRemoveSelected,
         {{RS, "a", "Complete", 1}, {RS, "b", "Starting...", 1, 1}, {RS, "c"}, {HF, "d", "Connecting...", 1, 1},
          {HF, "e", "Waiting", 1}},
         {"1 b Starting... 1 1", "1 c Waiting 0 0", "7 d Connecting... 1 1"},
         {kInWork, kInWork}},
        {"down: a site's last row is no candidate, the next site's first is",
         &frmMain::cmdDown,
         {{RS, "a"}, {RS, "b", "Waiting", 1}, {HF, "c", "Waiting", 1}, {HF, "d"}, {HF, "e", "Waiting", 1}},
         {"1 a Waiting 0 0", "1 b Waiting 1 0", "7 d Waiting 0 0", "7 c Waiting 1 0", "7 e Waiting 1 0"}},
        {"down twice moves the same link on",
         &frmMain::cmdDown,
         {{RS, "a", "Waiting", 1}, {RS, "b"}, {RS, "c"}},
         {"1 b Waiting 0 0", "1 c Waiting 0 0", "1 a Waiting 1 0"},
         {},
         2},
        {"down onto a row in work moves nothing and tries no other candidate",
         &frmMain::cmdDown,
         {{RS, "a", "Waiting", 1}, {RS, "b", "Starting...", 0, 1}, {HF, "c", "Waiting", 1}, {HF, "d"}},
         same},
        {"up: a site's first row is no candidate",
         &frmMain::cmdUp,
         {{RS, "a", "Waiting", 1}, {RS, "b", "Complete"}, {HF, "c"}, {HF, "d", "Waiting", 1}},
         {"1 a Waiting 1 0", "1 b Complete 0 0", "7 d Waiting 1 0", "7 c Waiting 0 0"}},
        {"up under a row not waiting moves nothing and tries no other candidate",
         &frmMain::cmdUp,
         {{RS, "a", "Complete"}, {RS, "b", "Waiting", 1}, {HF, "c"}, {HF, "d", "Waiting", 1}},
         same},
        {"up: only the first ticked row moves; IsDownloading stays with its row",
         &frmMain::cmdUp,
         {{RS, "a", "Waiting", 0, 1}, {RS, "b", "Waiting", 1}, {RS, "c", "Waiting", 1}},
         {"1 b Waiting 1 1", "1 a Waiting 0 0", "1 c Waiting 1 0"}},
    };
    // Each expected list holds only the rows of its own case, so FormatDownloadGrid(true) must
    // leave the list empty before the rows are added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->FormatDownloadGrid(true);
        boxes.clear();
        for (const ListRow& r : c.rows)
            addRow(r);
        const QStringList before = snapshot();
        boxes.setDefaultAnswer(c.answer);
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick((*form).*c.button, Qt::LeftButton);
        // "same" is compared with the snapshot taken before any click.
        EXPECT_EQ(snapshot(), c.after == same ? before : c.after);
        EXPECT_EQ(prompts(), c.prompts);
    }
}

// Three boxes appear in turn: a critical one when removing a row in work, an exclamation when
// clearing all while the row still works, and a Yes/No question once IsDownloading is zero. The
// answer No keeps the list, and all three boxes carry the application title.
TEST_F(ListCommandsTest, MessagesCarryTheirIcons)
{
    addRow({SiteCode::RapidShare, "a", "Starting...", 1, 1});
    QTest::mouseClick(form->cmdRemoveSelected, Qt::LeftButton);
    QTest::mouseClick(form->cmdClearList, Qt::LeftButton);
    modDownSession::GetSiteItems(SiteCode::RapidShare).SetField(LinkField::IsDownloading, 0);
    boxes.setDefaultAnswer(forms::vbNo);
    QTest::mouseClick(form->cmdClearList, Qt::LeftButton);
    ASSERT_EQ(boxes.shown().size(), 3);
    EXPECT_EQ(boxes.shown()[0].buttons, forms::vbCritical);
    EXPECT_EQ(boxes.shown()[1].buttons, forms::vbExclamation);
    EXPECT_EQ(boxes.shown()[2].buttons, forms::vbYesNo | forms::vbQuestion);
    for (const auto& shown : boxes.shown())
        EXPECT_EQ(shown.title, AppTexts::Title);
}

// DirectURL and Speed are set first, so a command that reset too much would show up in the
// field-by-field comparison. Only the four fields set on `expected` may differ from `before`.
TEST_F(ListCommandsTest, RedownloadResetsOnlyStatusTickSizeAndFileName)
{
    addRow({SiteCode::RapidShare, "a", "Complete", 1});
    LinkCursor row = modDownSession::GetSiteItems(SiteCode::RapidShare);
    row.SetField(LinkField::DirectURL, QStringLiteral("http://files/a"));
    row.SetField(LinkField::Speed, QStringLiteral("10 KB/s"));
    const LinkItem before = row.Record();
    QTest::mouseClick(form->cmdRedownload, Qt::LeftButton);
    LinkItem expected = before;
    expected.CheckBox = 0;
    expected.Status = QStringLiteral("Waiting");
    expected.FileSize = QStringLiteral("?");
    expected.LocalFile = QStringLiteral("?");
    const LinkItem after = row.Record();
    for (int f = 0; f < int(LinkField::Count); ++f)
        EXPECT_EQ(after.Value(LinkField(f)), expected.Value(LinkField(f))) << LinkItem::Info(LinkField(f)).name;
}

// Up swaps row b into the first place. Every field of the record now in first place must equal b's
// old record, except IsDownloading, which stays 1 from row a.
TEST_F(ListCommandsTest, MovesCarryEveryFieldButIsDownloading)
{
    addRow({SiteCode::RapidShare, "a", "Waiting", 0, 1});
    addRow({SiteCode::RapidShare, "b", "Waiting", 1});
    LinkCursor second = modDownSession::GetSiteItems(SiteCode::RapidShare);
    second.MoveNext();
    second.SetField(LinkField::DirectURL, QStringLiteral("http://files/b"));
    second.SetField(LinkField::ErrorDesc, QStringLiteral("late"));
    second.SetField(LinkField::LocalFilePath, QStringLiteral("/elsewhere"));
    LinkItem moved = second.Record();
    QTest::mouseClick(form->cmdUp, Qt::LeftButton);
    LinkCursor first = modDownSession::GetSiteItems(SiteCode::RapidShare);
    moved.IsDownloading = 1; // the first row's own
    const LinkItem now = first.Record();
    for (int f = 0; f < int(LinkField::Count); ++f)
        EXPECT_EQ(now.Value(LinkField(f)), moved.Value(LinkField(f))) << LinkItem::Info(LinkField(f)).name;
}

TEST_F(ListCommandsTest, CommandsKeepTheGridsFirstVisibleRow)
{
    form->show();
    for (int i = 0; i < 60; ++i)
        addRow({SiteCode::RapidShare, QStringLiteral("r%1").arg(i), i % 2 ? "Waiting" : "Complete", 1});
    form->RebindDownloadGrid();
    DownloadGrid* grid = form->DownloadGrid;
    const int siteRow = modMain::GetDownloadList()->SiteRowOf(SiteCode::RapidShare);
    const QModelIndex site = grid->model()->index(siteRow, 0);
    grid->expand(site);
    const QPersistentModelIndex row30 = grid->model()->index(30, 0, site);
    grid->SetFirstVisibleRow(row30);
    ASSERT_EQ(grid->FirstVisibleRow(), row30);

    // Neither the moves nor redownload may shift which row is first in view.
    for (forms::SkinButton* b : {form->cmdDown, form->cmdUp, form->cmdRedownload}) {
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(grid->FirstVisibleRow(), row30);
    }
    // Removing rows above it keeps the same link first in view.
    LinkCursor top = modDownSession::GetSiteItems(SiteCode::RapidShare);
    // Ticks only the first ten rows by position and unticks the rest. None of them is in work, so
    // removal deletes all ten and leaves 50.
    for (int i = 0; i < 60; ++i, top.MoveNext())
        top.SetField(LinkField::CheckBox, i < 10 ? 1 : 0);
    QTest::mouseClick(form->cmdRemoveSelected, Qt::LeftButton);
    ASSERT_EQ(modMain::GetDownloadList()->LinkRowCount(siteRow), 50);
    const QModelIndex first = grid->FirstVisibleRow();
    ASSERT_TRUE(first.isValid());
    // The rows above it are gone, so its index has changed. The grid must follow the link itself,
    // so "r30" is still the first row in view.
    EXPECT_EQ(modMain::GetDownloadList()->LinkValue(siteRow, first.row(), LinkField::LinkURL).toString(), "r30");
}

} // namespace
} // namespace mainwindowtest
