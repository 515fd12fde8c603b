#pragma once

// The program's one list of links: the site rows (one per service) and under
// each the link rows of that service, walked and changed through cursors.
//
// Cursor rules:
// - Cursors are values. Copying one gives an independent cursor on the same
//   row; moving one never moves another.
// - Every cursor sees every change at once: a field written, a row appended
//   or deleted through one cursor is there (or gone) for all others.
// - A cursor stays on its row whatever other cursors do. When its row is
//   deleted (through it or through any other cursor) it keeps standing at the
//   row's place: reads give nothing, writes fail, MoveNext goes to the row
//   that followed it and MovePrevious to the row before it.
// - Eof() is true past the last row, Bof() before the first; both are true
//   when there are no rows at all.
//
// Failures: nothing here throws. Moves, writes, Delete and AddNew return false
// when they fail; the cursor's LastError() then says why. Reads of a cursor
// that stands on no live row give a null QVariant, an empty text or 0.
//
// Field names are the schema's names; look-up by name ignores letter case.
// Integer fields accept a text only when it is a whole number (blanks around
// it allowed); any other text is refused and the field keeps its value.
// Texts longer than their field's limit are refused too.

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// Service numbers: a site row's ID, a link row's ItemID.
namespace SiteCode {
enum : int {
    RapidShare = 1,
    Youtube = 2,
    MegaUpload = 3,
    FourShared = 4,
    MediaFire = 5,
    DepositFiles = 6,
    HotFile = 7,
    FileFactory = 8,
};
} // namespace SiteCode

constexpr int SiteCount = 8;

// Columns of a site row, in schema order.
enum class SiteField : int { ID, Site_Name, ActiveTotal, SubItem, Count };

// Columns of a link row, in schema order (the grid's column order).
enum class LinkField : int {
    ItemID,
    CheckBox,
    LinkURL,
    LocalFile,
    Status,
    FileSize,
    Speed,
    TimeLeft,
    WaitTimeInSec,
    DirectURL,
    LocalFilePath,
    IsResume,
    ErrorDesc,
    IsDownloading,
    Count
};

struct FieldInfo
{
    const char* name;
    bool isInteger;
    int maxLength; // texts only; 0 = any length
};

// A site row's values.
struct SiteRow
{
    int ID = 0;
    QString Site_Name;
    QString ActiveTotal;

    static const FieldInfo& Info(SiteField field);
    // -1 when no field has that name (letter case ignored).
    static int FieldIndex(const QString& name);
};

// A link row's values; also the record the list commands carry between rows.
struct LinkItem
{
    int ItemID = 0;
    int CheckBox = 0;
    QString LinkURL;
    QString LocalFile;
    QString Status;
    QString FileSize;
    QString Speed;
    QString TimeLeft;
    QString WaitTimeInSec;
    QString DirectURL;
    QString LocalFilePath;
    int IsResume = 0;
    QString ErrorDesc;
    int IsDownloading = 0;

    QVariant Value(LinkField field) const;

    static const FieldInfo& Info(LinkField field);
    // -1 when no field has that name (letter case ignored).
    static int FieldIndex(const QString& name);
};

class DownloadList;

namespace downloadlist_detail {
struct ListData;
struct SiteData;

// A field's value as a whole number: an int, or a text of digits; 0 and *ok false otherwise.
int wholeOf(const QVariant& value, bool* ok);

// The text and whole-number readings both cursors give of their fields.
template <class Cursor, class FieldEnum>
class FieldReadings
{
public:
    QString FieldText(const QString& name) const { return self().Field(name).toString(); }
    QString FieldText(FieldEnum field) const { return self().Field(field).toString(); }
    int FieldInt(const QString& name, bool* ok = nullptr) const { return wholeOf(self().Field(name), ok); }
    int FieldInt(FieldEnum field, bool* ok = nullptr) const { return wholeOf(self().Field(field), ok); }

private:
    const Cursor& self() const { return static_cast<const Cursor&>(*this); }
};
} // namespace downloadlist_detail

// Walks the link rows of one site ("site cursor"). A default-made cursor is
// none: IsNull() is true and everything on it fails.
class LinkCursor : public downloadlist_detail::FieldReadings<LinkCursor, LinkField>
{
public:
    LinkCursor();
    ~LinkCursor();
    LinkCursor(const LinkCursor&);
    LinkCursor& operator=(const LinkCursor&);

    bool IsNull() const;
    explicit operator bool() const { return !IsNull(); }

    // The ID of the site row whose link rows this cursor walks (0 when none).
    int SiteID() const;

    bool MoveFirst();
    bool MoveLast();
    bool MoveNext();     // false (and no move) when already past the end
    bool MovePrevious(); // false (and no move) when already before the start
    bool Eof() const;
    bool Bof() const;
    int RecordCount() const;

    // True on a live row; false past either end or on a deleted row.
    bool HasRow() const;
    bool IsDeleted() const;
    // 0-based place of the current live row among its site's rows, else -1.
    int Position() const;

    QVariant Field(const QString& name) const;
    QVariant Field(LinkField field) const;

    bool SetField(const QString& name, const QString& value);
    bool SetField(const QString& name, int value);
    bool SetField(LinkField field, const QString& value);
    bool SetField(LinkField field, int value);

