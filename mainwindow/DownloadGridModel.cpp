/*
 * Implements the two-level model over the download list without copying any of it. Each index
 * carries its place in its internalId: 0 for a site row, the site's row + 1 for a link row. That
 * lets parent() rebuild a link's site index from the id alone. The list's about-to and done
 * signals are forwarded as begin/end insert or remove pairs, so views update one row at a time;
 * only binding a different list resets the model. The per-band column layout decides whether a
 * cell shows as text or as a tick box, its item flags and the header captions.
 */
#include "mainwindow/DownloadGridModel.h"

#include "downloadlist/DownloadList.h"
#include "pipeline/PageText.h"

namespace {

// internalId of a site row; a link row carries its site's place + 1.
constexpr quintptr kSiteId = 0;

// Site rows name only their first kSiteColumns columns; columnKey returns an empty string for the
// site band past them.
constexpr int kSiteColumns = int(SiteField::Count);

bool validBand(int band)
{
    return band == DownloadGridModel::SiteBand || band == DownloadGridModel::LinkBand;
}

bool validColumn(int column)
{
    return column >= 0 && column < DownloadGridModel::ColumnCount;
}

} // namespace

DownloadGridModel::DownloadGridModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    resetLayout();
}

DownloadGridModel::~DownloadGridModel()
{
    disconnectList();
}

QString DownloadGridModel::columnKey(int band, int column)
{
    if (band == SiteBand)
        return column >= 0 && column < kSiteColumns ? QString::fromLatin1(SiteRow::Info(SiteField(column)).name)
                                                    : QString();
    if (band == LinkBand && validColumn(column))
        return QString::fromLatin1(LinkItem::Info(LinkField(column)).name);
    return {};
}

int DownloadGridModel::bandOf(const QModelIndex& index)
{
    if (!index.isValid())
        return -1;
    // Any nonzero id is a link row. An invalid index gives -1, so callers check validity before
    // using the band as an array index.
    return index.internalId() == kSiteId ? SiteBand : LinkBand;
}

void DownloadGridModel::resetLayout()
{
    for (int band = 0; band < BandCount; ++band) {
        for (int column = 0; column < ColumnCount; ++column) {
            ColumnLayout layout;
            layout.caption = columnKey(band, column);
            m_layout[band][column] = layout;
        }
    }
    // Emits only while a list is bound; the constructor's call runs before any list exists.
    if (m_list)
        emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

DownloadGridModel::ColumnLayout DownloadGridModel::columnLayout(int band, int column) const
{
    if (!validBand(band) || !validColumn(column))
        return {};
    return m_layout[band][column];
}

void DownloadGridModel::setColumnLayout(int band, int column, const ColumnLayout& layout)
{
    if (!validBand(band) || !validColumn(column))
        return;
    m_layout[band][column] = layout;
    // Only link-band changes announce a header change, because headerData reads its captions from
    // the link band. A site-band change emits nothing and shows on the next data read.
    if (band == LinkBand)
        emit headerDataChanged(Qt::Horizontal, column, column);
}

void DownloadGridModel::setDownloadList(std::shared_ptr<DownloadList> list)
{
    // Binding the same pointer again returns before beginResetModel, so attached views keep their
    // expansion and selection.
    if (list == m_list)
        return;
    beginResetModel();
    // The old list's signals are cut before m_list changes, so a late signal cannot build indexes
    // against the new list.
    disconnectList();
    m_list = std::move(list);
    connectList();
    endResetModel();
}

void DownloadGridModel::disconnectList()
{
    // Disconnecting a Connection that was never made just returns false, so the first bind and a
    // null list pass through harmlessly.
    for (auto& c : m_connections)
        QObject::disconnect(c);
}

void DownloadGridModel::connectList()
{
    if (!m_list)
        return;
    DownloadList* list = m_list.get();
    // n fills the eight slots of m_connections in order; adding a signal here means growing that
    // array.
    int n = 0;
    // Each about-to signal opens a begin call that its done signal closes, so the list must raise
    // them in pairs, one row at a time.
    m_connections[n++] = connect(list, &DownloadList::siteRowAboutToBeInserted, this,
                                 [this](int siteRow) { beginInsertRows({}, siteRow, siteRow); });
    m_connections[n++] = connect(list, &DownloadList::siteRowInserted, this, [this](int) { endInsertRows(); });
    m_connections[n++] = connect(list, &DownloadList::siteFieldChanged, this, [this](int siteRow, int field) {
        const QModelIndex cell = siteIndex(siteRow, field);
        emit dataChanged(cell, cell);
    });
    m_connections[n++] = connect(list, &DownloadList::linkRowAboutToBeInserted, this, [this](int siteRow, int row) {
        beginInsertRows(siteIndex(siteRow), row, row);
    });
    m_connections[n++] = connect(list, &DownloadList::linkRowInserted, this, [this](int, int) { endInsertRows(); });
    m_connections[n++] = connect(list, &DownloadList::linkRowAboutToBeRemoved, this, [this](int siteRow, int row) {
        beginRemoveRows(siteIndex(siteRow), row, row);
    });
    m_connections[n++] = connect(list, &DownloadList::linkRowRemoved, this, [this](int, int) { endRemoveRows(); });
    m_connections[n++] = connect(list, &DownloadList::linkFieldChanged, this, [this](int siteRow, int row, int field) {
        const QModelIndex cell = linkIndex(siteRow, row, field);
        emit dataChanged(cell, cell);
    });
}

QModelIndex DownloadGridModel::siteIndex(int siteRow, int column) const
{
    return index(siteRow, column);
}

QModelIndex DownloadGridModel::linkIndex(int siteRow, int row, int column) const
{
    return index(row, column, siteIndex(siteRow));
}

// Example: linkIndex(2, 5, 3) first builds site index (2, 0, id 0), then createIndex(5, 3, id 3);
// parent() later turns id 3 back into site row 2.
QModelIndex DownloadGridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_list || row < 0 || !validColumn(column))
        return {};
    if (!parent.isValid())
        return row < m_list->SiteRowCount() ? createIndex(row, column, kSiteId) : QModelIndex();
    // Only a site row's column-0 index can be a parent; link rows and other site cells have no
    // children, matching rowCount.
    if (parent.internalId() != kSiteId || parent.column() != 0)
        return {};
    if (row >= m_list->LinkRowCount(parent.row()))
        return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex DownloadGridModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kSiteId)
        return {};
    // id - 1 gives the site's row, and the parent is always that site's column 0.
    return createIndex(int(child.internalId() - 1), 0, kSiteId);
}

