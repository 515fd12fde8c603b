// The download grid over the program's list: layout, following the list's
// changes, the MediaFire row, expand/collapse, edits and their confirmation,
// the cursor, the first row in view, scrolling and the grid's own delete key.
#include "common/AppTexts.h"
#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/DownloadGridModel.h"
#include "tests/support/ScriptedMsgBox.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Model = DownloadGridModel;

// What the model told its views, in the order it told them.
struct ModelEvents
{
    // One rowsInserted or rowsRemoved signal: the parent index and the first and last row numbers.
    struct Rows
    {
        QModelIndex parent;
        int first, last;
    };
    QList<Rows> inserted, removed;
    // For each dataChanged signal, the top-left and bottom-right index it reported.
    QList<std::pair<QModelIndex, QModelIndex>> changed;
    // A test expecting zero resets proves that changes were reported row by row or cell by cell,
    // not by resetting the model.
    int resets = 0;

    // Each connection uses the model as its context object. The handlers only append to these
    // lists, in the order the model emits.
    explicit ModelEvents(QAbstractItemModel* m)
    {
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m,
                         [this](const QModelIndex& p, int f, int l) { inserted.append({p, f, l}); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m,
                         [this](const QModelIndex& p, int f, int l) { removed.append({p, f, l}); });
        QObject::connect(m, &QAbstractItemModel::dataChanged, m,
                         [this](const QModelIndex& a, const QModelIndex& b) { changed.append({a, b}); });
        QObject::connect(m, &QAbstractItemModel::modelReset, m, [this] { ++resets; });
    }
};

// For example, i = 3 gives .../files/3/file3.zip. addLinks appends the site number to this
// address.
QString rapidLink(int i)
{
    return QStringLiteral("http://rapidshare.com/files/%1/file%1.zip").arg(i);
}

class Grid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The grid is sized and formatted before it is shown. The model pointer is read only after
        // FormatDownloadGrid has succeeded.
        grid.resize(800, 300);
        ASSERT_TRUE(grid.FormatDownloadGrid(true));
        grid.show();
        model = grid.gridModel();
    }

    void addLinks(int site, int count)
    {
        // Each address is rapidLink(i) followed by the site number, so site 1 with i = 0 gives
        // ...file0.zip1. Addresses then differ between sites.
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(modDownSession::AddLink(rapidLink(i) + QString::number(site), site));
    }

    // Returns a cursor on the link at position place, counted from 0, within the site. It steps
    // forward with MoveNext from the site's first item.
    LinkCursor row(int site, int place)
    {
        LinkCursor c = modDownSession::GetSiteItems(site);
        for (int i = 0; i < place; ++i)
            c.MoveNext();
        return c;
    }

    // Scripted answers for message boxes, plus a record of every box shown.
    forms::ScriptedMsgBox boxes;
    DownloadGrid grid;
    Model* model = nullptr;
};

