/*
 * Shows the download list as a two-level tree: site rows at the top level, with each site's link
 * rows as children. FormatDownloadGrid builds the list through modMain, binds it to the model,
 * installs the progress delegate and then applies the kLayout columns and the colours.
 * RebindDownloadGrid only binds again after the list has been replaced. Site rows are painted as
 * one cell across the whole width, with their own arrow. Header drags and sort clicks go through
 * the cancel handlers, and edits and deletes go through prompts. With a native window present, the
 * wheel is forwarded as a window message to the parent window.
 */
#include "mainwindow/DownloadGrid.h"

#include "common/AppTexts.h"
#include "downloadlist/DownloadList.h"
#include "downloadlist/modMain.h"
#include "mainwindow/ProgressDelegate.h"
#include "pipeline/PageText.h"
#include "platform/forms/Controls.h"
#include "platform/forms/MsgBox.h"
#include "platform/win/WidgetWindow.h"
#include "platform/win/WinUser.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include <vector>

namespace {

using Model = DownloadGridModel;

// The tree's arrows and the link rows' indent.
constexpr int kIndentation = 12;

// One column's layout for one band, as FormatDownloadGrid applies it.
struct ColumnSpec
{
    int band;
    int column;
    const char* caption; // nullptr: the field name
    bool hidden;
    int width;           // 0: left as it is
    bool readOnly;
    bool checkBox;
};

// Applied in this order over the model's reset layout. Only the link band's hidden flags and
// widths reach the header, through applyLayout; the site band's entries stay in the model's
// layout.
const ColumnSpec kLayout[] = {
    {Model::SiteBand, int(SiteField::ID), " ", true, 0, false, false},
    {Model::SiteBand, int(SiteField::Site_Name), "Sharing Site", false, 667, true, false},
    {Model::SiteBand, int(SiteField::ActiveTotal), "Child Downloads", true, 187, false, false},
    {Model::SiteBand, int(SiteField::SubItem), "Download Status", false, 0, false, false},
    {Model::LinkBand, int(LinkField::ItemID), " ", true, 0, false, false},
    {Model::LinkBand, int(LinkField::CheckBox), " ", false, 20, false, true},
    {Model::LinkBand, int(LinkField::LinkURL), "Download URL", false, 247, false, false},
    {Model::LinkBand, int(LinkField::LocalFile), "Local File Name", false, 100, true, false},
    {Model::LinkBand, int(LinkField::Status), "Download Status", false, 100, true, false},
    {Model::LinkBand, int(LinkField::FileSize), "File Size", false, 54, true, false},
    {Model::LinkBand, int(LinkField::Speed), nullptr, false, 67, true, false},
    {Model::LinkBand, int(LinkField::TimeLeft), "Time Left", false, 67, true, false},
    {Model::LinkBand, int(LinkField::WaitTimeInSec), nullptr, true, 0, false, false},
    {Model::LinkBand, int(LinkField::DirectURL), nullptr, true, 0, false, false},
    {Model::LinkBand, int(LinkField::LocalFilePath), nullptr, true, 0, false, false},
    {Model::LinkBand, int(LinkField::IsResume), nullptr, true, 0, false, false},
    {Model::LinkBand, int(LinkField::ErrorDesc), nullptr, true, 0, false, false},
    {Model::LinkBand, int(LinkField::IsDownloading), nullptr, true, 0, false, false},
};

// The grid's base and window colour, equal to the normal rows' ground. The second colour is the
// header's background.
const QColor kGridBack(189, 189, 189);
const QColor kGridSecond(104, 104, 104);

// An invalid QColor() leaves that colour unset. drawBranches, for one, then falls back to the
// palette. The site band gets a more opaque active overlay (alpha 220 against 180) and its own
// site ground.
ProgressDelegate::BandColors bandColors(int band)
{
    ProgressDelegate::BandColors c;
    c.normal = {QColor(189, 189, 189), QColor(0, 0, 0)};
    c.alternate = {QColor(194, 194, 194), QColor(0, 0, 0)};
    c.active = {QColor(255, 255, 255, band == Model::SiteBand ? 220 : 180), QColor()};
    c.selected = {QColor(80, 80, 80), QColor(255, 255, 255)};
    if (band == Model::SiteBand)
        c.site = {QColor(184, 184, 184), QColor()};
    return c;
}

// A cell holds a tick box value when it is the number 0 or 1.
bool isTickValue(const QVariant& value)
{
    // An Int is compared directly. Anything else goes through its text: "0" and "1" count, while
    // "2" and "abc" do not.
    if (value.typeId() == QMetaType::Int)
        return value.toInt() == 0 || value.toInt() == 1;
    const QString text = value.toString();
    if (!PageText::IsNumeric(text))
        return false;
    const double n = PageText::ToNumber(text);
    return n == 0.0 || n == 1.0;
}

} // namespace

