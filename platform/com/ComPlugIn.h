#pragma once

#include "platform/com/ComBase.h"

// A plug-in library is built with hidden visibility (see ComPlugIn.cmake) and
// exports exactly these four entry points. It includes this header once, in
// the file that defines them, and defines each with COM_PLUGIN_EXPORT:
//
//   COM_PLUGIN_EXPORT win32::HRESULT DllGetClassObject(win32::REFCLSID clsid,
//                                                      win32::REFIID iid, void** object)
//   { ... }
//
// The library links haulwise_platform, so the registry connection, window
// table, clock and host map it sees are the host program's own.
#define COM_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// The class factory of clsid, queried for iid; CLASS_E_CLASSNOTAVAILABLE for
// a class the library does not hold.
COM_PLUGIN_EXPORT win32::HRESULT DllGetClassObject(win32::REFCLSID clsid, win32::REFIID iid,
                                                   void** object);
// S_OK when no object or lock of the library is left, else S_FALSE.
COM_PLUGIN_EXPORT win32::HRESULT DllCanUnloadNow();
// Writes the library's classes (com::registerClass); S_OK or SELFREG_E_CLASS.
COM_PLUGIN_EXPORT win32::HRESULT DllRegisterServer();
// Removes them.
COM_PLUGIN_EXPORT win32::HRESULT DllUnregisterServer();

namespace com {

using DllGetClassObjectFn = win32::HRESULT (*)(win32::REFCLSID, win32::REFIID, void**);
using DllCanUnloadNowFn = win32::HRESULT (*)();
using DllRegisterServerFn = win32::HRESULT (*)();

} // namespace com
