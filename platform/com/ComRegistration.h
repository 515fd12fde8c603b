#pragma once

#include "platform/com/ComBase.h"

#include <QString>

// What a plug-in's DllRegisterServer and DllUnregisterServer write and remove
// in HKEY_CLASSES_ROOT of the registry stand-in.
namespace com {

struct ClassRegistration
{
    win32::CLSID clsid;
    const char* progId = nullptr;          // e.g. "Noctilux.TrayIcon"; none when null
    const char* description = nullptr;     // default value of the class's key
    const char* threadingModel = "Apartment";
    const win32::GUID* typeLib = nullptr;  // recorded as the class's TypeLib when given
};

// Writes
//   CLSID\{clsid}                       default = description
//   CLSID\{clsid}\InprocServer32        default = libraryPath, "ThreadingModel"
//   CLSID\{clsid}\ProgID                default = progId
//   CLSID\{clsid}\TypeLib               default = {typeLib}
//   <progId>                            default = description
//   <progId>\CLSID                      default = {clsid}
// S_OK, or SELFREG_E_CLASS when a write fails.
win32::HRESULT registerClass(const ClassRegistration& reg, const QString& libraryPath);
// Removes what registerClass wrote (missing keys are no failure).
win32::HRESULT unregisterClass(const ClassRegistration& reg);

// TypeLib\{libId}\<major>.<minor>  default = name; its "0\linux64" default = path.
win32::HRESULT registerTypeLib(const win32::GUID& libId, int major, int minor, const char* name,
                               const QString& libraryPath);
win32::HRESULT unregisterTypeLib(const win32::GUID& libId, int major, int minor);

// Full path of the shared library (or program) holding the address, e.g. a
// function of the plug-in: what DllRegisterServer records as its path.
QString modulePath(const void* addressInModule);

// The braced text form of a GUID.
QString guidText(const win32::GUID& guid);

} // namespace com