DownloadGrid::DownloadGrid(QWidget* parent)
    : QTreeView(parent), m_model(new DownloadGridModel(this)), m_delegate(new ProgressDelegate(this))
{
    // The grid becomes the model's edit guard after the model is set. The destructor clears it
    // again, so the model never keeps a pointer to a destroyed grid.
    setModel(m_model);
    m_model->setEditGuard(this);
    // The program has one grid: the wheel hook scrolls it unless the main
    // window has named another target.
    if (!modHook::GetWheelTarget())
        modHook::SetWheelTarget(this);
    setToolTip(QStringLiteral("Download List"));
    // The columns' widths were made for the classic dialog font; its narrow
    // cut keeps the longest texts of each column whole.
    setFont(forms::Skin::narrowFont());
    setUniformRowHeights(true);
    setIndentation(kIndentation);
    // The arrows sit in the first shown column: the site name, and the tick
    // box of the link rows.
    setTreePosition(int(LinkField::CheckBox));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(true);

    // A user's drag is undone when it is cancelled. The QSignalBlocker stops the undo from
    // emitting sectionMoved again and re-entering this handler. Handler A always cancels, so every
    // drag is undone.
    connect(header(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        bool cancel = false;
        DownloadGrid_CancelActionA(cancel);
        if (cancel) {
            const QSignalBlocker block(header());
            header()->moveSection(to, from);
        }
    });
    // Handler B always cancels, so a header click never sorts.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        bool cancel = false;
        DownloadGrid_CancelActionB(cancel);
        if (!cancel)
            sortByColumn(column, Qt::AscendingOrder);
    });
}

// Gives the wheel target back and clears the edit guard, so neither modHook nor the model keeps
// this grid.
DownloadGrid::~DownloadGrid()
{
    modHook::ReleaseWheelTarget(this);
    m_model->setEditGuard(nullptr);
}

void DownloadGrid::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Link rows draw the normal way. Only site rows are painted as one spanning cell.
    if (Model::bandOf(index) != Model::SiteBand) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // A site row shows its name across the whole width, after its arrow.
    const int left = columnViewportPosition(treePosition());
    // Subtracting the header's offset gives the right end in viewport coordinates while the grid
    // is scrolled sideways.
    const int right = header()->length() - header()->offset();
    const QRect branches(left, option.rect.top(), indentation(), option.rect.height());
    QStyleOptionViewItem cell = option;
    // The cell starts just after the arrow area. For example, with the tree column at x 20 and an
    // indentation of 12, the arrows take 20 to 31 and the cell runs from 32 to the right end.
    // std::max keeps the width from going negative.
    cell.rect = QRect(branches.right() + 1, option.rect.top(), std::max(0, right - branches.right() - 1),
                      option.rect.height());
    cell.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    cell.features = QStyleOptionViewItem::None;
    // The selection and focus states are worked out again for the whole row, since the spanning
    // cell belongs to no single column. Focus shows only when the current index is this top-level
    // row and the grid has focus.
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    if (selected)
        cell.state |= QStyle::State_Selected;
    else
        cell.state &= ~QStyle::State_Selected;
    if (currentIndex().isValid() && currentIndex().row() == index.row() && !currentIndex().parent().isValid()
        && hasFocus())
        cell.state |= QStyle::State_HasFocus;
    else
        cell.state &= ~QStyle::State_HasFocus;

    const bool current = currentIndex().isValid() && currentIndex().row() == index.row() && !currentIndex().parent().isValid();
    // The arrow area is filled with the row's ground first, so the arrow sits on the same colour
    // as the rest of the row.
    const QColor ground = m_delegate->groundOf(index, selected, current);
    if (ground.isValid())
        painter->fillRect(branches, ground);
    drawBranches(painter, branches, index);
    // The spanning cell shows the Site_Name column's data.
    itemDelegateForIndex(index)->paint(painter, cell, index.siblingAtColumn(int(SiteField::Site_Name)));
}