TEST_F(Grid, LayoutOfBothBands)
{
    // Band 0 holds the site rows and band 1 the link rows; a width of -1 is not checked.
    struct Col
    {
        int band, column;
        const char* caption;
        bool hidden;
        int width; // -1: not checked
        bool readOnly, checkBox;
    };
    const Col cols[] = {
        {0, 0, " ", true, -1, false, false},
        {0, 1, "Sharing Site", false, 667, true, false},
        {0, 2, "Child Downloads", true, 187, false, false},
        {0, 3, "Download Status", false, -1, false, false},
        {1, 0, " ", true, -1, false, false},
        {1, 1, " ", false, 20, false, true},
        {1, 2, "Download URL", false, 247, false, false},
        {1, 3, "Local File Name", false, 100, true, false},
        {1, 4, "Download Status", false, 100, true, false},
        {1, 5, "File Size", false, 54, true, false},
        {1, 6, "Speed", false, 67, true, false},
        {1, 7, "Time Left", false, 67, true, false},
        {1, 8, "WaitTimeInSec", true, -1, false, false},
        {1, 9, "DirectURL", true, -1, false, false},
        {1, 10, "LocalFilePath", true, -1, false, false},
        {1, 11, "IsResume", true, -1, false, false},
        {1, 12, "ErrorDesc", true, -1, false, false},
        {1, 13, "IsDownloading", true, -1, false, false},
    };
    // One link gives a link index, which the checks of flags below need.
    addLinks(1, 1);
    EXPECT_EQ(grid.Caption(), QString());
    for (const Col& c : cols) {
        const Model::ColumnLayout l = model->columnLayout(c.band, c.column);
        const std::string where = std::to_string(c.band) + "/" + std::to_string(c.column);
        EXPECT_EQ(l.caption, QString::fromLatin1(c.caption)) << where;
        EXPECT_EQ(l.hidden, c.hidden) << where;
        if (c.width >= 0)
            EXPECT_EQ(l.width, c.width) << where;
        EXPECT_EQ(l.readOnly, c.readOnly) << where;
        EXPECT_EQ(l.checkBox, c.checkBox) << where;
        // Only the link band's columns are columns of the view; the site band is checked through
        // columnLayout alone.
        if (c.band != 1)
            continue;
        // What the view shows of the link band.
        EXPECT_EQ(grid.isColumnHidden(c.column), c.hidden) << where;
        EXPECT_EQ(model->headerData(c.column, Qt::Horizontal).toString(), QString::fromLatin1(c.caption)) << where;
        // The tick box column is left out here because its width in the view also includes the
        // indentation, checked after the loop.
        if (!c.hidden && c.column != int(LinkField::CheckBox))
            EXPECT_EQ(grid.columnWidth(c.column), c.width) << where;
        const Qt::ItemFlags f = model->flags(model->linkIndex(0, 0, c.column));
        // A cell is editable only when it is neither read-only nor a tick box; a tick box is
        // user-checkable instead.
        EXPECT_EQ(bool(f & Qt::ItemIsEditable), !c.readOnly && !c.checkBox) << where;
        EXPECT_EQ(bool(f & Qt::ItemIsUserCheckable), c.checkBox) << where;
    }
    // The tick box column makes room for the tree's indent.
    EXPECT_EQ(grid.columnWidth(int(LinkField::CheckBox)), 20 + 2 * grid.indentation());
    // The site name cell takes no edits.
    EXPECT_FALSE(model->flags(model->siteIndex(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(Grid, ColourSetsOfTheBands)
{
    addLinks(1, 4);
    grid.expand(model->siteIndex(0));
    // Row 2 is selected, and row 3 is made current without selecting it (NoUpdate). Rows 0 to 3
    // then show four different grounds.
    grid.selectionModel()->select(model->linkIndex(0, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.selectionModel()->setCurrentIndex(model->linkIndex(0, 3), QItemSelectionModel::NoUpdate);
    grid.clearFocus();
    // Pending events are processed so layout and painting are done before the grab.
    QApplication::processEvents();
    const QImage shot = grid.viewport()->grab().toImage();
    // A pixel of a cell that holds no text: the end of the empty Time Left cell.
    auto ground = [&](const QModelIndex& row) {
        const QRect r = grid.visualRect(row.siblingAtColumn(int(LinkField::TimeLeft)));
        // The pixel is taken 2 pixels inside the cell's right edge, clear of the grid line, at mid
        // height.
        return shot.pixelColor(r.right() - 2, r.center().y());
    };
    EXPECT_EQ(ground(model->siteIndex(0)), QColor(184, 184, 184)) << "site rows";
    EXPECT_EQ(ground(model->linkIndex(0, 0)), QColor(189, 189, 189)) << "link rows";
    EXPECT_EQ(ground(model->linkIndex(0, 1)), QColor(194, 194, 194)) << "every second link row";
    EXPECT_EQ(ground(model->linkIndex(0, 2)), QColor(80, 80, 80)) << "selected rows";
    // The current row is lit with translucent white.
    const QColor lit = ground(model->linkIndex(0, 3));
    // A red value between 194 and 255 shows light laid over the row ground: brighter than the
    // lightest row, but not pure white.
    EXPECT_GT(lit.red(), 194);
    EXPECT_LT(lit.red(), 255);

    const QImage header = grid.header()->grab().toImage();
    // The header ground is sampled 2 pixels inside its right edge at mid height.
    EXPECT_EQ(header.pixelColor(header.width() - 2, header.height() / 2), QColor(104, 104, 104));
}

TEST_F(Grid, BandsShowTheSitesAndTheirLinks)
{
    ASSERT_TRUE(modDownSession::AddLink(QStringLiteral("http://youtube.com/watch?v=1"), 2));
    addLinks(1, 2);
    const char* names[] = {"RapidShare", "Youtube", "MegaUpload", "4Shared",
                           "MediaFire",  "DepositFiles", "HotFile", "FileFactory"};
    // There are always eight site rows, whether or not a site holds links.
    ASSERT_EQ(model->rowCount(), 8);
    for (int i = 0; i < 8; ++i) {
        // Column 0 of the site rows holds the site numbers 1 to 8 in order.
        EXPECT_EQ(model->siteIndex(i, 0).data().toInt(), i + 1);
        EXPECT_EQ(model->siteIndex(i, 1).data().toString(), QString::fromLatin1(names[i]));
        EXPECT_EQ(model->siteIndex(i, 2).data().toString(), QStringLiteral("0 Active, 0 Total"));
        EXPECT_FALSE(model->siteIndex(i, int(LinkField::Status)).data().isValid()) << "a site row has no link fields";
    }
    EXPECT_EQ(model->rowCount(model->siteIndex(0)), 2);
    EXPECT_EQ(model->rowCount(model->siteIndex(1)), 1);
    EXPECT_EQ(model->rowCount(model->siteIndex(2)), 0);
    const QModelIndex link = model->linkIndex(0, 1, int(LinkField::LinkURL));
    // The second link's address ends in '1', the site number that addLinks appended.
    EXPECT_EQ(link.data().toString(), rapidLink(1) + u'1');
    EXPECT_EQ(link.parent(), model->siteIndex(0));
    EXPECT_EQ(model->linkIndex(0, 1, int(LinkField::Status)).data().toString(), QStringLiteral("Waiting"));
    // The tick box shows as a tick, not as its number.
    const QModelIndex tick = model->linkIndex(0, 0, int(LinkField::CheckBox));
    // The tick box cell has no display text; its state comes only through CheckStateRole.
    EXPECT_FALSE(tick.data(Qt::DisplayRole).isValid());
    EXPECT_EQ(tick.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(Grid, ChangesOfTheListReachTheView)
{
    addLinks(1, 3);
    ModelEvents events(model);
    // The persistent index follows the third row through the removal below.
    const QPersistentModelIndex third = model->linkIndex(0, 2);

    // HotFile is site 7, which is zero-based site row 6. The site had no links before, so the new
    // row is row 0.
    ASSERT_TRUE(modDownSession::AddLink(QStringLiteral("http://hotfile.com/dl/1/2/a.zip.html"), 7));
    ASSERT_EQ(events.inserted.size(), 1);
    EXPECT_EQ(events.inserted[0].parent, model->siteIndex(6));
    EXPECT_EQ(events.inserted[0].first, 0);

    // A field written through a cursor repaints that one cell.
    LinkCursor second = row(1, 1);
    // Writing Status through a cursor emits one dataChanged covering only that cell. ProgressRole
    // then reads the text "42" as 42.0.
    ASSERT_TRUE(second.SetField(LinkField::Status, QStringLiteral("42")));
    ASSERT_EQ(events.changed.size(), 1);
    EXPECT_EQ(events.changed[0].first, model->linkIndex(0, 1, int(LinkField::Status)));
    EXPECT_EQ(events.changed[0].second, model->linkIndex(0, 1, int(LinkField::Status)));
    EXPECT_EQ(model->linkIndex(0, 1, int(LinkField::Status)).data(Model::ProgressRole).toDouble(), 42.0);

    // The row a scheduler's cursor stands on is deleted through another cursor.
    LinkCursor other = row(1, 1);
    ASSERT_TRUE(other.Delete());
    ASSERT_EQ(events.removed.size(), 1);
    EXPECT_EQ(events.removed[0].parent, model->siteIndex(0));
    EXPECT_EQ(events.removed[0].first, 1);
    EXPECT_EQ(model->rowCount(model->siteIndex(0)), 2);
    EXPECT_EQ(third.row(), 1) << "the rows after it move up";
    EXPECT_EQ(QModelIndex(third).siblingAtColumn(int(LinkField::LinkURL)).data().toString(), rapidLink(2) + u'1');
    events.changed.clear();
    // second still stands on the deleted row: SetField returns false and emits nothing. MoveNext
    // then takes it to the row that followed.
    EXPECT_FALSE(second.SetField(LinkField::Status, QStringLiteral("50")));
    EXPECT_TRUE(events.changed.isEmpty());
    EXPECT_TRUE(second.MoveNext());
    EXPECT_EQ(second.FieldText(LinkField::LinkURL), rapidLink(2) + u'1');
    // No reset throughout: the insert, the change and the removal were all reported as row or cell
    // signals.
    EXPECT_EQ(events.resets, 0);
    QApplication::processEvents(); // the view repaints after all this
}

TEST_F(Grid, MediaFireRowIsHiddenAfterEveryBinding)
{
    // Zero-based site row 4 is MediaFire, the fifth name in the site list.
    auto mediaFireHidden = [&] { return grid.isRowHidden(4, QModelIndex()); };
    EXPECT_TRUE(mediaFireHidden());
    for (int i = 0; i < 8; ++i) {
        if (i != 4)
            EXPECT_FALSE(grid.isRowHidden(i, QModelIndex())) << i;
    }
    // "Clear all" makes a new list.
    auto first = model->downloadList();
    // FormatDownloadGrid again binds a new list and hides the MediaFire row once more.
    ASSERT_TRUE(grid.FormatDownloadGrid(true));
    EXPECT_NE(model->downloadList(), first);
    EXPECT_TRUE(mediaFireHidden());

    // Link intake binds again and hides it again.
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    // RebindDownloadGrid shows every row; HideMediaFireRow must be called after it to hide the row
    // again.
    grid.RebindDownloadGrid();
    EXPECT_EQ(model->downloadList(), modMain::GetDownloadList());
    EXPECT_FALSE(mediaFireHidden()) << "a new binding shows every row";
    grid.HideMediaFireRow();
    EXPECT_TRUE(mediaFireHidden());
}

TEST_F(Grid, HideMediaFireRowLooksForTheExactName)
{
    auto list = std::make_shared<DownloadList>();
    list->AppendSiteRow({1, QStringLiteral("mediafire"), {}});
    list->AppendSiteRow({2, QStringLiteral("MediaFire "), {}});
    list->AppendSiteRow({3, QStringLiteral("MediaFire"), {}});
    list->AppendSiteRow({4, QStringLiteral("MediaFire"), {}});
    model->setDownloadList(list);
    grid.HideMediaFireRow();
    // The match is case- and space-exact, and only the first "MediaFire" row is hidden; the second
    // row with the same name stays visible.
    const bool want[] = {false, false, true, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grid.isRowHidden(i, QModelIndex()), want[i]) << i;

    model->setDownloadList(std::make_shared<DownloadList>());
    // A list with no rows at all must not fail.
    grid.HideMediaFireRow(); // no rows at all
}

TEST_F(Grid, TheFirstSiteDecidesExpandOrCollapse)
{
    // Sites 1, 3 and 6 are zero-based site rows 0, 2 and 5.
    addLinks(1, 2);
    addLinks(3, 2);
    addLinks(6, 2);
    auto expanded = [&](int site) { return grid.isExpanded(model->siteIndex(site)); };

    grid.ExpandCollapseAllSites(); // first collapsed: all open
    for (int site : {0, 2, 5})
        EXPECT_TRUE(expanded(site)) << site;

    grid.collapse(model->siteIndex(2));
    // The first row is open, so the toggle closes all rows, including row 2, which was already
    // closed.
    grid.ExpandCollapseAllSites(); // first open: all close, also those already closed
    for (int site : {0, 2, 5})
        EXPECT_FALSE(expanded(site)) << site;

    grid.expand(model->siteIndex(5));
    // Only row 5 was reopened; the first row is still closed, so the toggle opens all of them.
    grid.ExpandCollapseAllSites(); // first closed again: all open
    for (int site : {0, 2, 5})
        EXPECT_TRUE(expanded(site)) << site;
}

TEST_F(Grid, SitesWithLinksAreShownExpandedAfterBinding)
{
    addLinks(3, 2);
    addLinks(6, 1);
    auto expanded = [&](int site) { return grid.isExpanded(model->siteIndex(site)); };
    // Adding links alone does not expand a site; only rebinding does.
    EXPECT_FALSE(expanded(2));
    grid.RebindDownloadGrid();
    // After rebinding, only the sites that hold links are expanded; the loop below checks that the
    // rest stay closed.
    EXPECT_TRUE(expanded(2));
    EXPECT_TRUE(expanded(5));
    for (int site : {0, 1, 3, 6, 7})
        EXPECT_FALSE(expanded(site)) << site;

    // Expand/Collapse All still follows the first site row (collapsed: all open).
    grid.ExpandCollapseAllSites();
    for (int site : {0, 2, 5})
        EXPECT_TRUE(expanded(site)) << site;
    grid.ExpandCollapseAllSites();
    for (int site : {0, 2, 5})
        EXPECT_FALSE(expanded(site)) << site;

    // A new list bound (as link intake does after adding) opens the sites that hold links.
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    ASSERT_TRUE(modDownSession::AddLink(rapidLink(9), 7));
    grid.RebindDownloadGrid();
    // The new list holds links only under HotFile. So site row 6 opens and row 2 stays closed,
    // even though it held links in the old list.
    EXPECT_TRUE(expanded(6));
    EXPECT_FALSE(expanded(2));
}

TEST_F(Grid, EditingALinkAsksFirst)
{
    addLinks(1, 1);
    const QModelIndex url = model->linkIndex(0, 0, int(LinkField::LinkURL));
    const QString old = url.data().toString();
    const QString title = AppTexts::Title;
    const QString question = QStringLiteral("Are you sure that you want to change the link?");

    boxes.queueAnswer(forms::vbNo);
    // With vbNo queued, setData returns false and the old address stays.
    EXPECT_FALSE(model->setData(url, QStringLiteral("http://rapidshare.com/files/9/new.zip")));
    EXPECT_EQ(url.data().toString(), old);

    boxes.queueAnswer(forms::vbYes);
    // With vbYes the new address is written through to the list, as the cursor reads it back.
    EXPECT_TRUE(model->setData(url, QStringLiteral("http://rapidshare.com/files/9/new.zip")));
    EXPECT_EQ(row(1, 0).FieldText(LinkField::LinkURL), QStringLiteral("http://rapidshare.com/files/9/new.zip"));

    ASSERT_EQ(boxes.shown().size(), 2);
    for (const auto& box : boxes.shown()) {
        EXPECT_EQ(box.prompt, question);
        EXPECT_EQ(box.buttons, forms::vbYesNo | forms::vbQuestion);
        EXPECT_EQ(box.title, title);
    }

    // An emptied cell is refused with its own message and keeps the link.
    boxes.clear();
    // Both an invalid QVariant and an empty string are refused with an OK-only exclamation box,
    // not the yes/no question.
    for (const QVariant& empty : {QVariant(), QVariant(QString())}) {
        EXPECT_FALSE(model->setData(url, empty));
        EXPECT_EQ(url.data().toString(), QStringLiteral("http://rapidshare.com/files/9/new.zip"));
    }
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_EQ(boxes.shown()[0].prompt, QStringLiteral("Link value can not be empty"));
    EXPECT_EQ(boxes.shown()[0].buttons, forms::vbOKOnly | forms::vbExclamation);
    EXPECT_EQ(boxes.shown()[0].title, title);

    // Closing the editor without a change asks nothing.
    boxes.clear();
    // Writing back the same value returns true and shows no box.
    EXPECT_TRUE(model->setData(url, url.data()));
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(Grid, EditingThroughTheCellEditor)
{
    addLinks(1, 1);
    grid.expand(model->siteIndex(0));
    const QModelIndex url = model->linkIndex(0, 0, int(LinkField::LinkURL));
    grid.setCurrentIndex(url);
    grid.edit(url);
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("http://rapidshare.com/files/5/typed.zip"));
    // The answer is queued before Return is pressed, because committing the edit asks the
    // question.
    boxes.queueAnswer(forms::vbYes);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    QApplication::processEvents(); // the editor commits from the event loop
    EXPECT_EQ(row(1, 0).FieldText(LinkField::LinkURL), QStringLiteral("http://rapidshare.com/files/5/typed.zip"));
    ASSERT_EQ(boxes.shown().size(), 1);

    // Read-only columns open no editor.
    const QModelIndex status = model->linkIndex(0, 0, int(LinkField::Status));
    grid.setCurrentIndex(status);
    EXPECT_FALSE(grid.isPersistentEditorOpen(status));
    // Posted deferred deletes are flushed so the first editor's QLineEdit is destroyed. Otherwise
    // it would still be counted as a child below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    grid.edit(status);
    EXPECT_EQ(grid.viewport()->findChildren<QLineEdit*>().size(), 0);
    // setData on a read-only column is refused, and the field keeps "Waiting".
    EXPECT_FALSE(model->setData(status, QStringLiteral("Complete")));
    EXPECT_EQ(row(1, 0).FieldText(LinkField::Status), QStringLiteral("Waiting"));
}

TEST_F(Grid, TickingAsksNothing)
{
    addLinks(1, 2);
    const QModelIndex tick = model->linkIndex(0, 1, int(LinkField::CheckBox));
    // CheckStateRole writes 1 or 0 into the CheckBox field, and no question is asked either way.
    EXPECT_TRUE(model->setData(tick, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(row(1, 1).FieldInt(LinkField::CheckBox), 1);
    EXPECT_EQ(tick.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model->setData(tick, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(row(1, 1).FieldInt(LinkField::CheckBox), 0);

    // The space key on the tick box cell, as a user ticks it.
    grid.expand(model->siteIndex(0));
    grid.setFocus();
    grid.setCurrentIndex(tick);
    // The key event carries the text " " as well as Key_Space, as a real key press does.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&grid, &space);
    EXPECT_EQ(row(1, 1).FieldInt(LinkField::CheckBox), 1);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(Grid, TheCursorNeverStandsOnAHiddenColumn)
{
    addLinks(1, 3);
    addLinks(3, 1);
    const int tickColumn = int(LinkField::CheckBox);
    // Only the press is sent; the tree view reacts to key presses.
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(&grid, &press);
    };
    auto clickAt = [&](const QModelIndex& cell) {
        const QPoint at = grid.visualRect(cell).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &e);
        }
    };
    // Sites 0 and 2 are expanded before the current index is set, so link rows in both sites are
    // visible to the keys and clicks.
    auto startOn = [&](const QModelIndex& cell) {
        grid.expand(model->siteIndex(0));
        grid.expand(model->siteIndex(2));
        grid.setFocus();
        grid.setCurrentIndex(cell);
    };

    // What the user met: Left to the site row, Down to the first link, and
    // Space ticks it.
    startOn(model->linkIndex(0, 1, tickColumn));
    // Left from a link row's tick box goes up to its site row.
    key(Qt::Key_Left);
    EXPECT_EQ(grid.currentIndex().parent(), QModelIndex()) << "Left goes up to the site row";
    key(Qt::Key_Down);
    key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(row(1, 0).FieldInt(LinkField::CheckBox), 1);
    // From another column the same way back keeps that column.
    startOn(model->linkIndex(0, 1, int(LinkField::LinkURL)));
    key(Qt::Key_Left);
    key(Qt::Key_Down);
    // The same path started from the address column ends on the first link in that column.
    EXPECT_EQ(grid.currentIndex(), model->linkIndex(0, 0, int(LinkField::LinkURL)));

    const QModelIndex tick = model->linkIndex(0, 1, tickColumn);
    const QModelIndex url = model->linkIndex(0, 1, int(LinkField::LinkURL));
    const struct
    {
        const char* name;
        QModelIndex start;
        std::function<void()> move;
    } cases[] = {
        {"Left from a link row", tick, [&] { key(Qt::Key_Left); }},
        {"Left from a link's address", url, [&] { key(Qt::Key_Left); }},
        {"Left, Left and Right, Right from a link row", tick,
         [&] {
             key(Qt::Key_Left);
             key(Qt::Key_Left);
             key(Qt::Key_Right);
             key(Qt::Key_Right);
         }},
        {"Home", tick, [&] { key(Qt::Key_Home); }},
        {"Ctrl+Home", url, [&] { key(Qt::Key_Home, Qt::ControlModifier); }},
        {"Ctrl+End", tick, [&] { key(Qt::Key_End, Qt::ControlModifier); }},
        {"Shift+Up", tick, [&] { key(Qt::Key_Up, Qt::ShiftModifier); }},
        {"Shift+Tab", tick, [&] { key(Qt::Key_Backtab, Qt::ShiftModifier); }},
        {"PageUp", url, [&] { key(Qt::Key_PageUp); }},
        {"a click on a site row", tick, [&] { clickAt(model->siteIndex(2, int(SiteField::Site_Name))); }},
        {"a click on a link's size", tick, [&] { clickAt(model->linkIndex(0, 2, int(LinkField::FileSize))); }},
        {"the program, on a row's first index", tick, [&] { grid.setCurrentIndex(model->linkIndex(0, 2)); }},
    };
    // Each move must end on a valid index in a visible column. Column 0 and several link fields
    // are hidden, and the last case sets column 0 directly.
    for (const auto& c : cases) {
        startOn(c.start);
        ASSERT_EQ(grid.currentIndex(), c.start) << c.name;
        c.move();
        const QModelIndex at = grid.currentIndex();
        ASSERT_TRUE(at.isValid()) << c.name;
        EXPECT_FALSE(grid.isColumnHidden(at.column())) << c.name << ": column " << at.column();
    }
}

TEST_F(Grid, ClickingASiteRowsArrowOpensAndClosesIt)
{
    addLinks(1, 3);
    const QModelIndex site = model->siteIndex(0);
    // The x is half an indentation into the CheckBox column, the first visible column, where the
    // tree draws the site row's arrow; the y is the site row's centre.
    const QPoint arrow(grid.columnViewportPosition(int(LinkField::CheckBox)) + grid.indentation() / 2,
                       grid.visualRect(site.siblingAtColumn(1)).center().y());
    auto click = [&] {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, arrow, grid.viewport()->mapToGlobal(arrow), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(grid.viewport(), &e);
        }
    };
    click();
    EXPECT_TRUE(grid.isExpanded(site));
    click();
    EXPECT_FALSE(grid.isExpanded(site));
}

TEST_F(Grid, MovingAColumnIsRefused)
{
    // Moving the LinkURL section to TimeLeft's place must leave every visual index equal to its
    // logical column.
    grid.header()->moveSection(int(LinkField::LinkURL), int(LinkField::TimeLeft));
    for (int column = 0; column < Model::ColumnCount; ++column)
        EXPECT_EQ(grid.header()->visualIndex(column), column);
}

class GridWithManyRows : public Grid
{
protected:
    void SetUp() override
    {
        Grid::SetUp();
        // 200 links under the first site, expanded, with events processed so layout is complete
        // before any scrolling.
        addLinks(1, 200);
        grid.expand(model->siteIndex(0));
        QApplication::processEvents();
    }
};

TEST_F(GridWithManyRows, FirstVisibleRowIsPutBack)
{
    grid.scrollTo(model->linkIndex(0, 120), QAbstractItemView::PositionAtTop);
    // A persistent index keeps following the noted row as rows above it are deleted.
    const QPersistentModelIndex noted = grid.FirstVisibleRow();
    ASSERT_EQ(noted, model->linkIndex(0, 120));

    // A command walks the list and deletes rows above the noted one.
    grid.scrollToTop();
    LinkCursor c = modDownSession::GetSiteItems(1);
    // The test expects this loop to remove ten rows above row 120, so the noted row becomes row
    // 110.
    for (int i = 0; i < 10; ++i)
        c.Delete(), c.MoveNext();
    grid.SetFirstVisibleRow(noted);
    EXPECT_EQ(grid.FirstVisibleRow(), model->linkIndex(0, 110));
    // Row 110 is the same link as before, rapidLink(120) with the site number appended.
    EXPECT_EQ(QModelIndex(grid.FirstVisibleRow()).siblingAtColumn(int(LinkField::LinkURL)).data().toString(), rapidLink(120) + u'1');

    // A noted row that is gone leaves the view where it is.
    LinkCursor gone = row(1, 110);
    // Deleting row 110 removes the noted row itself, so the persistent index no longer points at a
    // row.
    ASSERT_TRUE(gone.Delete());
    grid.scrollTo(model->linkIndex(0, 30), QAbstractItemView::PositionAtTop);
    grid.SetFirstVisibleRow(noted);
    EXPECT_EQ(grid.FirstVisibleRow(), model->linkIndex(0, 30));
}

TEST_F(GridWithManyRows, ScrollingOneLineOnlyWhileTheGridIsActive)
{
    grid.scrollTo(model->linkIndex(0, 50), QAbstractItemView::PositionAtTop);
    grid.setFocus();
    ASSERT_TRUE(grid.IsActiveControl());
    grid.ScrollUp();
    // ScrollUp moves the first visible row from 50 to 51; two calls of ScrollDown then bring it to
    // 49.
    EXPECT_EQ(grid.FirstVisibleRow(), model->linkIndex(0, 51)) << "the next row comes into view";
    grid.ScrollDown();
    grid.ScrollDown();
    EXPECT_EQ(grid.FirstVisibleRow(), model->linkIndex(0, 49));

    // A child line edit takes focus, so the grid is no longer the active control and the three
    // scroll calls must leave row 49 in place.
    QLineEdit other(&grid);
    other.show();
    other.setFocus();
    ASSERT_FALSE(grid.IsActiveControl());
    grid.ScrollUp();
    grid.ScrollDown();
    grid.ScrollDown();
    EXPECT_EQ(grid.FirstVisibleRow(), model->linkIndex(0, 49));
}

TEST_F(Grid, DeleteKeyRemovesSelectedLinksButNotOneInWork)
{
    addLinks(1, 4);
    grid.expand(model->siteIndex(0));
    // Row 2 is marked as downloading. Rows 0, 2 and 3 and site row 1 are selected.
    ASSERT_TRUE(row(1, 2).SetField(LinkField::IsDownloading, 1));
    auto* sel = grid.selectionModel();
    for (int r : {0, 2, 3})
        sel->select(model->linkIndex(0, r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(model->siteIndex(1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&grid, &del);

    EXPECT_TRUE(boxes.shown().isEmpty()) << "no prompt of the grid's own";
    // Rows 0 and 3 go. Row 2 stays because it is downloading, and row 1 stays because it was not
    // selected, leaving rapidLink(1) and rapidLink(2).
    ASSERT_EQ(model->rowCount(model->siteIndex(0)), 2);
    EXPECT_EQ(row(1, 0).FieldText(LinkField::LinkURL), rapidLink(1) + u'1');
    EXPECT_EQ(row(1, 1).FieldText(LinkField::LinkURL), rapidLink(2) + u'1');
    EXPECT_EQ(model->rowCount(), 8) << "site rows stay";
}

} // namespace
