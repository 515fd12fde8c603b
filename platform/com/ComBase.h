#pragma once

#include "platform/win/WinUser.h"

#include <QString>

#include <cstdint>
#include <vector>

// COM with the names the system's code calls it by: GUIDs, HRESULTs, the base
// interfaces, class factories and object creation through the registry.
//
// An in-process class lives in a plug-in library of our own; the library is
// found through HKEY_CLASSES_ROOT of the registry stand-in:
//   "CLSID\{clsid}\InprocServer32"  default value = the library's full path
//   "<ProgID>\CLSID"                default value = "{clsid}"
// and loaded with dlopen; its exported DllGetClassObject hands out the class
// factory (see ComPlugIn.h for what a plug-in exports, and ComRegistration.h
// for the writes of its DllRegisterServer).
//
// Interfaces are C++ classes with virtual members; every library of the
// program is built by the same compiler, so their tables match. Objects run on
// the thread that made them.
namespace com {
class Variant;
struct ExcepInfo;
} // namespace com

namespace win32 {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DISPID = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT hresult(std::uint32_t code) { return HRESULT(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_ABORT = hresult(0x80004004);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = hresult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = hresult(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = hresult(0x800401F3);
inline constexpr HRESULT CO_E_ERRORINDLL = hresult(0x800401F9);
inline constexpr HRESULT CO_E_DLLNOTFOUND = hresult(0x800401F8);
inline constexpr HRESULT SELFREG_E_TYPELIB = hresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = hresult(0x80040201);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = hresult(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = hresult(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresult(0x80040202);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = hresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = hresult(0x80020006);
inline constexpr HRESULT DISP_E_EXCEPTION = hresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = hresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = hresult(0x8002000F);

// Context flags of CoCreateInstance: only in-process servers exist here.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_ALL = 0x17;

struct GUID
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    friend bool operator==(const GUID& a, const GUID& b);
    friend bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
    friend bool operator<(const GUID& a, const GUID& b);
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hex digits of either case; the
// braces are required. CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(const char* text, CLSID* clsid);
HRESULT IIDFromString(const char* text, IID* iid);
// The braced form with capital hex digits into buffer (39 bytes with the NUL);
// answers the characters written including the NUL, 0 when it does not fit.
int StringFromGUID2(REFGUID guid, char* buffer, int size);

// Well-known interface identities.
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IObjectWithSite;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_ISupportErrorInfo;

class IUnknown
{
public:
    // S_OK and an added reference in *object, or E_NOINTERFACE and nullptr.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    // The object is deleted when the count reaches 0.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Late-bound calls by member number.
//
// args holds the arguments in the order they are written in the call (first
// argument first; a property put has the new value as its last argument).
// An argument left out is a Variant of type Missing; a member reads its
// default for it. A member writes arguments it takes by reference back into
// args. result may be null when the caller wants none.
//
// A member that fails raises an error object: it answers DISP_E_EXCEPTION and
// fills *excep (number, source, description) when excep is given. Unknown
// numbers answer DISP_E_MEMBERNOTFOUND; a wrong count DISP_E_BADPARAMCOUNT;
// arguments that do not convert DISP_E_TYPEMISMATCH.
class IDispatch : public IUnknown
{
public:
    virtual HRESULT Invoke(DISPID member, WORD flags, std::vector<com::Variant>& args,
                           com::Variant* result, com::ExcepInfo* excep) = 0;

protected:
    ~IDispatch() = default;
};

class IClassFactory : public IUnknown
{
public:
    // outer must be null (no aggregation: CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // Keeps the library loaded while locked.
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// How a host hands an object its site (the browser hands its helper objects
// the browser this way).
class IObjectWithSite : public IUnknown
{
public:
    // site may be null (detach). The object keeps a reference to a site.
    virtual HRESULT SetSite(IUnknown* site) = 0;
    // The stored site's QueryInterface for iid; E_FAIL and nullptr without a site.
    virtual HRESULT GetSite(REFIID iid, void** site) = 0;

protected:
    ~IObjectWithSite() = default;
};

// Events: a source raises its event numbers on every advised sink by calling
// the sink's IDispatch::Invoke (DISPATCH_METHOD, the event's DISPID, its
// arguments). Arguments the event passes by reference come back in args.
class IConnectionPoint : public IUnknown
{
public:
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    // Keeps a reference to the sink until Unadvise; *cookie names the advice
    // (never 0).
    virtual HRESULT Advise(IDispatch* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for an unknown cookie.
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown
{
public:
    // The connection point of the event interface iid; CONNECT_E_NOCONNECTION
    // when the object raises no such events.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// Nothing to set up; present so callers can keep their usual calls.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Looks the class up in HKEY_CLASSES_ROOT, loads its library (once per process)
// and asks its class factory for a new object. REGDB_E_CLASSNOTREG for a class
// without InprocServer32; CO_E_DLLNOTFOUND when the library cannot be loaded;
// CO_E_ERRORINDLL when it exports no DllGetClassObject; otherwise the
// factory's answer.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);

// "<ProgID>\CLSID" of HKEY_CLASSES_ROOT; CO_E_CLASSSTRING when missing or not a GUID.
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);

// Unloads libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

} // namespace win32
