// A plug-in that reports what it sees of the process it is loaded into: the
// registry connection, the host map, the clock and the window table.
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ExcepInfo.h"
#include "platform/com/Variant.h"
#include "platform/forms/TimeSource.h"
#include "platform/net/HostMap.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/WinReg.h"
#include "platform/win/WinUser.h"
#include "tests/platform/com/ProbeIds.h"

#include <atomic>

using namespace win32;
using com::Variant;

namespace {

// Declared ahead because Probe names it when registering its window class, while it in turn needs
// the complete Probe.
LRESULT probeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The probe object. Invoke dispatches on the probe:: member numbers, events go out through
// m_events, and a site can be attached and read back.
class Probe final : public IDispatch,
                    public IConnectionPointContainer,
                    public IObjectWithSite,
                    private com::ModuleObject
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // IUnknown, IDispatch and IProbe all return the same IDispatch base, so every query for
        // IUnknown gives one pointer.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == probe::IID_IProbe)
            *object = static_cast<IDispatch*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (iid == IID_IObjectWithSite)
            *object = static_cast<IObjectWithSite*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // Each successful query adds a reference that the caller must release.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is read into n before the delete, so nothing touches the object afterwards.
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        // Only the probe's events are offered. Any other interface id, IID_IUnknown included,
        // fails.
        if (iid != probe::IID_ProbeEvents)
            return CONNECT_E_NOCONNECTION;
        *point = &m_events;
        m_events.AddRef();
        return S_OK;
    }

    HRESULT SetSite(IUnknown* site) override
    {
        // The new site is referenced before the old one is released, so setting the same site
        // again cannot drop it to zero.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    HRESULT GetSite(REFIID iid, void** site) override
    {
        if (!site)
            return E_POINTER;
        *site = nullptr;
        // With no site, GetSite fails with E_FAIL. Otherwise the site's own QueryInterface
        // decides, so an interface it lacks gives E_NOINTERFACE.
        return m_site ? m_site->QueryInterface(iid, site) : E_FAIL;
    }

    HRESULT Invoke(DISPID member, WORD flags, std::vector<Variant>& args, Variant* result,
                   com::ExcepInfo* excep) override
    {
        // Members that return nothing leave r empty, and that empty Variant is what the caller
        // receives.
        Variant r;
        switch (member) {
        case probe::WriteSetting: {
            if (args.size() != 2)
                return DISP_E_BADPARAMCOUNT;
            HKEY key = 0;
            // Writes under the current user's key through the same registry functions this process
            // uses, so the test can read them back.
            if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\HaulwiseProbe", 0, nullptr, 0,
                                KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
                return E_FAIL;
            const QByteArray name = args[0].toString().toUtf8();
            const QByteArray value = args[1].toString().toUtf8();
            RegSetValueExA(key, name.constData(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.constData()), DWORD(value.size()));
            RegCloseKey(key);
            break;
        }
        case probe::DatabasePath:
            r = Variant(registry::databasePath());
            break;
        case probe::Resolve: {
            if (args.size() != 2)
                return DISP_E_BADPARAMCOUNT;
            const net::HostMap::Target t =
                net::HostMap::resolve(args[0].toString(), quint16(args[1].toInt32()));
            r = Variant(t.host + QLatin1Char(':') + QString::number(t.port));
            break;
        }
        case probe::ClockSpeed:
            r = Variant(forms::TimeSource::speed());
            break;
        case probe::MakeWindow: {
            // The window class is registered once per process, on first use. If that fails, every
            // later MakeWindow call returns E_FAIL.
            static const bool registered = [] {
                WNDCLASSA cls;
                cls.lpfnWndProc = probeWindowProc;
                cls.lpszClassName = "ProbeWindow";
                return RegisterClassA(&cls) != 0;
            }();
            if (!registered)
                return E_FAIL;
            const HWND hwnd = CreateWindowExA(0, "ProbeWindow", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
            // The object's address is stored in the window so probeWindowProc can fire events on
            // it; no reference is added for it.
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            r = Variant(int(hwnd));
            break;
        }
        case probe::Fail:
            // Raises error 0x8004331B, which is vbObjectError plus 13083, with a source and
            // description the caller reads from excep.
            return com::raise(excep, HRESULT(com::vbObjectError + 13083), "ProbeLib.WindowProc",
                              "Invalid window");
        case probe::Text:
            // A property put needs exactly one argument. Any other call reads the text back.
            if (flags & DISPATCH_PROPERTYPUT) {
                if (args.size() != 1)
                    return DISP_E_BADPARAMCOUNT;
                m_text = args[0].toString();
            } else {
                r = Variant(m_text);
            }
            break;
        case probe::Twice: {
            if (args.size() != 1)
                return DISP_E_BADPARAMCOUNT;
            bool ok = false;
            // Non-numeric text such as "many" fails the conversion, and the call returns a type
            // mismatch.
            const int n = args[0].toInt32(&ok);
            if (!ok)
                return DISP_E_TYPEMISMATCH;
            // The result is written back into the caller's vector, which is how the by-reference
            // result reaches it.
            args[0] = Variant(n * 2);
            break;
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result)
            *result = r;
        return S_OK;
    }

    void seen(UINT msg, WPARAM wParam)
    {
        // Fires MessageSeen, carrying the message number and wParam, to each advised sink.
        std::vector<Variant> args{Variant(int(msg)), Variant(int(wParam))};
        m_events.fire(probe::MessageSeen, args);
    }

private:
    // Private, so only Release can delete. Sinks are dropped before the site is let go.
    ~Probe()
    {
        m_events.unadviseAll();
        if (m_site)
            m_site->Release();
    }

    // Starts at one, the reference held by whoever created the object.
    std::atomic<ULONG> m_refs{1};
    com::ConnectionPoint m_events{probe::IID_ProbeEvents, static_cast<IDispatch*>(this)};
    IUnknown* m_site = nullptr;
    QString m_text;
};

LRESULT probeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Messages WM_USER to WM_USER + 99 are answered with ten times their offset, so WM_USER + 3
    // returns 30; others go to the default procedure. A message that arrives before MakeWindow
    // stores the pointer finds none and fires nothing.
    if (msg >= WM_USER && msg < WM_USER + 100) {
        if (auto* p = reinterpret_cast<Probe*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
            p->seen(msg, wParam);
        return LRESULT(msg - WM_USER) * 10;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Registration data: the CLSID, its ProgId, a description and the Apartment threading model.
const com::ClassRegistration kProbeClass{probe::CLSID_Probe, probe::ProgId, "Probe of the host process",
                                         "Apartment", nullptr};

} // namespace

COM_PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Only the probe class is served. Any other CLSID registered against this library gets
    // CLASS_E_CLASSNOTAVAILABLE.
    if (clsid != probe::CLSID_Probe)
        return CLASS_E_CLASSNOTAVAILABLE;
    return com::ClassFactory<Probe>::get(iid, object);
}

COM_PLUGIN_EXPORT HRESULT DllCanUnloadNow() { return com::canUnloadNow(); }

COM_PLUGIN_EXPORT HRESULT DllRegisterServer()
{
    // The library's own path is found from the address of one of its functions, and written as the
    // class's server path.
    return com::registerClass(kProbeClass, com::modulePath(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_PLUGIN_EXPORT HRESULT DllUnregisterServer() { return com::unregisterClass(kProbeClass); }
