#include "downloadlist/DownloadList.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace downloadlist_detail {

constexpr qint64 BeforeFirst = 0; // sequence numbers start at 1
constexpr qint64 PastLast = std::numeric_limits<qint64>::max();

struct LinkRowData
{
    // What a walk reads of every row first, kept together at the front.
    qint64 seq = 0;
    bool deleted = false;
    // Place in SiteData::rows; -1 once a compaction has dropped the deleted row.
    int slot = -1;
    LinkItem item;
    // The rows of one site whose lower-cased LinkURLs share a hash, chained
    // both ways so that a deletion unlinks its row without a search.
    size_t urlHash = 0;
    LinkRowData* sameUrlPrev = nullptr;
    LinkRowData* sameUrlNext = nullptr;
};

// The place of the first row whose sequence number is seq or more.
template <typename Rows>
int lowerBound(const Rows& rows, qint64 seq)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), seq, [](const auto& r, qint64 s) { return r->seq < s; });
    return int(it - rows.begin());
}

// Counts the live rows among the slots (a Fenwick tree), so that a row's
// place and the row at a place are found in logarithmic time while deleted
// rows still hold their slots.
class LiveCount
{
public:
    // Appends a slot holding value (0 or 1).
    void push(int value)
    {
        const int i = int(m_tree.size()); // 1-based place of the new slot
        m_tree.push_back(value + before(i - 1) - before(i - (i & -i)));
    }
    void add(int slot, int delta)
    {
        for (int i = slot + 1; i < int(m_tree.size()); i += i & -i)
            m_tree[size_t(i)] += delta;
    }
    // Live rows in the slots before this one.
    int before(int slot) const
    {
        int n = 0;
        for (int i = slot; i > 0; i -= i & -i)
            n += m_tree[size_t(i)];
        return n;
    }
    // The slot of the live row at this 0-based place (which must exist).
    int slotOf(int index) const
    {
        const int size = int(m_tree.size()) - 1;
        int pos = 0;
        int rest = index + 1;
        for (int step = int(std::bit_floor(unsigned(size))); step > 0; step >>= 1) {
            if (pos + step <= size && m_tree[size_t(pos + step)] < rest) {
                pos += step;
                rest -= m_tree[size_t(pos)];
            }
        }
        return pos;
    }
    // Slots 0 .. count-1, every one live.
    void reset(int count)
    {
        m_tree.assign(size_t(count) + 1, 0);
        for (int i = 1; i <= count; ++i)
            m_tree[size_t(i)] = i & -i;
    }

private:
    std::vector<int> m_tree{0};
};

struct SiteData
{
    qint64 seq = 0;
    SiteRow row;
    // The rows in append order, one slot each. A deleted row keeps its slot
    // until more than half the slots are dead, so that a deletion costs no
    // shift of the rows after it; sequence numbers rise along the vector.
    std::vector<std::shared_ptr<LinkRowData>> rows;
    LiveCount live;
    int liveRows = 0;
    qint64 nextSeq = 1;
    // Hash of the lower-cased LinkURL -> the first live row of its chain:
    // keeps the duplicate test linear over a whole paste, and a deletion
    // cheap (no text is lower-cased or compared to delete a row).
    QHash<size_t, LinkRowData*> urlChains;

    int slotCount() const { return int(rows.size()); }
    bool anyDead() const { return liveRows != slotCount(); }
    // 0-based place of the live row in this slot.
    int indexOf(int slot) const { return anyDead() ? live.before(slot) : slot; }
    // Slot of the live row at this 0-based place (which must exist).
    int slotAt(int index) const { return anyDead() ? live.slotOf(index) : index; }

    // The first live slot at or after from; slotCount() when none.
    int liveFrom(int from) const
    {
        // Deleting walks find their neighbour at once; a long dead run is skipped by count.
        const int n = slotCount();
        for (int s = from; s < n && s < from + 8; ++s) {
            if (!rows[size_t(s)]->deleted)
                return s;
        }
        if (from + 8 >= n)
            return n;
        const int k = live.before(from);
        return k < liveRows ? live.slotOf(k) : n;
    }
    // The last live slot at or before from; -1 when none.
    int liveUpTo(int from) const
    {
        for (int s = from; s >= 0 && s > from - 8; --s) {
            if (!rows[size_t(s)]->deleted)
                return s;
        }
        if (from - 8 < 0)
            return -1;
        const int k = live.before(from + 1);
        return k > 0 ? live.slotOf(k - 1) : -1;
    }
    // The slot of the first row whose sequence number is seq or more.
    int slotOfSeq(qint64 seq) const { return lowerBound(rows, seq); }

