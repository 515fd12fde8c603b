#include "downloadlist/DownloadList.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <limits>
#include <vector>

namespace downloadlist_detail {

constexpr qint64 BeforeFirst = 0; // sequence numbers start at 1
constexpr qint64 PastLast = std::numeric_limits<qint64>::max();

// The place of the first element whose sequence number is seq or more.
template <typename Seqs, typename SeqOf>
int lowerBound(const Seqs& seqs, qint64 seq, SeqOf seqOf)
{
    auto it = std::lower_bound(seqs.begin(), seqs.end(), seq, [&](const auto& e, qint64 s) { return seqOf(e) < s; });
    return int(it - seqs.begin());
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

// Where a link field is kept: its column among the whole-number columns or
// among the text columns.
struct Column
{
    bool isInt;
    int index;
};
constexpr int kIntColumns = 4;
constexpr int kTextColumns = 10;
constexpr Column kColumns[] = {
    {true, 0},   // ItemID
    {true, 1},   // CheckBox
    {false, 0},  // LinkURL
    {false, 1},  // LocalFile
    {false, 2},  // Status
    {false, 3},  // FileSize
    {false, 4},  // Speed
    {false, 5},  // TimeLeft
    {false, 6},  // WaitTimeInSec
    {false, 7},  // DirectURL
    {false, 8},  // LocalFilePath
    {true, 2},   // IsResume
    {false, 9},  // ErrorDesc
    {true, 3},   // IsDownloading
};
static_assert(std::size(kColumns) == size_t(LinkField::Count));
constexpr int kUrlColumn = kColumns[int(LinkField::LinkURL)].index;

size_t urlHashOf(const QString& url)
{
    return qHash(url.toLower(), QHashSeed::globalSeed());
}

struct SiteData
{
    qint64 seq = 0;
    SiteRow row;

    // The link rows, one slot each in append order, kept field by field: a
    // walk that reads one field touches that field's column and nothing else,
    // which keeps long lists within the processor's caches.
    // Sequence numbers rise along the slots. A deleted row keeps its slot
    // until more than half the slots are dead, so that a deletion costs no
    // shift of the rows after it.
    std::vector<qint64> seqs;
    std::vector<quint8> dead;
    std::array<std::vector<int>, kIntColumns> ints;
    std::array<std::vector<QString>, kTextColumns> texts;
    LiveCount live;
    int liveRows = 0;
    qint64 nextSeq = 1;
    // Bumped by every compaction, which moves rows to other slots.
    quint64 generation = 0;

    // The duplicate test's index: the hash of each row's lower-cased LinkURL,
    // and per bucket (the hash's low bits) a chain of the slots it holds.
    // Plain arrays, so that building it again after a compaction or a growth
    // runs over memory that stays in the processor's caches. A deleted row
    // stays chained until then, so a deletion does no index work.
    std::vector<size_t> urlHashes;
    std::vector<int> urlNext;    // the next slot in the same bucket, -1 at the end
    std::vector<int> urlBuckets; // the first slot of each bucket, -1 when empty

    int slotCount() const { return int(seqs.size()); }
    bool anyDead() const { return liveRows != slotCount(); }
    // 0-based place of the live row in this slot.
    int indexOf(int slot) const { return anyDead() ? live.before(slot) : slot; }
    // Slot of the live row at this 0-based place (which must exist).
    int slotAt(int index) const { return anyDead() ? live.slotOf(index) : index; }
    // The slot of the first row whose sequence number is seq or more.
    int slotOfSeq(qint64 seq) const
    {
        return lowerBound(seqs, seq, [](qint64 s) { return s; });
    }

    // The first live slot at or after from; slotCount() when none.
    int liveFrom(int from) const
    {
        // Deleting walks find their neighbour at once; a long dead run is skipped by count.
        const int n = slotCount();
        for (int s = from; s < n && s < from + 8; ++s) {
            if (!dead[size_t(s)])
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
            if (!dead[size_t(s)])
                return s;
        }
        if (from - 8 < 0)
            return -1;
        const int k = live.before(from + 1);
        return k > 0 ? live.slotOf(k - 1) : -1;
    }

    QVariant value(int slot, LinkField field) const
    {
        const Column c = kColumns[int(field)];
        return c.isInt ? QVariant(ints[size_t(c.index)][size_t(slot)]) : QVariant(texts[size_t(c.index)][size_t(slot)]);
    }
    int& intAt(int slot, LinkField field) { return ints[size_t(kColumns[int(field)].index)][size_t(slot)]; }
    QString& textAt(int slot, LinkField field) { return texts[size_t(kColumns[int(field)].index)][size_t(slot)]; }
    LinkItem record(int slot) const;

    // Appends a live row holding these values; its slot.
    int append(const LinkItem& item);
    void remove(int slot)
    {
        dead[size_t(slot)] = 1;
        live.add(slot, -1);
        --liveRows;
        const int deadRows = slotCount() - liveRows;
        if (deadRows > 32 && deadRows > liveRows)
            compact();
    }
    // Drops the dead slots; cursors on moved or dropped rows find their place
    // again by sequence number.
    void compact();

    void chainUrl(int slot)
    {
        int& head = urlBuckets[urlHashes[size_t(slot)] & (urlBuckets.size() - 1)];
        urlNext[size_t(slot)] = head;
        head = slot;
    }
    void unchainUrl(int slot)
    {
        int* link = &urlBuckets[urlHashes[size_t(slot)] & (urlBuckets.size() - 1)];
        while (*link >= 0 && *link != slot)
            link = &urlNext[size_t(*link)];
        if (*link == slot)
            *link = urlNext[size_t(slot)];
    }
    // Chains the live rows again, into at least as many buckets as slots.
    void rebuildUrlIndex()
    {
        urlBuckets.assign(std::bit_ceil(size_t(std::max(16, slotCount()))), -1);
        for (int slot = 0; slot < slotCount(); ++slot) {
            if (!dead[size_t(slot)])
                chainUrl(slot);
        }
    }
    // How many live rows hold this LinkURL, letter case ignored.
    int countUrl(const QString& url) const;
};

struct ListData
{
    DownloadList* owner = nullptr;
    std::vector<std::shared_ptr<SiteData>> sites;
    qint64 nextSeq = 1;

    // The place of the first site row whose sequence number is seq or more.
    int siteOfSeq(qint64 seq) const
    {
        return lowerBound(sites, seq, [](const auto& s) { return s->seq; });
    }
    int siteIndex(const SiteData* site) const
    {
        const int i = siteOfSeq(site->seq);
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

LinkItem SiteData::record(int slot) const
{
    LinkItem item;
    for (int f = 0; f < int(LinkField::Count); ++f) {
        const Column c = kColumns[f];
        if (c.isInt)
            *intField(item, LinkField(f)) = ints[size_t(c.index)][size_t(slot)];
        else
            *textField(item, LinkField(f)) = texts[size_t(c.index)][size_t(slot)];
    }
    return item;
}

int SiteData::append(const LinkItem& values)
{
    LinkItem item = values;
    for (int f = 0; f < int(LinkField::Count); ++f) {
        const Column c = kColumns[f];
        if (c.isInt)
            ints[size_t(c.index)].push_back(*intField(item, LinkField(f)));
        else
            texts[size_t(c.index)].push_back(std::move(*textField(item, LinkField(f))));
    }
    const int slot = slotCount();
    seqs.push_back(nextSeq++);
    dead.push_back(0);
    live.push(1);
    ++liveRows;
    urlHashes.push_back(urlHashOf(texts[size_t(kUrlColumn)].back()));
    urlNext.push_back(-1);
    if (slotCount() > int(urlBuckets.size()))
        rebuildUrlIndex();
    else
        chainUrl(slot);
    return slot;
}

namespace {

// Drops the dead slots' entries from one column, keeping the order; one pass
// over one array at a time.
template <typename Column>
void dropDead(Column& column, const std::vector<quint8>& dead)
{
    size_t kept = 0;
    for (size_t s = 0; s < column.size(); ++s) {
        if (dead[s])
            continue;
        if (kept != s)
            column[kept] = std::move(column[s]);
        ++kept;
    }
    column.resize(kept);
}

} // namespace

void SiteData::compact()
{
    dropDead(seqs, dead);
    dropDead(urlHashes, dead);
    for (auto& column : ints)
        dropDead(column, dead);
    for (auto& column : texts)
        dropDead(column, dead);
    const int kept = slotCount();
    dead.assign(size_t(kept), 0);
    live.reset(kept);
    ++generation;
    urlNext.resize(kept);
    rebuildUrlIndex();
}

int SiteData::countUrl(const QString& url) const
{
    if (urlBuckets.empty())
        return 0;
    const QString key = url.toLower();
    const size_t hash = urlHashOf(key);
    const std::vector<QString>& urls = texts[size_t(kUrlColumn)];
    int count = 0;
    for (int s = urlBuckets[hash & (urlBuckets.size() - 1)]; s >= 0; s = urlNext[size_t(s)]) {
        if (urlHashes[size_t(s)] == hash && !dead[size_t(s)] && urls[size_t(s)].size() == key.size()
            && urls[size_t(s)].toLower() == key)
            ++count;
    }
    return count;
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
        m_pos = BeforeFirst;
    } else if (slot >= m_site->slotCount()) {
        m_pos = PastLast;
    } else {
        m_pos = m_site->seqs[size_t(slot)];
        m_slot = slot;
        m_generation = m_site->generation;
    }
}

// The slot of the cursor's row, or of the row after it once a compaction has
// dropped it. Only for a cursor standing on a row (live or deleted).
int LinkCursor::placeSlot() const
{
    if (m_generation != m_site->generation) {
        m_slot = m_site->slotOfSeq(m_pos);
        m_generation = m_site->generation;
    }
    return m_slot;
}

bool LinkCursor::onOwnSlot(int slot) const
{
    return slot < m_site->slotCount() && m_site->seqs[size_t(slot)] == m_pos;
}

// The slot of the cursor's live row, else -1.
int LinkCursor::rowSlot() const
{
    if (!m_site || m_pos == BeforeFirst || m_pos == PastLast)
        return -1;
    const int slot = placeSlot();
    return onOwnSlot(slot) && !m_site->dead[size_t(slot)] ? slot : -1;
}

int LinkCursor::liveIndex() const
{
    const int slot = rowSlot();
    return slot < 0 ? -1 : m_site->indexOf(slot);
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
    int from = 0;
    if (m_pos != BeforeFirst) {
        // A row dropped by a compaction goes on from the row that followed it.
        const int slot = placeSlot();
        from = onOwnSlot(slot) ? slot + 1 : slot;
    }
    standOn(m_site->liveFrom(from));
    return true;
}

bool LinkCursor::MovePrevious()
{
    if (!m_site)
        return fail(kNoCursor);
    if (m_pos == BeforeFirst)
        return fail(kNoRow);
    const int from = m_pos == PastLast ? m_site->slotCount() - 1 : placeSlot() - 1;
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
    return rowSlot() >= 0;
}

bool LinkCursor::IsDeleted() const
{
    // A cursor only ever stands on rows that were there, and rows never come back.
    return m_site && m_pos != BeforeFirst && m_pos != PastLast && rowSlot() < 0;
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
    const int slot = rowSlot();
    return slot < 0 ? QVariant() : m_site->value(slot, field);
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
    const int slot = rowSlot();
    if (slot < 0)
        return fail(kNoRow);
    const auto f = LinkField(field);
    QVariant stored;
    QString why;
    if (!convertFor(LinkItem::Info(f), value, &stored, &why))
        return fail(why);

    if (kColumns[field].isInt) {
        // The row's site is fixed by where it stands.
        if (f == LinkField::ItemID && stored.toInt() != m_site->row.ID)
            return fail(QStringLiteral("ItemID: a row cannot move to another site"));
        int& n = m_site->intAt(slot, f);
        if (n == stored.toInt())
            return true;
        n = stored.toInt();
    } else {
        QString& t = m_site->textAt(slot, f);
        const QString text = stored.toString();
        if (t == text)
            return true;
        t = text;
        if (f == LinkField::LinkURL) {
            m_site->unchainUrl(slot);
            m_site->urlHashes[size_t(slot)] = urlHashOf(text);
            m_site->chainUrl(slot);
        }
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
    const int slot = rowSlot();
    return slot < 0 ? LinkItem() : m_site->record(slot);
}

bool LinkCursor::Delete()
{
    if (!m_site)
        return fail(kNoCursor);
    const int slot = rowSlot();
    if (slot < 0)
        return fail(kNoRow);
    const int index = m_site->indexOf(slot);
    DownloadList* owner = m_list->owner;
    const int siteRow = m_list->siteIndex(m_site.get());
    if (owner && siteRow >= 0)
        emit owner->linkRowAboutToBeRemoved(siteRow, index);
    m_site->remove(slot);
    if (owner && siteRow >= 0)
        emit owner->linkRowRemoved(siteRow, index);
    return true;
}

bool LinkCursor::AddNew()
{
    if (!m_site)
        return fail(kNoCursor);
    LinkItem item;
    item.ItemID = m_site->row.ID;
    DownloadList* owner = m_list->owner;
    const int siteRow = m_list->siteIndex(m_site.get());
    const int index = m_site->liveRows;
    if (owner && siteRow >= 0)
        emit owner->linkRowAboutToBeInserted(siteRow, index);
    standOn(m_site->append(item));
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
    standOn(m_list->siteOfSeq(m_pos + 1));
    return true;
}

bool SiteRowCursor::MovePrevious()
{
    if (!m_list)
        return fail(kNoCursor);
    if (m_pos == BeforeFirst)
        return fail(kNoRow);
    standOn(m_list->siteOfSeq(m_pos) - 1);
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
    for (int f = 0; f < int(LinkField::Count); ++f) {
        const int limit = LinkItem::Info(LinkField(f)).maxLength;
        if (limit > 0 && values.Value(LinkField(f)).toString().size() > limit)
            return {};
    }
    SiteData& site = *m_data->sites[siteRow];
    const int index = site.liveRows;
    emit linkRowAboutToBeInserted(siteRow, index);
    const int slot = site.append(values);
    emit linkRowInserted(siteRow, index);
    LinkCursor c(m_data, m_data->sites[siteRow]);
    c.standOn(slot);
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
    return site.value(site.slotAt(row), field);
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
    return m_data->sites[siteRow]->countUrl(linkUrl);
}