void DownloadGrid::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (Model::bandOf(index) != Model::SiteBand) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    // A site with no links gets no arrow.
    if (!m_model->hasChildren(index.siblingAtColumn(0)))
        return;
    // The site rows' arrows in the row's own text colour: dark on the grey
    // rows, light on a selected one.
    const ProgressDelegate::BandColors colors = m_delegate->bandColors(Model::SiteBand);
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    QColor ink = selected ? colors.selected.fore : colors.normal.fore;
    if (!ink.isValid())
        ink = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QPointF c = QRectF(rect).center();
    QPolygonF arrow;
    // Points down when the site is open and right when it is closed, about 8 px across around the
    // centre.
    if (isExpanded(index.siblingAtColumn(0)))
        arrow << QPointF(c.x() - 4, c.y() - 2) << QPointF(c.x() + 4, c.y() - 2) << QPointF(c.x(), c.y() + 3);
    else
        arrow << QPointF(c.x() - 2, c.y() - 4) << QPointF(c.x() + 3, c.y()) << QPointF(c.x() - 2, c.y() + 4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    painter->drawPolygon(arrow);
    painter->restore();
}

// The argument is not used. Any failure in creating, filling or binding the list shows its message
// and returns false before the column layout is touched. A null downloadList() after binding
// counts as a failed binding.
bool DownloadGrid::FormatDownloadGrid(bool)
{
    QString error;
    m_caption = QString();
    if (!modMain::CreateDownloadList())
        error = QStringLiteral("The download list could not be made.");
    else if (!modMain::AddSiteRows())
        error = QStringLiteral("The site rows could not be added to the download list.");
    if (error.isEmpty()) {
        m_model->setDownloadList(modMain::GetDownloadList());
        DownloadGrid_InitLayout();
        if (!m_model->downloadList())
            error = QStringLiteral("The grid could not be bound to the download list.");
    }
    if (!error.isEmpty()) {
        forms::MsgBox(error, forms::vbOKOnly, AppTexts::Title);
        return false;
    }

    m_model->resetLayout();
    for (const ColumnSpec& spec : kLayout) {
        Model::ColumnLayout layout = m_model->columnLayout(spec.band, spec.column);
        if (spec.caption)
            layout.caption = QString::fromLatin1(spec.caption);
        layout.hidden = spec.hidden;
        if (spec.width > 0)
            layout.width = spec.width;
        layout.readOnly = spec.readOnly;
        layout.checkBox = spec.checkBox;
        m_model->setColumnLayout(spec.band, spec.column, layout);
    }
    applyLayout();
    applyColors();
    HideMediaFireRow();
    return true;
}

// Only the link band's layout is read. The tree column gets twice the indentation on top of its
// width, so the 20 px CheckBox column becomes 44 px and the tick box still fits beside the arrow
// and the indent.
void DownloadGrid::applyLayout()
{
    // One header serves both bands: it carries the link band's columns; the
    // site rows span the whole width.
    for (int column = 0; column < Model::ColumnCount; ++column) {
        const Model::ColumnLayout layout = m_model->columnLayout(Model::LinkBand, column);
        setColumnHidden(column, layout.hidden);
        if (!layout.hidden)
            setColumnWidth(column, layout.width + (column == treePosition() ? 2 * indentation() : 0));
    }
}

// Sets the delegate's band colours, the grid's palette and the header's style sheet from the same
// bandColors values.
void DownloadGrid::applyColors()
{
    for (int band = 0; band < Model::BandCount; ++band)
        m_delegate->setBandColors(band, bandColors(band));
    // The bar in the skin's highlight colours, whatever the desktop's are.
    m_delegate->setBarColors(forms::Skin::accent(), forms::Skin::accentText());
    const ProgressDelegate::BandColors link = bandColors(Model::LinkBand);
    QPalette p = palette();
    p.setColor(QPalette::Base, kGridBack);
    p.setColor(QPalette::Window, kGridBack);
    p.setColor(QPalette::AlternateBase, link.alternate.back);
    p.setColor(QPalette::Text, link.normal.fore);
    p.setColor(QPalette::Highlight, link.selected.back);
    p.setColor(QPalette::HighlightedText, link.selected.fore);
    setPalette(p);
    const QString second = QStringLiteral("rgb(%1,%2,%3)").arg(kGridSecond.red()).arg(kGridSecond.green()).arg(kGridSecond.blue());
    // The rule names the grid's font: a style sheet's sections take no other.
    const QFontInfo face(font());
    // %2 is filled from kGridBack's red (189) and used three times, which makes the sections'
    // right border a grey of 189.
    header()->setStyleSheet(QStringLiteral("QHeaderView { background-color: %1; } "
                                           "QHeaderView::section { background-color: %1; color: white; border: 0px; "
                                           "border-right: 1px solid rgb(%2,%2,%2); padding-left: 3px; "
                                           "font-family: \"%3\"; font-size: %4pt; }")
                                .arg(second)
                                .arg(kGridBack.red())
                                .arg(face.family())
                                .arg(font().pointSizeF()));
}

