/*
 * Binds the helper object to the browser it is sited in. SetSite reads the helper program's path
 * and the ClickCapture setting, then listens to BeforeNavigate2, and each http or ftp navigation
 * is relayed as prefixed link text through FindWin. The dispatch interface answers one-text
 * queries about addresses: server name, file name, and whether a server or extension passes the
 * MonitorServer and MonitorTypes lists, read from HKEY_LOCAL_MACHINE at each call. The event sink
 * captures this, so detachBrowser, called by the destructor, ends the advice first.
 */
#include "iecatcher/CBrowserHelper.h"

#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "common/modShellEx.h"
#include "iecatcher/BrowserHelperIds.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/EventSink.h"
#include "platform/com/ExcepInfo.h"

#include <QStringList>

using namespace win32;
using com::Variant;

namespace {

const QString kSettings = QStringLiteral("\\Software\\HaulwiseDownloadManager\\");
const QString kNothing = QStringLiteral("nothing");
// Update services whose downloads are never caught.
const QString kDefaultMonitorServer = QStringLiteral(
    "update.microsoft.com ; windowsupdate.microsoft.com ; download.windowsupdate.com ; *.windowsupdate.com ; "
    "*.update.microsoft.com");
// Extensions whose downloads are caught. A "?" entry such as ".R0?" matches any extension holding
// ".r0", and the empty entry after the last ";" matches nothing.
const QString kDefaultMonitorTypes = QStringLiteral(
    ".ZIP; .EXE; .BIN; .GZ; .Z; .TAR; .ARJ; .LZH; .SIT; .HQX; .FML; .TGZ; .GRS; .MP3; .RAR; .R0?; .R1?; .ACE; "
    ".C0?; .C1?; .W0?;");

QString setting(const char* name, const QString& fallback)
{
    return CRegister().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, QLatin1String(name), fallback);
}

// The entries of a ";" list, trimmed and lower-cased.
QStringList entries(const QString& list)
{
    QStringList out;
    for (const QString& entry : list.split(QLatin1Char(';')))
        out << entry.trimmed().toLower();
    return out;
}

// An entry holding the wildcard is a pattern: the rest, trimmed, must stand
// somewhere in the text; any other entry must equal it. An entry that comes
// out empty matches nothing.
bool matches(const QString& entry, QChar wildcard, const QString& text)
{
    if (!entry.contains(wildcard))
        return !entry.isEmpty() && entry == text;
    // The wildcard is blanked and the ends trimmed: "*.windowsupdate.com" becomes
    // ".windowsupdate.com", which is found inside "dl.windowsupdate.com".
    const QString rest = QString(entry).replace(wildcard, QLatin1Char(' ')).trimmed();
    return !rest.isEmpty() && text.contains(rest);
}

bool holdsHttp(const QString& address)
{
    return address.contains(QLatin1String("http://"), Qt::CaseInsensitive);
}

// What both address helpers start from: the part after the scheme.
QString afterScheme(const QString& address)
{
    QString text = address;
    const QString lower = address.toLower();
    if (lower.startsWith(QLatin1String("res://")) || address.mid(1, 2) == QLatin1String(":\\")) {
        for (const char* scheme : {"http://", "ftp://"}) {
            const qsizetype at = text.indexOf(QLatin1String(scheme), 0, Qt::CaseInsensitive);
            if (at >= 0)
                text = text.mid(qMax<qsizetype>(0, at - 5));
        }
    }
    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep >= 0)
        text = text.mid(sep + 3);
    return text;
}

} // namespace

CBrowserHelper::~CBrowserHelper()
{
    detachBrowser();
}

HRESULT CBrowserHelper::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    // The three dispatch identities share the IDispatch base, so each gives the same pointer.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == bho::IID__CBrowserHelper)
        *object = static_cast<IDispatch*>(this);
    else if (iid == IID_IObjectWithSite)
        *object = static_cast<IObjectWithSite*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CBrowserHelper::AddRef()
{
    return ++m_refs;
}

ULONG CBrowserHelper::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

void CBrowserHelper::detachBrowser()
{
    // The browser is told to stop first; only then is the sink released, so no event reaches a
    // released sink.
    if (moBrowser && m_cookie)
        com::unadvise(moBrowser.get(), bho::DIID_DWebBrowserEvents2, m_cookie);
    m_cookie = 0;
    if (m_sink) {
        m_sink->Release();
        m_sink = nullptr;
    }
    moBrowser.reset();
}

HRESULT CBrowserHelper::SetSite(IUnknown* pSite)
{
    // Re-read at each siting. The "nothing" fallback disables catching at the end of this call.
    HelperPath = setting("Helper Path", kNothing);
    Site = com::Ptr<IUnknown>(pSite);
    HRESULT hr = S_OK;
    if (pSite) {
        // An earlier browser's advice is ended before the new browser is bound.
        detachBrowser();
        com::Ptr<IDispatch> browser;
        if (FAILED(pSite->QueryInterface(bho::IID_IWebBrowser2, browser.out())) || !browser)
            return E_NOINTERFACE;
        moBrowser = browser;
        // The sink lives no longer than the advice, which detachBrowser ends.
        m_sink = com::EventSink::create([this](DISPID event, std::vector<Variant>& args) {
            // Arguments arrive in BeforeNavigate2 order: index 1 is the URL, and index 6 is
            // Cancel, passed by reference and written back into args after the handler has run.
            if (event != bho::DISPID_BEFORENAVIGATE2 || args.size() < 7)
                return;
            bool cancel = args[6].toBool();
            moBrowser_BeforeNavigate2(args[1].toString(), cancel);
            args[6] = Variant(cancel);
        });
        if (FAILED(com::advise(moBrowser.get(), bho::DIID_DWebBrowserEvents2, m_sink, &m_cookie)))
            hr = E_FAIL;
        bool ok = false;
        // ClickCapture must parse as a number. A value of 0 disables catching, any other number
        // enables it, and text that is not a number returns E_FAIL at once.
        const double capture = setting("ClickCapture", QStringLiteral("1")).trimmed().toDouble(&ok);
        if (!ok)
            return E_FAIL;
        Disabled = capture == 0;
    } else {
        detachBrowser();
    }
    if (HelperPath == kNothing)
        Disabled = true;
    return hr;
}

