/*
 * Creates COM objects from registry entries and loaded libraries. A class id is formatted as
 * braced text and looked up under CLSID\{...}\InprocServer32 to get a library path. That library
 * is loaded with dlopen once and kept in a map guarded by a mutex, and its DllGetClassObject
 * supplies the class factory that CoCreateInstance asks for the object. The GUID parsing,
 * formatting, equality and ordering, and the fixed interface identities, serve these lookups.
 * Entries leave the map only when a load fails or in CoFreeUnusedLibraries.
 */
#include "platform/com/ComBase.h"

#include "platform/com/ComPlugIn.h"
#include "platform/registry/WinReg.h"

#include <QByteArray>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace win32 {

bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
        && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

bool operator<(const GUID& a, const GUID& b)
{
    // Orders field by field and then compares Data4 byte by byte, which gives a strict total
    // order, so GUIDs can be keys of an ordered container.
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
}

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Any other character, the terminating NUL included, answers -1, so readHex stops at the end
    // of the text.
    return -1;
}

// Reads n hex digits at text[*pos]; false when one is missing.
bool readHex(const char* text, std::size_t* pos, int n, std::uint64_t* value)
{
    *value = 0;
    for (int i = 0; i < n; ++i) {
        const int d = hexDigit(text[*pos]);
        if (d < 0)
            return false;
        *value = (*value << 4) | std::uint64_t(d);
        ++*pos;
    }
    return true;
}

// Takes the 38-character braced form. With "{00000000-0000-0000-C000-000000000046}", the 8, 4 and
// 4 digit groups fill Data1 to Data3, and the last two groups fill the eight Data4 bytes.
bool parseGuid(const char* text, GUID* guid)
{
    // The length check keeps every later read inside the text, because each index that readHex and
    // the dash checks reach is below 38.
    if (!text || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}')
        return false;
    std::size_t pos = 1;
    std::uint64_t v = 0;
    GUID g;
    if (!readHex(text, &pos, 8, &v) || text[pos++] != '-')
        return false;
    g.Data1 = std::uint32_t(v);
    if (!readHex(text, &pos, 4, &v) || text[pos++] != '-')
        return false;
    g.Data2 = std::uint16_t(v);
    if (!readHex(text, &pos, 4, &v) || text[pos++] != '-')
        return false;
    g.Data3 = std::uint16_t(v);
    for (int i = 0; i < 8; ++i) {
        // The only dash inside Data4 comes before byte 2, at index 24. It splits the two-byte
        // group from the six-byte one.
        if (i == 2 && text[pos++] != '-')
            return false;
        if (!readHex(text, &pos, 2, &v))
            return false;
        g.Data4[i] = std::uint8_t(v);
    }
    *guid = g;
    return true;
}

constexpr GUID makeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                        std::initializer_list<std::uint8_t> d4)
{
    GUID g;
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    int i = 0;
    for (std::uint8_t b : d4)
        g.Data4[i++] = b;
    return g;
}

// Reads the default value of a key of HKEY_CLASSES_ROOT; false when missing.
bool classesRootDefault(const std::string& path, std::string* value)
{
    HKEY key = 0;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool ok = false;
    // Works in two passes: first the size, then the data. A value of any type other than REG_SZ
    // counts as missing.
    if (RegQueryValueExA(key, "", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        QByteArray data(qsizetype(size), '\0');
        if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size)
            == ERROR_SUCCESS) {
            *value = std::string(data.constData()); // up to the NUL
            ok = true;
        }
    }
    RegCloseKey(key);
    return ok;
}

// Plug-in libraries loaded by this process, by path.
struct Library
{
    void* handle = nullptr;
    com::DllGetClassObjectFn getClassObject = nullptr;
    // When a library exports no DllCanUnloadNow, this stays null and CoFreeUnusedLibraries never
    // unloads that library.
    com::DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Guards g_libraries for loads and unloads, which may run on different threads.
std::mutex g_librariesMutex;
std::map<std::string, Library> g_libraries;

} // namespace

const IID IID_IUnknown = makeGuid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
const IID IID_IDispatch = makeGuid(0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
const IID IID_IClassFactory = makeGuid(0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
const IID IID_IObjectWithSite =
    makeGuid(0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52});
const IID IID_IConnectionPointContainer =
    makeGuid(0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
const IID IID_IConnectionPoint =
    makeGuid(0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
const IID IID_ISupportErrorInfo =
    makeGuid(0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xA1, 0x19});

HRESULT CLSIDFromString(const char* text, CLSID* clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    if (!parseGuid(text, clsid)) {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    return S_OK;
}

HRESULT IIDFromString(const char* text, IID* iid) { return CLSIDFromString(text, iid); }

int StringFromGUID2(REFGUID g, char* buffer, int size)
{
    // 39 is the 38 characters plus the NUL.
    if (!buffer || size < 39)
        return 0;
    std::snprintf(buffer, std::size_t(size), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return 39;
}

HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Only in-process servers exist, so any other context counts as unregistered.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    char text[39];
    StringFromGUID2(clsid, text, sizeof text);
    std::string path;
    if (!classesRootDefault(std::string("CLSID\\") + text + "\\InprocServer32", &path) || path.empty())
        return REGDB_E_CLASSNOTREG;

    com::DllGetClassObjectFn getClassObject = nullptr;
    {
        std::lock_guard lock(g_librariesMutex);
        // operator[] inserts an empty entry. The failure paths erase it, so every entry left in
        // the map holds a handle that CoFreeUnusedLibraries can close.
        Library& lib = g_libraries[path];
        if (!lib.handle) {
            // Only full paths: a bare name must not be looked for along the search path.
            if (path.front() != '/') {
                g_libraries.erase(path);
                return CO_E_DLLNOTFOUND;
            }
            // RTLD_NOW resolves all symbols at load, so a library with unresolved references fails
            // here rather than at a later call.
            lib.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib.handle) {
                g_libraries.erase(path);
                return CO_E_DLLNOTFOUND;
            }
            // A library loaded without DllGetClassObject stays in the map. Each later request
            // answers CO_E_ERRORINDLL without loading it again.
            lib.getClassObject =
                reinterpret_cast<com::DllGetClassObjectFn>(::dlsym(lib.handle, "DllGetClassObject"));
            lib.canUnloadNow =
                reinterpret_cast<com::DllCanUnloadNowFn>(::dlsym(lib.handle, "DllCanUnloadNow"));
        }
        // The pointer is copied under the lock and called after it is released. A plug-in whose
        // factory reaches CoGetClassObject again then does not block on this non-recursive mutex.
        getClassObject = lib.getClassObject;
    }
    if (!getClassObject)
        return CO_E_ERRORINDLL;
    return getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    // Covers a DllGetClassObject that reports success but returns no factory.
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory reference from CoGetClassObject is released whatever CreateInstance answered.
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    std::string text;
    // A null or empty ProgID, or one with no "<ProgID>\CLSID" default, is reported as a bad class
    // string.
    if (!progId || !*progId || !classesRootDefault(std::string(progId) + "\\CLSID", &text))
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text.c_str(), clsid);
}

void CoFreeUnusedLibraries()
{
    std::lock_guard lock(g_librariesMutex);
    for (auto it = g_libraries.begin(); it != g_libraries.end();) {
        Library& lib = it->second;
        if (lib.canUnloadNow && lib.canUnloadNow() == S_OK) {
            ::dlclose(lib.handle);
            // erase returns the next iterator, so the loop keeps walking after an unload.
            it = g_libraries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace win32
