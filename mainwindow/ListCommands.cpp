/*
 * Carries out the main window's list-wide buttons on the download list's per-site row cursors.
 * Each command gets the list from modMain and walks its sites in order. The shared list cursor
 * steps along with the site cursor, and each site's rows are handled through a LinkCursor whose
 * count is read before the walk. Clearing, redownload and removal go through forEachSite, which
 * can note and restore the grid's first visible row. The up and down moves look for one candidate
 * row and exchange the kMovedFields values of two rows through writeRecord.
 */
#include "mainwindow/ListCommands.h"

#include "common/AppTexts.h"
#include "downloadlist/DownloadList.h"
#include "downloadlist/modMain.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/frmMain.h"
#include "platform/forms/MsgBox.h"

#include <QPersistentModelIndex>

#include <array>

namespace ListCommands {
namespace {

// The fields a move carries from one row to the other; IsDownloading stays.
constexpr std::array<LinkField, 13> kMovedFields = {
    LinkField::ItemID,   LinkField::CheckBox,      LinkField::LinkURL, LinkField::DirectURL, LinkField::ErrorDesc,
    LinkField::FileSize, LinkField::IsResume,      LinkField::LocalFile, LinkField::LocalFilePath, LinkField::Speed,
    LinkField::Status,   LinkField::TimeLeft,      LinkField::WaitTimeInSec};

bool isTicked(const LinkCursor& row)
{
    // Only the integer value 1 counts as ticked; 0 or any other value leaves the row unticked.
    return row.FieldInt(LinkField::CheckBox) == 1;
}

bool isInWork(const LinkCursor& row)
{
    return row.FieldInt(LinkField::IsDownloading) == 1;
}

bool isWaiting(const LinkCursor& row)
{
    return row.FieldText(LinkField::Status) == ItemStatus::Waiting;
}

// Writes the moved fields in kMovedFields order: integers as int and the rest as text, as
// LinkItem::Info says. It stops at the first refused write, and fields written before it keep
// their new values.
bool writeRecord(LinkCursor& row, const LinkItem& record)
{
    for (LinkField field : kMovedFields) {
        const QVariant value = record.Value(field);
        const bool written = LinkItem::Info(field).isInteger ? row.SetField(field, value.toInt())
                                                             : row.SetField(field, value.toString());
        if (!written)
            return false;
    }
    return true;
}

// Runs walk(site cursor, row count) for each site in order, the list cursor
// following, between noting and restoring the grid's first visible row.
template <typename Walk>
void forEachSite(frmMain& form, bool keepView, Walk walk)
{
    const std::shared_ptr<DownloadList> list = modMain::GetDownloadList();
    // Without a list there is nothing to walk, and the grid's view is left alone.
    if (!list)
        return;
    const QPersistentModelIndex firstVisible = keepView ? form.DownloadGrid->FirstVisibleRow() : QPersistentModelIndex();
    SiteRowCursor& listCursor = list->ListCursor();
    // Rewound so that, advanced once per site, the list cursor stands on the same site as the site
    // cursor during each walk.
    listCursor.MoveFirst();
    for (SiteRowCursor sites = list->NewSiteRowCursor(); !sites.Eof(); sites.MoveNext()) {
        LinkCursor rows = sites.SubItem();
        walk(rows, rows.RecordCount());
        listCursor.MoveNext();
    }
    if (keepView)
        form.DownloadGrid->SetFirstVisibleRow(firstVisible);
}

// Visits a site's rows from its last to its first, count times.
template <typename Visit>
void fromLastRow(LinkCursor& rows, int count, Visit visit)
{
    // An empty site leaves the cursor where it is, and the loop below then runs zero times.
    if (count > 0)
        rows.MoveLast();
    for (int i = 0; i < count; ++i) {
        visit(rows);
        rows.MovePrevious();
    }
}

enum class Direction { Down, Up };

void move(frmMain& form, Direction direction)
{
    const std::shared_ptr<DownloadList> list = modMain::GetDownloadList();
    if (!list)
        return;
    const QPersistentModelIndex firstVisible = form.DownloadGrid->FirstVisibleRow();
    SiteRowCursor& listCursor = list->ListCursor();
    listCursor.MoveFirst();

    LinkCursor candidate;
    // The search stops at the first site that holds a candidate. The list cursor is advanced only
    // past sites without one, so it ends on the candidate's site.
    for (SiteRowCursor sites = list->NewSiteRowCursor(); !sites.Eof() && candidate.IsNull(); sites.MoveNext()) {
        LinkCursor rows = sites.SubItem();
        const int count = rows.RecordCount();
        rows.MoveFirst();
        for (int i = 0; i < count; ++i, rows.MoveNext()) {
            // The row needs a neighbour in its own site. With 3 rows, Down tries i 0 and 1 and Up
            // tries i 1 and 2.
            const bool hasNeighbour = direction == Direction::Down ? i < count - 1 : i > 0;
            if (hasNeighbour && isTicked(rows) && isWaiting(rows)) {
                candidate = rows;
                break;
            }
        }
        if (candidate.IsNull())
            listCursor.MoveNext();
    }
    if (!candidate.IsNull()) {
        LinkCursor neighbour = candidate;
        // A copy of the candidate's cursor moved one row. If the move fails or finds no row, the
        // click ends before the view is restored.
        const bool moved = direction == Direction::Down ? neighbour.MoveNext() : neighbour.MovePrevious();
        if (!moved || !neighbour.HasRow())
            return;
        // Only waiting rows change places: a row a service works on keeps its
        // link, or the running work would report into another link's row.
        if (isWaiting(neighbour)) {
            // Both records are read before either write, so the second write still carries the
            // candidate's first values.
            const LinkItem a = candidate.Record();
            const LinkItem b = neighbour.Record();
            if (!writeRecord(candidate, b) || !writeRecord(neighbour, a))
                return;
        }
    }
    // Restored even when nothing moved, since the list cursor was walked.
    form.DownloadGrid->SetFirstVisibleRow(firstVisible);
}

} // namespace

void cmdClearComplete_Click(frmMain& form)
{
    forEachSite(form, false, [](LinkCursor& rows, int count) {
        if (count > 0)
            rows.MoveLast();
        // One pass more than rows: the last stands before the first row.
        for (int i = 0; i <= count; ++i) {
            // Status must equal Complete exactly. After a delete, MovePrevious goes on to the row
            // before the deleted one.
            if (rows.FieldText(LinkField::Status) == ItemStatus::Complete)
                rows.Delete();
            rows.MovePrevious();
        }
    });
}

void cmdClearError_Click(frmMain& form)
{
    forEachSite(form, false, [](LinkCursor& rows, int count) {
        if (count > 0)
            rows.MoveFirst();
        for (int i = 0; i < count; ++i) {
            const QString status = rows.FieldText(LinkField::Status);
            // Matches any status that contains "error" in any letter case, plus an exact NotFound.
            if (status.contains(QLatin1String("error"), Qt::CaseInsensitive) || status == ItemStatus::NotFound)
                rows.Delete();
            // After a deletion the cursor stands at the deleted row's place:
            // this goes on to the row that followed it.
            rows.MoveNext();
        }
    });
}

void cmdClearList_Click(frmMain& form)
{
    // Checked first, so running work refuses the clear without asking anything.
    if (form.IsAnyDownloading()) {
        forms::MsgBox(QStringLiteral("There is one download or more currently running, Please Stop downloading first."),
                      forms::vbExclamation, AppTexts::Title);
        return;
    }
    // Any answer other than Yes keeps the list as it is.
    if (forms::MsgBox(QStringLiteral("Are you sure that you want to remove all items?"),
                      forms::vbYesNo | forms::vbQuestion, AppTexts::Title)
        != forms::vbYes)
        return;
    // Every service is stopped before the grid is formatted anew.
    form.StopAllDownloads();
    form.FormatDownloadGrid(true);
}

void cmdRedownload_Click(frmMain& form)
{
    // Walks from the last row and deletes nothing; the grid's first visible row is kept.
    forEachSite(form, true, [](LinkCursor& rows, int count) {
        fromLastRow(rows, count, [](LinkCursor& row) {
            if (isTicked(row) && !isInWork(row)) {
                // Unticking means a second click leaves the row alone. Size and file name are set
                // to "?".
                row.SetField(LinkField::CheckBox, QStringLiteral("0"));
                row.SetField(LinkField::Status, QString(ItemStatus::Waiting));
                row.SetField(LinkField::FileSize, QStringLiteral("?"));
                row.SetField(LinkField::LocalFile, QStringLiteral("?"));
            }
        });
    });
}

void cmdRemoveSelected_Click(frmMain& form)
{
    // Walks from the last row, so a deletion never shifts rows that are still to be visited.
    forEachSite(form, true, [](LinkCursor& rows, int count) {
        fromLastRow(rows, count, [](LinkCursor& row) {
            if (!isTicked(row))
                return;
            // Each ticked row in work gets its own message box, and the walk goes on after it.
            if (isInWork(row))
                forms::MsgBox(QStringLiteral("Can not delete item(s) in progrss. Stop first"), forms::vbCritical,
                              AppTexts::Title);
            else
                row.Delete();
        });
    });
}

void cmdDown_Click(frmMain& form)
{
    move(form, Direction::Down);
}

void cmdUp_Click(frmMain& form)
{
    move(form, Direction::Up);
}

} // namespace ListCommands
