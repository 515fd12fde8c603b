/*
 * Simulates browser windows for in-process helper objects. Each window creates every class listed
 * under the Browser Helper Objects key and gives it a site; that site hands the window's web
 * browser to anyone who asks for the browser interfaces. The test then raises BeforeNavigate2 on
 * that browser, which reaches whatever event sinks the helpers advised, and reads back whether any
 * sink cancelled. Closing a window first clears each helper's site, then unadvises the sinks that
 * are left. A closed window keeps its slot as a null entry, so window indexes stay valid.
 */
#include "tests/support/BrowserHost.h"

#include "iecatcher/BrowserHelperIds.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"
#include "platform/registry/WinReg.h"

#include <atomic>
#include <vector>

using namespace win32;
using com::Variant;

namespace {

// The window's web browser: raises its events to advised sinks.
class WebBrowser final : public IDispatch, public IConnectionPointContainer
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        // IWebBrowser2 is answered with the IDispatch pointer, because this class has no separate
        // interface for it.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == bho::IID_IWebBrowser2)
            *object = static_cast<IDispatch*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // The count starts at 1, so adopt takes over the creator's reference. The private destructor
    // lets only Release delete the object.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    // Nothing can be dispatched; every call reports that the member does not exist.
    HRESULT Invoke(DISPID, WORD, std::vector<Variant>&, Variant*, com::ExcepInfo*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Only DWebBrowserEvents2 is offered. The embedded connection point gets a reference for the
    // caller.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (iid != bho::DIID_DWebBrowserEvents2) {
            *point = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        *point = &m_events;
        m_events.AddRef();
        return S_OK;
    }
    // True when a sink set Cancel.
    bool beforeNavigate2(const QString& url, const QString& frame)
    {
        // The arguments follow the BeforeNavigate2 order: browser, address, flags 0, frame name,
        // empty post data, empty headers, and Cancel false. A sink cancels by setting the last
        // argument, which is read back after firing.
        std::vector<Variant> args{Variant(static_cast<IDispatch*>(this)), Variant(url), Variant(0),
                                  Variant(frame), Variant(QByteArray()), Variant(QString()), Variant(false)};
        m_events.fire(bho::DISPID_BEFORENAVIGATE2, args);
        return args[6].toBool();
    }
    // Drops every sink left advised, so no helper keeps receiving events from a closed window.
    void close() { m_events.unadviseAll(); }

private:
    ~WebBrowser() = default;
    std::atomic<ULONG> m_refs{1};
    com::ConnectionPoint m_events{bho::DIID_DWebBrowserEvents2, static_cast<IDispatch*>(this)};
};

// What a helper object is given: answers the web browser when asked for it.
class BrowserSite final : public IUnknown
{
public:
    explicit BrowserSite(WebBrowser* browser) : m_browser(browser) {}
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Requests for the browser interfaces are forwarded, so a helper gets the browser object
        // itself, while IUnknown stays the site's own.
        if (iid == bho::IID_IWebBrowser2 || iid == IID_IDispatch)
            return m_browser->QueryInterface(iid, object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

private:
    ~BrowserSite() = default;
    std::atomic<ULONG> m_refs{1};
    com::Ptr<WebBrowser> m_browser;
};

// The classes listed under the Browser Helper Objects key.
QList<CLSID> listedClasses()
{
    QList<CLSID> out;
    HKEY key = 0;
    // The key is opened read-only. If it is missing, there are simply no helpers.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, bho::BrowserHelperObjectsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    char name[256];
    // Enumeration runs until RegEnumKeyA fails, which ends the list. Subkey names that do not
    // parse as a CLSID are skipped.
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromString(name, &clsid)))
            out.append(clsid);
    }
    RegCloseKey(key);
    return out;
}

} // namespace

struct BrowserHost::Window
{
    com::Ptr<WebBrowser> browser;
    com::Ptr<BrowserSite> site;
    QList<com::Ptr<IObjectWithSite>> helpers;
    // Counts helpers whose SetSite failed. Those helpers are still kept in helpers.
    int failed = 0;
};

BrowserHost::BrowserHost() = default;

BrowserHost::~BrowserHost()
{
    // closeWindow skips windows that are already closed, so closing each index here is harmless.
    for (int i = 0; i < m_windows.size(); ++i)
        closeWindow(i);
}

int BrowserHost::openWindow()
{
    auto window = std::make_shared<Window>();
    window->browser = com::Ptr<WebBrowser>::adopt(new WebBrowser);
    window->site = com::Ptr<BrowserSite>::adopt(new BrowserSite(window->browser.get()));
    for (const CLSID& clsid : listedClasses()) {
        com::Ptr<IObjectWithSite> helper;
        // Classes that cannot be created in-process are skipped and not counted, neither in
        // helpers nor in failed.
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IObjectWithSite, helper.out())))
            continue;
        if (FAILED(helper->SetSite(window->site.get())))
            ++window->failed;
        window->helpers.append(helper);
    }
    m_windows.append(window);
    // Windows are never removed, only nulled, so this index stays valid for the host's whole life.
    return int(m_windows.size() - 1);
}

bool BrowserHost::navigate(int window, const QString& page, const QStringList& frames)
{
    const auto& w = m_windows.at(window);
    if (!w)
        return false;
    // The page fires with an empty frame name, then each frame as "frame0", "frame1", and so on.
    // The call stands before ||, so every event fires even after a cancel.
    bool cancelled = w->browser->beforeNavigate2(page, QString());
    for (int i = 0; i < frames.size(); ++i)
        cancelled = w->browser->beforeNavigate2(frames[i], QStringLiteral("frame%1").arg(i)) || cancelled;
    return cancelled;
}

void BrowserHost::closeWindow(int window)
{
    auto& w = m_windows[window];
    if (!w)
        return;
    // Sites are cleared first so helpers can unadvise themselves. close then removes any sink
    // still left.
    for (auto& helper : w->helpers)
        helper->SetSite(nullptr);
    w->helpers.clear();
    w->browser->close();
    // Leaves a null slot rather than removing it, so the indexes of the other windows do not
    // shift.
    w.reset();
}

int BrowserHost::helperCount(int window) const
{
    // A closed window reports 0 helpers.
    return m_windows.at(window) ? int(m_windows.at(window)->helpers.size()) : 0;
}

int BrowserHost::failedAttachments(int window) const
{
    return m_windows.at(window) ? m_windows.at(window)->failed : 0;
}