// For a list that has been replaced. The column layout and colours are not applied again, and
// sites that have links are opened.
void DownloadGrid::RebindDownloadGrid()
{
    m_model->setDownloadList(modMain::GetDownloadList());
    DownloadGrid_InitLayout();
    ExpandSitesWithLinks();
}

// Opens each site that has at least one link. Sites already open stay open.
void DownloadGrid::ExpandSitesWithLinks()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex site = m_model->index(row, 0);
        if (m_model->rowCount(site) > 0)
            expand(site);
    }
}

// Scans the top-level rows by column 1's raw value and hides the first one whose value is
// "MediaFire". When no row matches, nothing is hidden.
void DownloadGrid::HideMediaFireRow()
{
    QModelIndex row = m_model->index(0, 0);
    if (!row.isValid())
        return;
    while (row.siblingAtColumn(1).data(Model::RawValueRole).toString() != QLatin1String("MediaFire")) {
        row = row.sibling(row.row() + 1, 0);
        if (!row.isValid())
            return;
    }
    setRowHidden(row.row(), QModelIndex(), true);
}

// The first site's state decides the toggle: if it is open, every site closes; otherwise every
// site opens. Hidden rows are included.
void DownloadGrid::ExpandCollapseAllSites()
{
    const QModelIndex first = m_model->index(0, 0);
    if (!first.isValid())
        return;
    const bool collapse = isExpanded(first);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex site = m_model->index(row, 0);
        if (collapse)
            this->collapse(site);
        else
            expand(site);
    }
}

// True only when the window's focus widget is the grid itself, not one of its editors.
bool DownloadGrid::IsActiveControl() const
{
    return window()->focusWidget() == this;
}

// Adds one single step to the scroll bar's value, and only while the grid has focus.
void DownloadGrid::ScrollUp()
{
    if (IsActiveControl())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

// Subtracts one single step from the scroll bar's value, and only while the grid has focus.
void DownloadGrid::ScrollDown()
{
    if (IsActiveControl())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
}

QPersistentModelIndex DownloadGrid::FirstVisibleRow() const
{
    // Samples the viewport's top edge at mid-width. The persistent index follows its row through
    // the model's changes.
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid())
        return {};
    return QPersistentModelIndex(top.siblingAtColumn(0));
}

void DownloadGrid::SetFirstVisibleRow(const QPersistentModelIndex& row)
{
    // An index that is no longer valid, or that belongs to another model, is ignored.
    if (!row.isValid() || row.model() != m_model)
        return;
    scrollTo(QModelIndex(row), QAbstractItemView::PositionAtTop);
}

bool DownloadGrid::isIndexHidden(const QModelIndex& index) const
{
    // Column 0 (the ID) is out of view, but its index stands for the row: the
    // tree asks it whether the row can open, and a hidden one cannot.
    if (index.column() == 0)
        return isRowHidden(index.row(), index.parent());
    return QTreeView::isIndexHidden(index);
}

// Moves a current index off a hidden column. It goes first to the previous index's column if that
// one is shown, and otherwise to the first shown column in visual order. For example, a move from
// a link's URL to its site at column 0 lands on the site's URL column.
QModelIndex DownloadGrid::shownCell(const QModelIndex& index, const QModelIndex& from) const
{
    if (!index.isValid() || !isColumnHidden(index.column()))
        return index;
    if (from.isValid() && !isColumnHidden(from.column()))
        return index.siblingAtColumn(from.column());
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int column = header()->logicalIndex(visual);
        if (!isColumnHidden(column))
            return index.siblingAtColumn(column);
    }
    return index;
}

void DownloadGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The tree's own moves to a parent or a child land in column 0.
    const QModelIndex shown = shownCell(current, previous);
    // setCurrentIndex re-enters currentChanged with the shown cell, which then takes the normal
    // path. NoUpdate leaves the selection as it is.
    if (shown != current && selectionModel()) {
        selectionModel()->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
        viewport()->update();
        return;
    }
    QTreeView::currentChanged(current, previous);
}