int DownloadGridModel::rowCount(const QModelIndex& parent) const
{
    if (!m_list)
        return 0;
    if (!parent.isValid())
        return m_list->SiteRowCount();
    if (parent.internalId() == kSiteId && parent.column() == 0)
        return m_list->LinkRowCount(parent.row());
    return 0;
}

int DownloadGridModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool DownloadGridModel::hasChildren(const QModelIndex& parent) const
{
    // Going through rowCount means a site with no links reports no children, so the tree draws no
    // expander for it.
    return rowCount(parent) > 0;
}

QVariant DownloadGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_list || !index.isValid())
        return {};
    const int band = bandOf(index);
    const int column = index.column();

    switch (role) {
    case BandRole: return band;
    case ColumnKeyRole: return columnKey(band, column);
    default: break;
    }

    QVariant value;
    if (band == SiteBand) {
        // Site columns from SiteField::SubItem on read as an invalid value and so show empty.
        if (column < int(SiteField::SubItem))
            value = m_list->SiteValue(index.row(), SiteField(column));
    } else {
        value = m_list->LinkValue(int(index.internalId() - 1), index.row(), LinkField(column));
    }

    // For a tick-box column, DisplayRole hides the raw 0/1 so only the check state shows; any
    // nonzero value counts as checked.
    const bool tickBox = m_layout[band][column].checkBox;
    switch (role) {
    case Qt::DisplayRole: return tickBox ? QVariant() : value;
    case Qt::EditRole:
    case RawValueRole: return value;
    case Qt::CheckStateRole:
        if (!tickBox || !value.isValid())
            return {};
        return value.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
    // Only a link's Status cell yields progress: "42" gives 42, while text that is not numeric
    // gives an invalid value.
    case ProgressRole: {
        if (band != LinkBand || column != int(LinkField::Status))
            return {};
        const QString text = value.toString();
        if (!PageText::IsNumeric(text))
            return {};
        return PageText::ToNumber(text);
    }
    default: return {};
    }
}

bool DownloadGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The flags check makes read-only columns and the site ID refuse writes here, not only in an
    // editor.
    if (!m_list || !index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const int band = bandOf(index);
    const int column = index.column();
    const bool tickBox = m_layout[band][column].checkBox;

    QVariant newValue;
    // The role must fit the column: a check toggle is stored as 1 or 0, and a mismatched role
    // returns false.
    if (role == Qt::CheckStateRole && tickBox)
        newValue = value.toInt() == Qt::Checked ? 1 : 0;
    else if (role == Qt::EditRole && !tickBox)
        newValue = value;
    else
        return false;

    // An editor closed without a change writes nothing and asks nothing.
    if (newValue.toString() == data(index, RawValueRole).toString())
        return true;

    // The guard may rewrite newValue or cancel. A cancel returns false, and nothing is written.
    if (m_guard) {
        bool cancel = false;
        m_guard->CellChanging(index, newValue, cancel);
        if (cancel)
            return false;
    }

    // The write reaches the view through the list's change signal.
    if (band == SiteBand) {
        SiteRowCursor site = m_list->SiteAt(index.row());
        // Site fields are always written as text.
        return site.SetField(SiteField(column), newValue.toString());
    }
    LinkCursor row = m_list->LinkAt(int(index.internalId() - 1), index.row());
    // An int (a tick box's 1/0) stays numeric; a guard that turned it into text sends it down the
    // text path instead.
    if (newValue.typeId() == QMetaType::Int)
        return row.SetField(LinkField(column), newValue.toInt());
    return row.SetField(LinkField(column), newValue.toString());
}

Qt::ItemFlags DownloadGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int band = bandOf(index);
    const int column = index.column();
    // A site row has no fields past its own; its ID never changes.
    if (band == SiteBand && (column == int(SiteField::ID) || column >= int(SiteField::SubItem)))
        return f;
    const ColumnLayout& layout = m_layout[band][column];
    if (layout.readOnly)
        return f;
    if (layout.checkBox)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QVariant DownloadGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !validColumn(section))
        return {};
    // One header stands over both bands, so it shows the link captions; the site band's captions
    // are kept but never returned here.
    if (role == Qt::DisplayRole)
        return m_layout[LinkBand][section].caption;
    return {};
}
