#include "downloadlist/DownloadList.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace downloadlist_detail {

constexpr qint64 BeforeFirst = 0; // sequence numbers start at 1
constexpr qint64 PastLast = std::numeric_limits<qint64>::max();

struct LinkRowData
{
    qint64 seq = 0;
    LinkItem item;
    bool deleted = false;
};

struct SiteData
{
    qint64 seq = 0;
    SiteRow row;
    // In append order; sequence numbers rise along the vector, so a row's
    // place (or the place of a deleted row) is found by binary search.
    std::vector<std::shared_ptr<LinkRowData>> links;
    qint64 nextSeq = 1;
    // Lower-cased LinkURL -> rows holding it: keeps the duplicate test linear
    // over a whole paste.
    QHash<QString, int> urlCount;
};

// The place of the first row whose sequence number is seq or more.
template <typename Rows>
int lowerBound(const Rows& rows, qint64 seq)
{
    auto it = std::lower_bound(rows.begin(), rows.end(), seq, [](const auto& r, qint64 s) { return r->seq < s; });
    return int(it - rows.begin());
}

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

void countUrl(SiteData& site, const QString& url, int delta)
{
    const QString key = urlKey(url);
    auto it = site.urlCount.find(key);
    if (it == site.urlCount.end()) {
        if (delta > 0)
            site.urlCount.insert(key, delta);
        return;
    }
    *it += delta;
    if (*it <= 0)
        site.urlCount.erase(it);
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

int wholeOf(const QVariant& value, bool* ok)
{
    int n = 0;
    const bool good = value.typeId() == QMetaType::Int ? (n = value.toInt(), true) : parseWhole(value.toString(), &n);
    if (ok)
        *ok = good;
    return good ? n : 0;
}

const QString kNoField = QStringLiteral("No field of that name");
const QString kNoCursor = QStringLiteral("The cursor is not open");
const QString kNoRow = QStringLiteral("Either BOF or EOF is true, or the current record has been deleted");

} // namespace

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

void LinkCursor::standOn(int index)
{
    if (index < 0) {
        m_row.reset();
        m_pos = BeforeFirst;
    } else if (index >= int(m_site->links.size())) {
        m_row.reset();
        m_pos = PastLast;
    } else {
        m_row = m_site->links[index];
        m_pos = m_row->seq;
        m_hint = index;
    }
}

int LinkCursor::liveIndex() const
{
    if (!m_row || m_row->deleted)
        return -1;
    const auto& links = m_site->links;
    if (m_hint >= 0 && m_hint < int(links.size()) && links[m_hint] == m_row)
        return m_hint;
    m_hint = lowerBound(m_site->links, m_row->seq);
    return m_hint;
}

bool LinkCursor::MoveFirst()
{
    if (!m_site)
        return fail(kNoCursor);
    standOn(0);
    return true;
}

bool LinkCursor::MoveLast()
{
    if (!m_site)
        return fail(kNoCursor);
    standOn(int(m_site->links.size()) - 1);
    return true;
}

bool LinkCursor::MoveNext()
{
    if (!m_site)
        return fail(kNoCursor);
    if (m_pos == PastLast)
        return fail(kNoRow);
    const int live = liveIndex();
    standOn(live >= 0 ? live + 1 : lowerBound(m_site->links, m_pos + 1));
    return true;
}

bool LinkCursor::MovePrevious()
{
    if (!m_site)
        return fail(kNoCursor);
    if (m_pos == BeforeFirst)
        return fail(kNoRow);
    const int live = liveIndex();
    standOn(live >= 0 ? live - 1 : lowerBound(m_site->links, m_pos) - 1);
    return true;
}

bool LinkCursor::Eof() const
{
    return !m_site || m_pos == PastLast || m_site->links.empty();
}

bool LinkCursor::Bof() const
{
    return !m_site || m_pos == BeforeFirst || m_site->links.empty();
}

int LinkCursor::RecordCount() const
{
    return m_site ? int(m_site->links.size()) : 0;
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

QString LinkCursor::FieldText(LinkField field) const
{
    return Field(field).toString();
}

QString LinkCursor::FieldText(const QString& name) const
{
    return Field(name).toString();
}

int LinkCursor::FieldInt(LinkField field, bool* ok) const
{
    return wholeOf(Field(field), ok);
}

int LinkCursor::FieldInt(const QString& name, bool* ok) const
{
    return wholeOf(Field(name), ok);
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
        if (f == LinkField::LinkURL) {
            countUrl(*m_site, *t, -1);
            countUrl(*m_site, text, +1);
        }
        *t = text;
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
    m_site->links.erase(m_site->links.begin() + index);
    m_row->deleted = true;
    countUrl(*m_site, m_row->item.LinkURL, -1);
    if (owner && siteRow >= 0)
        emit owner->linkRowRemoved(siteRow, index);
    return true;
}

bool LinkCursor::AddNew()
{
    if (!m_site)
        return fail(kNoCursor);
    auto row = std::make_shared<LinkRowData>();
    row->seq = m_site->nextSeq++;
    row->item.ItemID = m_site->row.ID;
    DownloadList* owner = m_list->owner;
    const int siteRow = m_list->siteIndex(m_site.get());
    const int index = int(m_site->links.size());
    if (owner && siteRow >= 0)
        emit owner->linkRowAboutToBeInserted(siteRow, index);
    m_site->links.push_back(row);
    countUrl(*m_site, row->item.LinkURL, +1);
    standOn(index);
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

QString SiteRowCursor::FieldText(SiteField field) const
{
    return Field(field).toString();
}

QString SiteRowCursor::FieldText(const QString& name) const
{
    return Field(name).toString();
}

int SiteRowCursor::FieldInt(SiteField field, bool* ok) const
{
    return wholeOf(Field(field), ok);
}

int SiteRowCursor::FieldInt(const QString& name, bool* ok) const
{
    return wholeOf(Field(name), ok);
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
    row->seq = site.nextSeq++;
    const int index = int(site.links.size());
    emit linkRowAboutToBeInserted(siteRow, index);
    site.links.push_back(row);
    countUrl(site, values.LinkURL, +1);
    emit linkRowInserted(siteRow, index);
    LinkCursor c(m_data, m_data->sites[siteRow]);
    c.standOn(index);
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
    return int(m_data->sites[siteRow]->links.size());
}

QVariant DownloadList::SiteValue(int siteRow, SiteField field) const
{
    return SiteAt(siteRow).Field(field);
}

QVariant DownloadList::LinkValue(int siteRow, int row, LinkField field) const
{
    if (row < 0 || row >= LinkRowCount(siteRow) || field >= LinkField::Count)
        return {};
    return m_data->sites[siteRow]->links[row]->item.Value(field);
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
    c.standOn(row);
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
    return m_data->sites[siteRow]->urlCount.value(urlKey(linkUrl), 0);
}
