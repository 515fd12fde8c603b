// The library's COM entry points: the one class CBrowserHelper and its type library.
#include "iecatcher/BrowserHelperIds.h"
#include "iecatcher/CBrowserHelper.h"
#include "platform/com/ComPlugIn.h"
#include "platform/com/ComRegistration.h"

using namespace win32;

namespace {

const com::ClassRegistration kClass{bho::CLSID_CBrowserHelper, bho::ProgID, "CBrowserHelper", "Apartment",
                                    &bho::LIBID_Fetchling_IE_BHO};

QString libraryPath()
{
    return com::modulePath(reinterpret_cast<const void*>(&DllRegisterServer));
}

} // namespace

COM_PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != bho::CLSID_CBrowserHelper)
        return CLASS_E_CLASSNOTAVAILABLE;
    return com::ClassFactory<CBrowserHelper>::get(iid, object);
}

COM_PLUGIN_EXPORT HRESULT DllCanUnloadNow()
{
    return com::canUnloadNow();
}

// Records the class and its type library; the browser's helper-object entry is
// the helper program's to write.
COM_PLUGIN_EXPORT HRESULT DllRegisterServer()
{
    const QString path = libraryPath();
    if (FAILED(com::registerTypeLib(bho::LIBID_Fetchling_IE_BHO, bho::TypeLibMajor, bho::TypeLibMinor,
                                    "Fetchling_IE_BHO", path)))
        return SELFREG_E_TYPELIB;
    return com::registerClass(kClass, path);
}

COM_PLUGIN_EXPORT HRESULT DllUnregisterServer()
{
    com::unregisterClass(kClass);
    return com::unregisterTypeLib(bho::LIBID_Fetchling_IE_BHO, bho::TypeLibMajor, bho::TypeLibMinor);
}
