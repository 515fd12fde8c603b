// The library's exported entry points: class factories and self-registration.
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/ComServer.h"
#include "platform/registry/WinReg.h"
#include "traycontrol/ToolTipOnDemand.h"
#include "traycontrol/TrayIcon.h"

using namespace win32;

namespace {

// The type library id, registered in DllRegisterServer and named in each class registration.
const GUID LIBID_Noctilux{0xE0461D71, 0x0B0B, 0x472D, {0xB7, 0x86, 0x4C, 0xCF, 0xA7, 0x31, 0x76, 0x03}};

// Invisible at run time, inside-out, activate when visible, set client site
// first, cannot link inside, recompose on resize.
constexpr int kMiscStatus = 0x20591;

// One creatable control: its class registration, the resource number of its toolbox bitmap, and
// the factory that DllGetClassObject hands out.
struct ControlClass
{
    com::ClassRegistration registration;
    int toolboxBitmap;
    HRESULT (*getFactory)(REFIID iid, void** object);
};

const ControlClass* controlClasses(std::size_t* count)
{
    // A function-local static table built on first use; DllGetClassObject and both registration
    // functions walk it using the returned count.
    static const ControlClass classes[] = {
        {{CLSID_TrayIcon, "Noctilux.TrayIcon", "Noctilux.TrayIcon", "Apartment", &LIBID_Noctilux},
         30001,
         &com::ClassFactory<TrayIcon>::get},
        {{CLSID_ToolTipOnDemand, "Noctilux.ToolTipOnDemand", "Noctilux.ToolTipOnDemand", "Apartment",
          &LIBID_Noctilux},
         30000,
         &com::ClassFactory<ToolTipOnDemand>::get},
    };
    *count = std::size(classes);
    return classes;
}

QString libraryPath()
{
    // The address of a function exported by this library locates its own file, so the path is that
    // of the loaded module.
    return com::modulePath(reinterpret_cast<const void*>(&DllRegisterServer));
}

// The control keys the class helper does not write.
bool writeControlKeys(const ControlClass& c, const QString& path)
{
    const QByteArray key = ("CLSID\\" + com::guidText(c.registration.clsid)).toLocal8Bit();
    auto setDefault = [](const QByteArray& subKey, const QByteArray& value) {
        HKEY k = 0;
        // Opens the key under HKEY_CLASSES_ROOT, creating it if needed, and sets its default
        // value.
        if (RegCreateKeyA(HKEY_CLASSES_ROOT, subKey.constData(), &k) != ERROR_SUCCESS)
            return false;
        const LONG rc = RegSetValueExA(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.constData()),
                                       DWORD(value.size() + 1));
        RegCloseKey(k);
        return rc == ERROR_SUCCESS;
    };
    // Short-circuits, so the first failed key stops the rest and the result is false. The bitmap
    // value reads like "<path>, 30001".
    return setDefault(key + "\\Control", "")
        && setDefault(key + "\\MiscStatus", "0")
        && setDefault(key + "\\MiscStatus\\1", QByteArray::number(kMiscStatus))
        && setDefault(key + "\\ToolboxBitmap32", (path + ", " + QString::number(c.toolboxBitmap)).toLocal8Bit())
        && setDefault(key + "\\Version", "1.0");
}

void removeControlKeys(const ControlClass& c)
{
    const QByteArray key = ("CLSID\\" + com::guidText(c.registration.clsid)).toLocal8Bit();
    // Subkeys go before their parents (MiscStatus\1 before MiscStatus) because RegDeleteKeyA
    // removes only keys without subkeys; failures are ignored.
    for (const char* sub : {"\\Control", "\\MiscStatus\\1", "\\MiscStatus", "\\ToolboxBitmap32", "\\Version"})
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (key + sub).constData());
}

} // namespace

COM_PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    // The out pointer is cleared first so every failure path leaves it null.
    if (!object)
        return E_POINTER;
    *object = nullptr;
    std::size_t count = 0;
    const ControlClass* classes = controlClasses(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // An unknown class id falls through to CLASS_E_CLASSNOTAVAILABLE.
        if (classes[i].registration.clsid == clsid)
            return classes[i].getFactory(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

COM_PLUGIN_EXPORT HRESULT DllCanUnloadNow()
{
    return com::canUnloadNow();
}

COM_PLUGIN_EXPORT HRESULT DllRegisterServer()
{
    const QString path = libraryPath();
    // The type library is registered before any class, so a failure there registers nothing else.
    if (FAILED(com::registerTypeLib(LIBID_Noctilux, 1, 0, "Noctilux", path)))
        return SELFREG_E_TYPELIB;
    std::size_t count = 0;
    const ControlClass* classes = controlClasses(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // Stops at the first class that fails; classes registered before it stay registered.
        if (FAILED(com::registerClass(classes[i].registration, path)) || !writeControlKeys(classes[i], path))
            return SELFREG_E_CLASS;
    }
    return S_OK;
}

COM_PLUGIN_EXPORT HRESULT DllUnregisterServer()
{
    std::size_t count = 0;
    const ControlClass* classes = controlClasses(&count);
    HRESULT result = S_OK;
    // Keeps going past failures so every class is removed; a type library failure wins over a
    // class failure in the returned code.
    for (std::size_t i = 0; i < count; ++i) {
        removeControlKeys(classes[i]);
        if (FAILED(com::unregisterClass(classes[i].registration)))
            result = SELFREG_E_CLASS;
    }
    if (FAILED(com::unregisterTypeLib(LIBID_Noctilux, 1, 0)))
        result = SELFREG_E_TYPELIB;
    return result;
}