void DownloadGrid::wheelEvent(QWheelEvent* event)
{
    using namespace win32;
    const HWND own = win::widgetWindow(this);
    // The grid or any ancestor having a native window handle decides the route. Without one, Qt
    // scrolls the grid itself.
    bool underWindow = own != 0;
    for (QWidget* p = parentWidget(); p && !underWindow; p = p->parentWidget())
        underWindow = win::widgetWindow(p) != 0;
    if (!underWindow) {
        QTreeView::wheelEvent(event);
        return;
    }
    // The wheel has run through the window procedures already; the main
    // window's hook scrolls the grid.
    event->accept();
    // With a handle only on an ancestor, the wheel is only consumed here; the scroll comes from
    // the hook.
    if (!own)
        return;
    // A child window passes a wheel it does not use on to its parent.
    const HWND parent = GetParent(own);
    if (!parent)
        return;
    const QPoint at = event->globalPosition().toPoint();
    WPARAM keys = 0;
    if (event->buttons() & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (event->buttons() & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (event->buttons() & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= MK_CONTROL;
    const int delta = event->angleDelta().y();
    // The delta passes through int16 and WORD so that a negative value fills only the high word:
    // -120 becomes 0xFF88 there, and the key flags stay in the low word. lParam carries the screen
    // position.
    SendMessageA(parent, WM_MOUSEWHEEL, (WPARAM(WORD(std::int16_t(delta))) << 16) | keys, MAKELPARAM(at.x(), at.y()));
}

void DownloadGrid::keyPressEvent(QKeyEvent* event)
{
    // While a cell is being edited, Delete goes to the editor.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        deleteSelectedRows();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void DownloadGrid::deleteSelectedRows()
{
    auto list = m_model->downloadList();
    if (!list || !selectionModel())
        return;
    // Cursors first: they keep their rows while the others go.
    std::vector<LinkCursor> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) {
        if (Model::bandOf(index) == Model::LinkBand)
            rows.push_back(list->LinkAt(index.parent().row(), index.row()));
    }
    if (rows.empty())
        return;
    bool displayPrompt = true;
    // This handler always turns the prompt off, so the message box below is not shown.
    DownloadGrid_RowsDeleting(displayPrompt);
    if (displayPrompt
        && forms::MsgBox(QStringLiteral("Delete the selected rows?"), forms::vbYesNo | forms::vbQuestion,
                         AppTexts::Title)
               != forms::vbYes)
        return;
    for (LinkCursor& row : rows) {
        // A row its service works on stays: the running transfer reports into it.
        if (row.FieldInt(LinkField::IsDownloading) == 1)
            continue;
        row.Delete();
    }
}

void DownloadGrid::DownloadGrid_InitLayout()
{
    // Installs the delegate only when it is not already set, so repeated binds do not replace it.
    if (itemDelegate() != m_delegate)
        setItemDelegate(m_delegate);
}

void DownloadGrid::CellChanging(const QModelIndex& cell, QVariant& newValue, bool& cancel)
{
    // The model's edit path reaches the grid here and hands over to the handler below.
    DownloadGrid_CellChanging(cell, newValue, cancel);
}

void DownloadGrid::DownloadGrid_CellChanging(const QModelIndex& cell, QVariant& newValue, bool& cancel)
{
    // An emptied cell comes as null.
    if (!newValue.isValid() || newValue.isNull()
        || (newValue.typeId() == QMetaType::QString && newValue.toString().isEmpty())) {
        forms::MsgBox(QStringLiteral("Link value can not be empty"), forms::vbOKOnly | forms::vbExclamation,
                      AppTexts::Title);
        cancel = true;
        return;
    }
    // A non-empty value is turned into text before the check below.
    newValue = newValue.toString();
    // The check is on the cell's current value, not the new one. A tick box cell holding 0 or 1
    // changes without a question; any other cell asks first, and No cancels the edit.
    if (isTickValue(cell.data(Model::RawValueRole)))
        return;
    if (forms::MsgBox(QStringLiteral("Are you sure that you want to change the link?"),
                      forms::vbYesNo | forms::vbQuestion, AppTexts::Title)
        == forms::vbNo)
        cancel = true;
}

void DownloadGrid::DownloadGrid_RowsDeleting(bool& displayPromptMsg)
{
    // Always off: deleting rows never asks.
    displayPromptMsg = false;
}

void DownloadGrid::DownloadGrid_CancelActionA(bool& cancel)
{
    // Always cancels, so every header drag is undone.
    cancel = true;
}

void DownloadGrid::DownloadGrid_CancelActionB(bool& cancel)
{
    // Always cancels, so a header click never sorts.
    cancel = true;
}
