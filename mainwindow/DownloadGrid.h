#pragma once

#include "mainwindow/DownloadGridModel.h"
#include "mainwindow/modHook.h"

#include <QPersistentModelIndex>
#include <QTreeView>

class ProgressDelegate;

// The main window's download grid: the download list as a two-level tree,
// site rows with their link rows under them, painted by ProgressDelegate.
//
// The owner (the main window) calls FormatDownloadGrid once at start-up and
// again for "clear all"; link intake calls RebindDownloadGrid and then
// HideMediaFireRow after it has added links.
//
// Wheel input: inside a window of the window layer (win::BindWidget on the
// grid or on an ancestor), a wheel turn over the grid runs through the window
// procedures as WM_MOUSEWHEEL and the grid does not scroll by itself: the main
// window's hook (modHook) scrolls it one line per turn through ScrollUp and
// ScrollDown. The first grid made is the hook's target until the main window
// names another; a grid going away is forgotten. With a window of its own the
// grid passes the message on to its parent window, as a child window does
// with a wheel it does not use. Outside any such window the grid scrolls as
// any tree view does.
//
// The Delete key removes the selected link rows without asking, except rows
// their service works on (IsDownloading 1), which stay.
//
// The cursor stands only on shown columns: a move that would put it on a
// hidden one (Left up to a site row, Right down into its links, a row's
// index of column 0) keeps the column it came from, else takes the row's
// first shown column, so that Space still ticks the box it was on.
class DownloadGrid : public QTreeView, public modHook::WheelTarget, private DownloadGridModel::EditGuard
{
    Q_OBJECT

public:
    explicit DownloadGrid(QWidget* parent = nullptr);
    ~DownloadGrid() override;

    DownloadGridModel* gridModel() const { return m_model; }
    ProgressDelegate* drawFilter() const { return m_delegate; }

    // Makes a new, empty download list with its eight site rows, binds the
    // grid to it and lays it out; then hides the MediaFire row. On failure
    // shows the reason in a message box and returns false; the steps done
    // stay done. bInit is not read.
    bool FormatDownloadGrid(bool bInit);
    // Binds the grid to the current list again (modMain::GetDownloadList()),
    // then shows every site row that holds links expanded.
    void RebindDownloadGrid();
    // Expands each site row that holds links, so that added or loaded links
    // are in view; other rows keep their state.
    void ExpandSitesWithLinks();
    // Hides the first site row named exactly "MediaFire".
    void HideMediaFireRow();
    // The first site row decides: expanded, all site rows collapse; else all
    // expand.
    void ExpandCollapseAllSites();

    // One line per call, only while the grid is the window's active control.
    // ScrollUp moves the rows up (the next row comes into view), ScrollDown
    // moves them down.
    void ScrollUp() override;
    void ScrollDown() override;
    // True when the grid is its window's focus widget.
    bool IsActiveControl() const override;

    // The first row in view (a site or link row), for putting the view back
    // after a command has walked the list. Invalid when the grid is empty.
    QPersistentModelIndex FirstVisibleRow() const;
    // Scrolls so that row is the first in view (as far as the rows below
    // allow). An invalid or deleted row changes nothing.
    void SetFirstVisibleRow(const QPersistentModelIndex& row);

    // The grid's own caption (set "" by the layout).
    QString Caption() const { return m_caption; }

    // Notifications the grid raises, with the main window's answers built in.
    // Installs the draw filter.
    void DownloadGrid_InitLayout();
    // Confirms an edit before it is written: an emptied cell is refused with
    // "Link value can not be empty"; a cell holding 0 or 1 (a tick box)
    // changes silently; anything else asks "Are you sure that you want to
    // change the link?" and No cancels. newValue becomes its text.
    void DownloadGrid_CellChanging(const QModelIndex& cell, QVariant& newValue, bool& cancel);
    // The Delete key asks nothing of its own.
    void DownloadGrid_RowsDeleting(bool& displayPromptMsg);
    // Moving a column by its header is refused.
    void DownloadGrid_CancelActionA(bool& cancel);
    // Sorting by a header click is refused.
    void DownloadGrid_CancelActionB(bool& cancel);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    bool isIndexHidden(const QModelIndex& index) const override;

private:
    void CellChanging(const QModelIndex& cell, QVariant& newValue, bool& cancel) override;
    void applyLayout();
    void applyColors();
    void deleteSelectedRows();
    // The cell of index's row the cursor may stand on, near the column it came from.
    QModelIndex shownCell(const QModelIndex& index, const QModelIndex& from) const;

    DownloadGridModel* m_model;
    ProgressDelegate* m_delegate;
    QString m_caption;
};