    // All fields of the current row at once; Record() of no row is empty.
    LinkItem Record() const;

    // Deletes the current row; the cursor stays at its place.
    bool Delete();
    // Appends a row after the site's last row (ItemID = the site's ID,
    // integers 0, texts empty) and moves onto it.
    bool AddNew();

    QString LastError() const { return m_lastError; }

private:
    friend class DownloadList;
    friend class SiteRowCursor;
    LinkCursor(std::shared_ptr<downloadlist_detail::ListData> list,
               std::shared_ptr<downloadlist_detail::SiteData> site);

    bool fail(const QString& why) const;
    bool writeField(int field, const QVariant& value);
    void standOn(int slot);
    int liveIndex() const;
    int placeSlot() const;
    bool onOwnSlot(int slot) const;
    int rowSlot() const;

    std::shared_ptr<downloadlist_detail::ListData> m_list;
    std::shared_ptr<downloadlist_detail::SiteData> m_site;
    qint64 m_pos = 0; // the row's sequence number or an end mark
    // Where the row stood when the site was last compacted m_generation times;
    // looked up again by sequence number once the site has compacted since.
    mutable int m_slot = -1;
    mutable quint64 m_generation = 0;
    mutable QString m_lastError;
};

// Walks the site rows. SubItem() gives a cursor over the current site's links.
class SiteRowCursor : public downloadlist_detail::FieldReadings<SiteRowCursor, SiteField>
{
public:
    SiteRowCursor();
    ~SiteRowCursor();
    SiteRowCursor(const SiteRowCursor&);
    SiteRowCursor& operator=(const SiteRowCursor&);

    bool IsNull() const;
    explicit operator bool() const { return !IsNull(); }

    bool MoveFirst();
    bool MoveLast();
    bool MoveNext();
    bool MovePrevious();
    bool Eof() const;
    bool Bof() const;
    int RecordCount() const;
    bool HasRow() const;
    int Position() const;

    // ID, Site_Name, ActiveTotal. SubItem reads as null: use SubItem().
    QVariant Field(const QString& name) const;
    QVariant Field(SiteField field) const;
    // Site_Name and ActiveTotal can be written; ID is fixed.
    bool SetField(const QString& name, const QString& value);
    bool SetField(SiteField field, const QString& value);

    // A cursor over the current site's link rows, on its first row (at its end
    // when the site has none); it stays bound to that site wherever this
    // cursor moves. None when this cursor stands on no site row.
    LinkCursor SubItem() const;

    QString LastError() const { return m_lastError; }

private:
    friend class DownloadList;
    explicit SiteRowCursor(std::shared_ptr<downloadlist_detail::ListData> list);

    bool fail(const QString& why) const;
    void standOn(int index);
    int liveIndex() const;

    std::shared_ptr<downloadlist_detail::ListData> m_list;
    std::shared_ptr<downloadlist_detail::SiteData> m_row;
    qint64 m_pos = 0;
    mutable QString m_lastError;
};

// The list itself. Its signals let a view (the grid's item model) follow every
// change as it is made; they are emitted synchronously, before the changing
// call returns. siteRow is the 0-based place of the site row, row the 0-based
// place of a link row within its site, field a SiteField or LinkField value.
// Cursors keep the rows alive: a cursor that outlives its list still works on
// the dropped rows, and no signal reports it.
class DownloadList : public QObject
{
    Q_OBJECT

public:
    explicit DownloadList(QObject* parent = nullptr);
    ~DownloadList() override;

    // The list's own cursor over the site rows (the one the grid follows).
    SiteRowCursor& ListCursor();
    // A new, independent cursor over the site rows, on the first one.
    SiteRowCursor NewSiteRowCursor() const;

    // Appends a site row after the last one.
    bool AppendSiteRow(const SiteRow& row);
    // Appends a link row under the first site row whose ID equals
    // values.ItemID, with these values; a cursor on the new row, or none
    // when no site row has that ID.
    LinkCursor AppendLink(const LinkItem& values);

    // Read access by place, for views.
    int SiteRowCount() const;
    int LinkRowCount(int siteRow) const;
    QVariant SiteValue(int siteRow, SiteField field) const;
    QVariant LinkValue(int siteRow, int row, LinkField field) const;
    // Cursors standing on a given place (none when out of range).
    SiteRowCursor SiteAt(int siteRow) const;
    LinkCursor LinkAt(int siteRow, int row) const;
    // The 0-based place of the site row with this ID, or -1.
    int SiteRowOf(int siteId) const;

    // How many rows of the site with this ID hold this LinkURL, letter case
    // ignored (the duplicate test).
    int CountLinkURL(int siteId, const QString& linkUrl) const;

signals:
    void siteRowAboutToBeInserted(int siteRow);
    void siteRowInserted(int siteRow);
    void siteFieldChanged(int siteRow, int field);
    void linkRowAboutToBeInserted(int siteRow, int row);
    void linkRowInserted(int siteRow, int row);
    void linkRowAboutToBeRemoved(int siteRow, int row);
    void linkRowRemoved(int siteRow, int row);
    void linkFieldChanged(int siteRow, int row, int field);

private:
    friend struct downloadlist_detail::ListData;
    std::shared_ptr<downloadlist_detail::ListData> m_data;
    SiteRowCursor m_listCursor;
};