    void append(const std::shared_ptr<LinkRowData>& row)
    {
        row->seq = nextSeq++;
        row->slot = slotCount();
        rows.push_back(row);
        live.push(1);
        ++liveRows;
    }
    void remove(LinkRowData& row)
    {
        row.deleted = true;
        live.add(row.slot, -1);
        --liveRows;
        const int dead = slotCount() - liveRows;
        if (dead > 32 && dead > liveRows)
            compact();
    }
    // Drops the dead slots; cursors on dropped rows go on by sequence number.
    void compact()
    {
        size_t kept = 0;
        for (auto& row : rows) {
            if (row->deleted) {
                row->slot = -1;
                continue;
            }
            row->slot = int(kept);
            rows[kept++] = std::move(row);
        }
        rows.resize(kept);
        live.reset(int(kept));
    }
};

struct ListData
{
    DownloadList* owner = nullptr;
    std::vector<std::shared_ptr<SiteData>> sites;
    qint64 nextSeq = 1;

    int siteIndex(const SiteData* site) const
    {
        const int i = lowerBound(sites, site->seq);
        return (i < int(sites.size()) && sites[size_t(i)].get() == site) ? i : -1;
    }
};

} // namespace downloadlist_detail

using namespace downloadlist_detail;

namespace {

const FieldInfo kSiteFields[] = {
    {"ID", true, 0},
    {"Site_Name", false, 70},
    {"ActiveTotal", false, 35},
    {"SubItem", false, 0},
};

const FieldInfo kLinkFields[] = {
    {"ItemID", true, 0},
    {"CheckBox", true, 0},
    {"LinkURL", false, 0},
    {"LocalFile", false, 0},
    {"Status", false, 50},
    {"FileSize", false, 20},
    {"Speed", false, 20},
    {"TimeLeft", false, 20},
    {"WaitTimeInSec", false, 20},
    {"DirectURL", false, 0},
    // Native folder paths may be far longer than 255 characters.
    {"LocalFilePath", false, 4096},
    {"IsResume", true, 0},
    {"ErrorDesc", false, 0},
    {"IsDownloading", true, 0},
};

template <std::size_t N>
int indexOf(const FieldInfo (&fields)[N], const QString& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name.compare(QLatin1String(fields[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// A whole number, blanks around it allowed, within 32 bits ("3.0" and "1,000" are not).
bool parseWhole(const QString& text, int* out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

// Converts a written value to what the field stores; false with a reason when
// the field cannot hold it.
bool convertFor(const FieldInfo& info, const QVariant& value, QVariant* stored, QString* why)
{
    if (info.isInteger) {
        if (value.typeId() == QMetaType::Int) {
            *stored = value;
            return true;
        }
        int n = 0;
        if (!parseWhole(value.toString(), &n)) {
            *why = QStringLiteral("%1: \"%2\" is not a whole number").arg(QLatin1String(info.name), value.toString());
            return false;
        }
        *stored = n;
        return true;
    }
    const QString text = value.toString();
    if (info.maxLength > 0 && text.size() > info.maxLength) {
        *why = QStringLiteral("%1: text longer than %2 characters").arg(QLatin1String(info.name)).arg(info.maxLength);
        return false;
    }
    *stored = text;
    return true;
}

QString* textField(LinkItem& item, LinkField field)
{
    switch (field) {
    case LinkField::LinkURL: return &item.LinkURL;
    case LinkField::LocalFile: return &item.LocalFile;
    case LinkField::Status: return &item.Status;
    case LinkField::FileSize: return &item.FileSize;
    case LinkField::Speed: return &item.Speed;
    case LinkField::TimeLeft: return &item.TimeLeft;
    case LinkField::WaitTimeInSec: return &item.WaitTimeInSec;
    case LinkField::DirectURL: return &item.DirectURL;
    case LinkField::LocalFilePath: return &item.LocalFilePath;
    case LinkField::ErrorDesc: return &item.ErrorDesc;
    default: return nullptr;
    }
}

int* intField(LinkItem& item, LinkField field)
{
    switch (field) {
    case LinkField::ItemID: return &item.ItemID;
    case LinkField::CheckBox: return &item.CheckBox;
    case LinkField::IsResume: return &item.IsResume;
    case LinkField::IsDownloading: return &item.IsDownloading;
    default: return nullptr;
    }
}

QString urlKey(const QString& url)
{
    return url.toLower();
}

size_t urlHash(const QString& key)
{
    return qHash(key, QHashSeed::globalSeed());
}

void countUrl(SiteData& site, LinkRowData& row)
{
    row.urlHash = urlHash(urlKey(row.item.LinkURL));
    LinkRowData*& head = site.urlChains[row.urlHash];
    row.sameUrlPrev = nullptr;
    row.sameUrlNext = head;
    if (head)
        head->sameUrlPrev = &row;
    head = &row;
}

void uncountUrl(SiteData& site, LinkRowData& row)
{
    if (row.sameUrlPrev) {
        row.sameUrlPrev->sameUrlNext = row.sameUrlNext;
    } else if (row.sameUrlNext) {
        site.urlChains[row.urlHash] = row.sameUrlNext;
    } else {
        site.urlChains.remove(row.urlHash);
    }
    if (row.sameUrlNext)
        row.sameUrlNext->sameUrlPrev = row.sameUrlPrev;
    row.sameUrlPrev = row.sameUrlNext = nullptr;
}

// Unknown names map to Count, which every field operation refuses.
LinkField linkFieldNamed(const QString& name)
{
    const int i = LinkItem::FieldIndex(name);
    return i < 0 ? LinkField::Count : LinkField(i);
}

SiteField siteFieldNamed(const QString& name)
{
    const int i = SiteRow::FieldIndex(name);
    return i < 0 ? SiteField::Count : SiteField(i);
}

const QString kNoField = QStringLiteral("No field of that name");
const QString kNoCursor = QStringLiteral("The cursor is not open");
const QString kNoRow = QStringLiteral("Either BOF or EOF is true, or the current record has been deleted");

} // namespace

namespace downloadlist_detail {

int wholeOf(const QVariant& value, bool* ok)
{
    int n = 0;
    const bool good = value.typeId() == QMetaType::Int ? (n = value.toInt(), true) : parseWhole(value.toString(), &n);
    if (ok)
        *ok = good;
    return good ? n : 0;
}

} // namespace downloadlist_detail

// ---- field tables -----------------------------------------------------------

const FieldInfo& SiteRow::Info(SiteField field)
{
    return kSiteFields[int(field)];
}

int SiteRow::FieldIndex(const QString& name)
{
    return indexOf(kSiteFields, name);
}

const FieldInfo& LinkItem::Info(LinkField field)
{
    return kLinkFields[int(field)];
}

int LinkItem::FieldIndex(const QString& name)
{
    return indexOf(kLinkFields, name);
}

QVariant LinkItem::Value(LinkField field) const
{
    auto& self = const_cast<LinkItem&>(*this);
    if (int* n = intField(self, field))
        return *n;
    if (QString* t = textField(self, field))
        return *t;
    return {};
}

// ---- LinkCursor -------------------------------------------------------------

LinkCursor::LinkCursor() = default;
LinkCursor::~LinkCursor() = default;
LinkCursor::LinkCursor(const LinkCursor&) = default;
LinkCursor& LinkCursor::operator=(const LinkCursor&) = default;

LinkCursor::LinkCursor(std::shared_ptr<ListData> list, std::shared_ptr<SiteData> site)
    : m_list(std::move(list)), m_site(std::move(site)), m_pos(PastLast)
{
}

bool LinkCursor::IsNull() const
{
    return !m_site;
}

int LinkCursor::SiteID() const
{
    return m_site ? m_site->row.ID : 0;
}

bool LinkCursor::fail(const QString& why) const
{
    m_lastError = why;
    return false;
}

void LinkCursor::standOn(int slot)
{
    if (slot < 0) {
        m_row.reset();
        m_pos = BeforeFirst;
    } else if (slot >= m_site->slotCount()) {
        m_row.reset();
        m_pos = PastLast;
    } else {
        m_row = m_site->rows[size_t(slot)];
        m_pos = m_row->seq;
    }
}

int LinkCursor::liveIndex() const
{
    if (!m_row || m_row->deleted)
        return -1;
    return m_site->indexOf(m_row->slot);
}

bool LinkCursor::MoveFirst()
{
    if (!m_site)
        return fail(kNoCursor);
    standOn(m_site->liveFrom(0));
    return true;
}

bool LinkCursor::MoveLast()
{
    if (!m_site)
        return fail(kNoCursor);
    standOn(m_site->liveUpTo(m_site->slotCount() - 1));
    return true;
}

bool LinkCursor::MoveNext()
{
    if (!m_site)
        return fail(kNoCursor);
    if (m_pos == PastLast)
        return fail(kNoRow);
    // A deleted row dropped from the rows goes on from its sequence number.
    const int from = !m_row ? 0 : m_row->slot >= 0 ? m_row->slot + 1 : m_site->slotOfSeq(m_pos + 1);
    standOn(m_site->liveFrom(from));
    return true;
}

bool LinkCursor::MovePrevious()
{
    if (!m_site)
        return fail(kNoCursor);
    if (m_pos == BeforeFirst)
        return fail(kNoRow);
    const int from = !m_row ? m_site->slotCount() - 1
                   : m_row->slot >= 0 ? m_row->slot - 1
                                      : m_site->slotOfSeq(m_pos) - 1;
    standOn(m_site->liveUpTo(from));
    return true;
}

bool LinkCursor::Eof() const
{
    return !m_site || m_pos == PastLast || m_site->liveRows == 0;
}

bool LinkCursor::Bof() const
{
    return !m_site || m_pos == BeforeFirst || m_site->liveRows == 0;
}

int LinkCursor::RecordCount() const
{
    return m_site ? m_site->liveRows : 0;
}

bool LinkCursor::HasRow() const
{
    return m_row && !m_row->deleted;
}

bool LinkCursor::IsDeleted() const
{
    return m_row && m_row->deleted;
}

int LinkCursor::Position() const
{
    return liveIndex();
}

QVariant LinkCursor::Field(LinkField field) const
{
    if (field >= LinkField::Count) {
        fail(kNoField);
        return {};
    }
    return HasRow() ? m_row->item.Value(field) : QVariant();
}

QVariant LinkCursor::Field(const QString& name) const
{
    return Field(linkFieldNamed(name));
}

bool LinkCursor::writeField(int field, const QVariant& value)
{
    if (!m_site)
        return fail(kNoCursor);
    if (field < 0 || field >= int(LinkField::Count))
        return fail(kNoField);
    if (!HasRow())
        return fail(kNoRow);
    const auto f = LinkField(field);
    QVariant stored;
    QString why;
    if (!convertFor(LinkItem::Info(f), value, &stored, &why))
        return fail(why);

    LinkItem& item = m_row->item;
    if (int* n = intField(item, f)) {
        // The row's site is fixed by where it stands.
        if (f == LinkField::ItemID && stored.toInt() != m_site->row.ID)
            return fail(QStringLiteral("ItemID: a row cannot move to another site"));
        if (*n == stored.toInt())
            return true;
        *n = stored.toInt();
    } else {
        QString* t = textField(item, f);
        const QString text = stored.toString();
        if (*t == text)
            return true;
        if (f == LinkField::LinkURL)
            uncountUrl(*m_site, *m_row);
        *t = text;
        if (f == LinkField::LinkURL)
            countUrl(*m_site, *m_row);
    }
    if (DownloadList* owner = m_list->owner) {
        const int siteRow = m_list->siteIndex(m_site.get());
        if (siteRow >= 0)
            emit owner->linkFieldChanged(siteRow, liveIndex(), field);
    }
    return true;
}

bool LinkCursor::SetField(LinkField field, const QString& value)
{
    return writeField(int(field), value);
}

bool LinkCursor::SetField(LinkField field, int value)
{
    return writeField(int(field), value);
}

bool LinkCursor::SetField(const QString& name, const QString& value)
{
    return writeField(int(linkFieldNamed(name)), value);
}

bool LinkCursor::SetField(const QString& name, int value)
{
    return writeField(int(linkFieldNamed(name)), value);
}

LinkItem LinkCursor::Record() const
{
    return HasRow() ? m_row->item : LinkItem();
}

bool LinkCursor::Delete()
{
    if (!m_site)
        return fail(kNoCursor);
    const int index = liveIndex();
    if (index < 0)
        return fail(kNoRow);
    DownloadList* owner = m_list->owner;
    const int siteRow = m_list->siteIndex(m_site.get());
    if (owner && siteRow >= 0)
        emit owner->linkRowAboutToBeRemoved(siteRow, index);
    m_site->remove(*m_row);
    uncountUrl(*m_site, *m_row);
    if (owner && siteRow >= 0)
        emit owner->linkRowRemoved(siteRow, index);
    return true;
}

bool LinkCursor::AddNew()
{
    if (!m_site)
        return fail(kNoCursor);
    auto row = std::make_shared<LinkRowData>();
    row->item.ItemID = m_site->row.ID;
    DownloadList* owner = m_list->owner;
    const int siteRow = m_list->siteIndex(m_site.get());
    const int index = m_site->liveRows;
    if (owner && siteRow >= 0)
        emit owner->linkRowAboutToBeInserted(siteRow, index);
    m_site->append(row);
    countUrl(*m_site, *row);
    standOn(row->slot);
    if (owner && siteRow >= 0)
        emit owner->linkRowInserted(siteRow, index);
    return true;
}

// ---- SiteRowCursor ----------------------------------------------------------

SiteRowCursor::SiteRowCursor() = default;
SiteRowCursor::~SiteRowCursor() = default;
SiteRowCursor::SiteRowCursor(const SiteRowCursor&) = default;
SiteRowCursor& SiteRowCursor::operator=(const SiteRowCursor&) = default;

SiteRowCursor::SiteRowCursor(std::shared_ptr<ListData> list)
    : m_list(std::move(list)), m_pos(PastLast)
{
}

bool SiteRowCursor::IsNull() const
{
    return !m_list;
}

bool SiteRowCursor::fail(const QString& why) const
{
    m_lastError = why;
    return false;
}

void SiteRowCursor::standOn(int index)
{
    if (index < 0) {
        m_row.reset();
        m_pos = BeforeFirst;
    } else if (index >= int(m_list->sites.size())) {
        m_row.reset();
        m_pos = PastLast;
    } else {
        m_row = m_list->sites[index];
        m_pos = m_row->seq;
    }
}

int SiteRowCursor::liveIndex() const
{
    return m_row ? m_list->siteIndex(m_row.get()) : -1;
}

bool SiteRowCursor::MoveFirst()
{
    if (!m_list)
        return fail(kNoCursor);
    standOn(0);
    return true;
}

bool SiteRowCursor::MoveLast()
{
    if (!m_list)
        return fail(kNoCursor);
    standOn(int(m_list->sites.size()) - 1);
    return true;
}

bool SiteRowCursor::MoveNext()
{
    if (!m_list)
        return fail(kNoCursor);
    if (m_pos == PastLast)
        return fail(kNoRow);
    standOn(lowerBound(m_list->sites, m_pos + 1));
    return true;
}

bool SiteRowCursor::MovePrevious()
{
    if (!m_list)
        return fail(kNoCursor);
    if (m_pos == BeforeFirst)
        return fail(kNoRow);
    standOn(lowerBound(m_list->sites, m_pos) - 1);
    return true;
}

bool SiteRowCursor::Eof() const
{
    return !m_list || m_pos == PastLast || m_list->sites.empty();
}

bool SiteRowCursor::Bof() const
{
    return !m_list || m_pos == BeforeFirst || m_list->sites.empty();
}

int SiteRowCursor::RecordCount() const
{
    return m_list ? int(m_list->sites.size()) : 0;
}

bool SiteRowCursor::HasRow() const
{
    return liveIndex() >= 0;
}

int SiteRowCursor::Position() const
{
    return liveIndex();
}

QVariant SiteRowCursor::Field(SiteField field) const
{
    if (field >= SiteField::Count) {
        fail(kNoField);
        return {};
    }
    if (!HasRow())
        return {};
    switch (field) {
    case SiteField::ID: return m_row->row.ID;
    case SiteField::Site_Name: return m_row->row.Site_Name;
    case SiteField::ActiveTotal: return m_row->row.ActiveTotal;
    default: return {};
    }
}

QVariant SiteRowCursor::Field(const QString& name) const
{
    return Field(siteFieldNamed(name));
}

bool SiteRowCursor::SetField(SiteField field, const QString& value)
{
    if (!m_list)
        return fail(kNoCursor);
    const int index = liveIndex();
    if (index < 0)
        return fail(kNoRow);
    if (field >= SiteField::Count)
        return fail(kNoField);
    QString* target = nullptr;
    switch (field) {
    case SiteField::Site_Name: target = &m_row->row.Site_Name; break;
    case SiteField::ActiveTotal: target = &m_row->row.ActiveTotal; break;
    default: return fail(QStringLiteral("%1: the field cannot be written").arg(QLatin1String(SiteRow::Info(field).name)));
    }
    QVariant stored;
    QString why;
    if (!convertFor(SiteRow::Info(field), value, &stored, &why))
        return fail(why);
    if (*target == stored.toString())
        return true;
    *target = stored.toString();
    if (DownloadList* owner = m_list->owner)
        emit owner->siteFieldChanged(index, int(field));
    return true;
}

bool SiteRowCursor::SetField(const QString& name, const QString& value)
{
    return SetField(siteFieldNamed(name), value);
}

LinkCursor SiteRowCursor::SubItem() const
{
    if (!HasRow()) {
        fail(kNoRow);
        return {};
    }
    LinkCursor c(m_list, m_row);
    c.MoveFirst();
    return c;
}

// ---- DownloadList -----------------------------------------------------------

DownloadList::DownloadList(QObject* parent)
    : QObject(parent), m_data(std::make_shared<ListData>()), m_listCursor(m_data)
{
    m_data->owner = this;
}

DownloadList::~DownloadList()
{
    m_data->owner = nullptr;
}

SiteRowCursor& DownloadList::ListCursor()
{
    return m_listCursor;
}

SiteRowCursor DownloadList::NewSiteRowCursor() const
{
    SiteRowCursor c(m_data);
    c.MoveFirst();
    return c;
}

bool DownloadList::AppendSiteRow(const SiteRow& row)
{
    QVariant stored;
    QString why;
    if (!convertFor(SiteRow::Info(SiteField::Site_Name), row.Site_Name, &stored, &why)
        || !convertFor(SiteRow::Info(SiteField::ActiveTotal), row.ActiveTotal, &stored, &why))
        return false;
    auto site = std::make_shared<SiteData>();
    site->seq = m_data->nextSeq++;
    site->row = row;
    const int index = int(m_data->sites.size());
    emit siteRowAboutToBeInserted(index);
    m_data->sites.push_back(site);
    emit siteRowInserted(index);
    return true;
}

LinkCursor DownloadList::AppendLink(const LinkItem& values)
{
    const int siteRow = SiteRowOf(values.ItemID);
    if (siteRow < 0)
        return {};
    auto row = std::make_shared<LinkRowData>();
    row->item = values;
    for (int f = 0; f < int(LinkField::Count); ++f) {
        const int limit = LinkItem::Info(LinkField(f)).maxLength;
        const QString* text = textField(row->item, LinkField(f));
        if (text && limit > 0 && text->size() > limit)
            return {};
    }
    SiteData& site = *m_data->sites[siteRow];
    const int index = site.liveRows;
    emit linkRowAboutToBeInserted(siteRow, index);
    site.append(row);
    countUrl(site, *row);
    emit linkRowInserted(siteRow, index);
    LinkCursor c(m_data, m_data->sites[siteRow]);
    c.standOn(row->slot);
    return c;
}

int DownloadList::SiteRowCount() const
{
    return int(m_data->sites.size());
}

int DownloadList::LinkRowCount(int siteRow) const
{
    if (siteRow < 0 || siteRow >= SiteRowCount())
        return 0;
    return m_data->sites[siteRow]->liveRows;
}

QVariant DownloadList::SiteValue(int siteRow, SiteField field) const
{
    return SiteAt(siteRow).Field(field);
}

QVariant DownloadList::LinkValue(int siteRow, int row, LinkField field) const
{
    if (row < 0 || row >= LinkRowCount(siteRow) || field >= LinkField::Count)
        return {};
    const SiteData& site = *m_data->sites[siteRow];
    return site.rows[size_t(site.slotAt(row))]->item.Value(field);
}

SiteRowCursor DownloadList::SiteAt(int siteRow) const
{
    if (siteRow < 0 || siteRow >= SiteRowCount())
        return {};
    SiteRowCursor c(m_data);
    c.standOn(siteRow);
    return c;
}

LinkCursor DownloadList::LinkAt(int siteRow, int row) const
{
    if (row < 0 || row >= LinkRowCount(siteRow))
        return {};
    LinkCursor c(m_data, m_data->sites[siteRow]);
    c.standOn(c.m_site->slotAt(row));
    return c;
}

int DownloadList::SiteRowOf(int siteId) const
{
    for (int i = 0; i < SiteRowCount(); ++i) {
        if (m_data->sites[i]->row.ID == siteId)
            return i;
    }
    return -1;
}

int DownloadList::CountLinkURL(int siteId, const QString& linkUrl) const
{
    const int siteRow = SiteRowOf(siteId);
    if (siteRow < 0)
        return 0;
    const QString key = urlKey(linkUrl);
    int count = 0;
    for (const LinkRowData* row = m_data->sites[siteRow]->urlChains.value(urlHash(key)); row; row = row->sameUrlNext) {
        if (row->item.LinkURL.size() == key.size() && urlKey(row->item.LinkURL) == key)
            ++count;
    }
    return count;
}
