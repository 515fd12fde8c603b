#pragma once

#include "downloadlist/DownloadList.h"

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QString>

#include <array>
#include <memory>

// The download list as a two-level item model: the site rows at the top
// (band 0), each site's link rows under it (band 1). It reads the list in
// place and follows it through the list's change signals; it holds no copy of
// the data, and a changed field repaints that one cell.
//
// Columns are the link row's fields in schema order (LinkField values). A site
// row uses the first four for its own fields (SiteField: ID, Site_Name,
// ActiveTotal, SubItem) and is empty in the rest.
//
// Edits go through the cursor rules of the list: setData writes through a
// cursor on the row, after the edit guard (if any) has let the change pass.
class DownloadGridModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = int(LinkField::Count);

    enum Band : int { SiteBand = 0, LinkBand = 1, BandCount = 2 };

    enum Role : int {
        // The field's stored value (int or text), as the list holds it.
        RawValueRole = Qt::UserRole + 1,
        // The band of the row (int).
        BandRole,
        // The key of the cell's column: the field name ("Status", "Site_Name").
        ColumnKeyRole,
        // A link row's Status as a number (double) when it is numeric in the
        // user's locale, else an invalid QVariant: the progress to draw.
        ProgressRole,
    };

    // The presentation of one column of one band.
    struct ColumnLayout
    {
        QString caption;        // header caption; the field name until set
        bool hidden = false;
        int width = 100;        // pixels
        bool readOnly = false;  // refuses edits in the grid
        bool checkBox = false;  // shown and edited as a tick box
    };

    // Asked before an edit is written. newValue may be replaced; setting
    // cancel keeps the old value.
    class EditGuard
    {
    public:
        virtual ~EditGuard() = default;
        virtual void CellChanging(const QModelIndex& cell, QVariant& newValue, bool& cancel) = 0;
    };

    explicit DownloadGridModel(QObject* parent = nullptr);
    ~DownloadGridModel() override;

    // Binds the model to a list (null: no list). A different list resets the
    // model; the same list again changes nothing, as the model already shows
    // every change of it.
    void setDownloadList(std::shared_ptr<DownloadList> list);
    std::shared_ptr<DownloadList> downloadList() const { return m_list; }

    // The field name of a band's column, "" for the empty columns of a site row.
    static QString columnKey(int band, int column);
    static int bandOf(const QModelIndex& index);

    QModelIndex siteIndex(int siteRow, int column = 0) const;
    QModelIndex linkIndex(int siteRow, int row, int column = 0) const;

    ColumnLayout columnLayout(int band, int column) const;
    void setColumnLayout(int band, int column, const ColumnLayout& layout);
    // Back to the defaults: field names as captions, all shown and editable.
    void resetLayout();

    void setEditGuard(EditGuard* guard) { m_guard = guard; }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The link band's captions (the rows a header stands over).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void connectList();
    void disconnectList();

    std::shared_ptr<DownloadList> m_list;
    std::array<QMetaObject::Connection, 8> m_connections;
    std::array<std::array<ColumnLayout, ColumnCount>, BandCount> m_layout;
    EditGuard* m_guard = nullptr;
};