HRESULT CBrowserHelper::GetSite(REFIID priid, void** ppvObj)
{
    if (!ppvObj)
        return E_POINTER;
    if (!Site) {
        *ppvObj = nullptr;
        return E_FAIL;
    }
    return Site->QueryInterface(priid, ppvObj);
}

void CBrowserHelper::moBrowser_BeforeNavigate2(const QString& URL, bool& Cancel)
{
    if (Disabled)
        return;
    const QString lower = URL.toLower();
    const bool http = lower.startsWith(QLatin1String("http://"));
    if (!http && !lower.startsWith(QLatin1String("ftp://")))
        return;
    // An address that is nothing but its scheme names nothing to fetch.
    if (lower == QLatin1String("http://") || lower == QLatin1String("ftp://"))
        return;
    // FindWin answers 333, so Cancel is set to false and the browser goes on navigating after the
    // helper was started with the link.
    if (FindWin(LinkHandoff::Prefix + URL) > 0)
        Cancel = false;
}

qint32 CBrowserHelper::FindWin(const QString& Text)
{
    // Starts the program HelperPath names, with Text as its parameter; the answer is 333 whatever
    // the start did.
    modShellEx::ShellEx(HelperPath, Text, 10, false, false);
    return 333;
}

QString CBrowserHelper::GetServerName(const QString& address)
{
    QString text = afterScheme(address);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    QString server = slash > 0 ? text.left(slash) : text;
    if (!holdsHttp(address)) {
        // Other schemes: the host, without a user part.
        const qsizetype at = server.lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            server = server.mid(at + 1);
    }
    return server;
}

QString CBrowserHelper::GetFileName(const QString& URL)
{
    const QString text = afterScheme(URL);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash <= 0 && holdsHttp(URL))
        return QString(); // all of it is the server: no path
    if (slash < 0)
        return QString();
    const QString rest = text.mid(slash);
    return rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1);
}

bool CBrowserHelper::IsValidExt(const QString& ext)
{
    for (QChar c : ext) {
        if (QStringLiteral(":?|\"<>/\\").contains(c))
            return false;
    }
    return true;
}

bool CBrowserHelper::IsServerPermitted(const QString& address)
{
    const QStringList list = entries(setting("MonitorServer", kDefaultMonitorServer));
    const QString server = GetServerName(address).toLower();
    for (const QString& entry : list) {
        if (matches(entry, QLatin1Char('*'), server))
            return false;
    }
    return true;
}

bool CBrowserHelper::IsExtPermitted(const QString& address)
{
    const QStringList list = entries(setting("MonitorTypes", kDefaultMonitorTypes));
    const QString name = GetFileName(address);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is the lowered text after the last dot, with a dot in front: "f.ZIP" gives
    // ".zip", and a name without a dot gives ".".
    const QString ext = QLatin1Char('.') + (dot < 0 ? QString() : name.mid(dot + 1)).toLower();
    for (const QString& entry : list) {
        if (matches(entry, QLatin1Char('?'), ext))
            return true;
    }
    return false;
}

HRESULT CBrowserHelper::Invoke(DISPID member, WORD flags, std::vector<Variant>& args, Variant* result,
                               com::ExcepInfo* excep)
{
    Q_UNUSED(excep)
    if (!(flags & DISPATCH_METHOD) && !(flags & DISPATCH_PROPERTYGET))
        return DISP_E_MEMBERNOTFOUND;
    const auto answer = [result](const Variant& v) {
        if (result)
            *result = v;
        return S_OK;
    };
    switch (member) {
    case bho::DISPID_FindWin:
    case bho::DISPID_GetFileName:
    case bho::DISPID_IsValidExt:
    case bho::DISPID_IsServerPermitted:
    case bho::DISPID_IsExtPermitted:
    case bho::DISPID_GetServerName:
        break;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (args.size() != 1)
        return DISP_E_BADPARAMCOUNT;
    bool ok = true;
    const QString text = args[0].toString(&ok);
    if (!ok)
        return DISP_E_TYPEMISMATCH;
    switch (member) {
    case bho::DISPID_FindWin:
        return answer(Variant(FindWin(text)));
    case bho::DISPID_GetFileName:
        return answer(Variant(GetFileName(text)));
    case bho::DISPID_IsValidExt:
        return answer(Variant(IsValidExt(text)));
    case bho::DISPID_IsServerPermitted:
        return answer(Variant(IsServerPermitted(text)));
    case bho::DISPID_IsExtPermitted:
        return answer(Variant(IsExtPermitted(text)));
    default:
        // Only GetServerName reaches here, since the first switch let through just the six
        // members.
        return answer(Variant(GetServerName(text)));
    }
}
