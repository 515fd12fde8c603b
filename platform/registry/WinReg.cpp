/*
 * Implements the win32 registry calls on top of Store through a process-wide table that maps small
 * handle numbers to a store key id, the rights granted at open and the store generation at that
 * time. Each call resolves its handle (roots map straight to fixed ids), checks the right it
 * needs, splits any sub-key path and passes the work to Store. A handle is added only after the
 * store call succeeds. A handle from an earlier generation answers ERROR_INVALID_HANDLE but stays
 * in the table until RegCloseKey removes it. g_mutex guards the table and the handle counter.
 */
#include "platform/registry/WinReg.h"

#include "platform/registry/RegistryStore.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

using registry::Store;

namespace win32 {

namespace {

// What a handle stands for: the store row, the rights checked by resolveFor, and the generation
// that must match the store's current one.
struct OpenKey
{
    Store::KeyId id = 0;
    REGSAM granted = 0;
    std::uint64_t generation = 0;
};

// Any of these in a request makes grant refuse it on a read-only store.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

std::mutex g_mutex;
std::unordered_map<HKEY, OpenKey> g_keys;
// Counts upward; addKey skips 0, root values and handles still in the table, so a wrapped counter
// cannot reuse a live one.
HKEY g_nextHandle = 1;

// Roots and MAXIMUM_ALLOWED requests get KEY_READ on a read-only store, which lacks KEY_SET_VALUE
// and KEY_CREATE_SUB_KEY, so later write checks fail with ERROR_ACCESS_DENIED.
REGSAM fullAccess() { return Store::instance().readOnly() ? KEY_READ : KEY_ALL_ACCESS; }

LONG resolve(HKEY hKey, OpenKey* key)
{
    // A root needs no table entry and is valid in every generation.
    if (const Store::KeyId root = Store::rootId(hKey)) {
        key->id = root;
        key->granted = fullAccess();
        return ERROR_SUCCESS;
    }
    // Read before taking g_mutex. After one database switch, a handle stored with generation 1
    // meets generation 2 and is refused.
    const std::uint64_t generation = Store::instance().generation();
    std::lock_guard lock(g_mutex);
    const auto it = g_keys.find(hKey);
    if (it == g_keys.end() || it->second.generation != generation)
        return ERROR_INVALID_HANDLE;
    *key = it->second;
    return ERROR_SUCCESS;
}

// An open key that carries the right a call needs.
LONG resolveFor(HKEY hKey, REGSAM right, OpenKey* key)
{
    const LONG rc = resolve(hKey, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // For example, KEY_READ (0x20019) & KEY_SET_VALUE (0x0002) is 0, so a value write through a
    // read-only handle is denied.
    return (key->granted & right) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// A read-only registry refuses any write right up front, as Windows does
// for a key the caller may only read.
LONG grant(REGSAM samDesired, REGSAM* granted)
{
    // MAXIMUM_ALLOWED never fails; it gets whatever fullAccess allows.
    if (samDesired & MAXIMUM_ALLOWED) {
        *granted = fullAccess();
        return ERROR_SUCCESS;
    }
    // A single write right refuses the whole request, even when read rights are asked for too.
    // Otherwise exactly the requested rights are recorded, without comparison to the base key's
    // rights.
    if ((samDesired & kWriteRights) && Store::instance().readOnly())
        return ERROR_ACCESS_DENIED;
    *granted = samDesired;
    return ERROR_SUCCESS;
}

HKEY addKey(Store::KeyId id, REGSAM granted)
{
    const std::uint64_t generation = Store::instance().generation();
    std::lock_guard lock(g_mutex);
    // Never a root's value, never 0.
    while (g_nextHandle == 0 || Store::rootId(g_nextHandle) || g_keys.count(g_nextHandle))
        ++g_nextHandle;
    const HKEY h = g_nextHandle++;
    g_keys[h] = OpenKey{id, granted, generation};
    return h;
}

// "Software\\Haulwise" gives two names. A null or empty path gives no names, meaning the base key
// itself. A doubled, leading or trailing backslash yields an empty name and ERROR_BAD_PATHNAME.
LONG splitPath(const char* subKey, QByteArrayList* names)
{
    names->clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    *names = QByteArray(subKey).split('\\');
    for (const QByteArray& name : *names) {
        if (name.isEmpty())
            return ERROR_BAD_PATHNAME;
        if (std::size_t(name.size()) > MAX_KEY_NAME)
            return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// A null name becomes an empty name, the same as "".
QByteArray valueName(const char* name) { return name ? QByteArray(name) : QByteArray(); }

} // namespace

// The key is looked up before the rights are granted, so a missing key answers the store's error
// even when the rights would be refused. *phkResult stays 0 on every failure.
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    OpenKey base;
    QByteArrayList names;
    Store::KeyId id = 0;
    REGSAM granted = 0;
    LONG rc = resolve(hKey, &base);
    if (rc == ERROR_SUCCESS)
        rc = splitPath(lpSubKey, &names);
    if (rc == ERROR_SUCCESS)
        rc = Store::instance().openKey(base.id, names, &id);
    if (rc == ERROR_SUCCESS)
        rc = grant(samDesired, &granted);
    if (rc == ERROR_SUCCESS)
        *phkResult = addKey(id, granted);
    return rc;
}

LONG RegOpenKeyA(HKEY hKey, const char* lpSubKey, HKEY* phkResult)
{
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    // No new table entry is made: the caller gets hKey back, so closing that result closes hKey
    // too.
    if (!lpSubKey || !*lpSubKey) {
        OpenKey key;
        const LONG rc = resolve(hKey, &key);
        *phkResult = rc == ERROR_SUCCESS ? hKey : 0;
        return rc;
    }
    return RegOpenKeyExA(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD, const char*, DWORD, REGSAM samDesired,
                     const SECURITY_ATTRIBUTES*, HKEY* phkResult, DWORD* lpdwDisposition)
{
    // A null path is refused but "" is accepted, creating nothing and opening the base key itself.
    if (!phkResult || !lpSubKey)
        return ERROR_INVALID_PARAMETER;
    *phkResult = 0;
    OpenKey base;
    QByteArrayList names;
    REGSAM granted = 0;
    Store::KeyId id = 0;
    bool created = false;
    LONG rc = resolve(hKey, &base);
    if (rc == ERROR_SUCCESS)
        rc = splitPath(lpSubKey, &names);
    // Rights are granted before createKey, so a refused write request on a read-only store creates
    // nothing.
    if (rc == ERROR_SUCCESS)
        rc = grant(samDesired, &granted);
    if (rc == ERROR_SUCCESS)
        rc = Store::instance().createKey(base.id, names, (base.granted & KEY_CREATE_SUB_KEY) != 0,
                                         &id, &created);
    if (rc != ERROR_SUCCESS)
        return rc;
    *phkResult = addKey(id, granted);
    if (lpdwDisposition)
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCreateKeyA(HKEY hKey, const char* lpSubKey, HKEY* phkResult)
{
    // An empty path opens the base key rather than creating anything.
    if (!lpSubKey || !*lpSubKey)
        return RegOpenKeyA(hKey, lpSubKey, phkResult);
    return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                           nullptr, phkResult, nullptr);
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData)
{
    // lpData without a size is refused; lpcbData without lpData is a size query.
    if (lpData && !lpcbData)
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    LONG rc = resolveFor(hKey, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = REG_NONE;
    QByteArray data;
    rc = Store::instance().queryValue(key.id, valueName(lpValueName), &type, &data);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (lpType)
        *lpType = type;
    if (!lpcbData)
        return ERROR_SUCCESS;
    const auto size = DWORD(data.size());
    if (lpData) {
        // With 10 bytes stored and *lpcbData 8, *lpcbData becomes 10 and nothing is copied;
        // *lpType has already been set.
        if (*lpcbData < size) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpData, data.constData(), size);
    }
    *lpcbData = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData)
{
    if (!lpData && cbData)
        return ERROR_INVALID_PARAMETER;
    const QByteArray name = valueName(lpValueName);
    // Checked before the handle is resolved, so an overlong name is refused even on a stale
    // handle.
    if (std::size_t(name.size()) > MAX_VALUE_NAME)
        return ERROR_INVALID_PARAMETER;
    OpenKey key;
    const LONG rc = resolveFor(hKey, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    QByteArray data(reinterpret_cast<const char*>(lpData), qsizetype(cbData));
    // "abc\0" with cbData 4 is stored as the three bytes "abc"; other types are stored unchanged.
    if (dwType == REG_SZ) {
        // A text ends at its terminator, whether the caller counted it or not.
        const qsizetype nul = data.indexOf('\0');
        if (nul >= 0)
            data.truncate(nul);
    } else if (dwType == REG_DWORD && cbData != 4) {
        return ERROR_INVALID_PARAMETER;
    }
    return Store::instance().setValue(key.id, name, dwType, data);
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName)
{
    OpenKey key;
    // Deleting a value needs the same right as setting one.
    const LONG rc = resolveFor(hKey, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    return Store::instance().deleteValue(key.id, valueName(lpValueName));
}

LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey)
{
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    OpenKey base;
    QByteArrayList names;
    // Only the handle's validity and the path's form are checked here; every other refusal comes
    // from Store::deleteKey.
    LONG rc = resolve(hKey, &base);
    if (rc == ERROR_SUCCESS)
        rc = splitPath(lpSubKey, &names);
    if (rc == ERROR_SUCCESS)
        rc = Store::instance().deleteKey(base.id, names);
    return rc;
}

namespace {

// Shared by both enumeration calls. The answer for an index past the last sub-key comes from
// Store::enumKey.
LONG enumName(HKEY hKey, DWORD dwIndex, QByteArray* name)
{
    OpenKey key;
    const LONG rc = resolveFor(hKey, KEY_ENUMERATE_SUB_KEYS, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    return Store::instance().enumKey(key.id, dwIndex, name);
}

} // namespace

LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName)
{
    if (!lpName)
        return ERROR_INVALID_PARAMETER;
    QByteArray name;
    const LONG rc = enumName(hKey, dwIndex, &name);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size counts the terminator: "Abc" needs cchName of at least 4. The buffer is left
    // untouched otherwise.
    if (std::size_t(name.size()) + 1 > cchName)
        return ERROR_MORE_DATA;
    std::memcpy(lpName, name.constData(), std::size_t(name.size()) + 1);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime)
{
    if (!lpName || !lpcchName)
        return ERROR_INVALID_PARAMETER;
    QByteArray name;
    const LONG rc = enumName(hKey, dwIndex, &name);
    if (rc != ERROR_SUCCESS)
        return rc;
    // On success *lpcchName becomes the length without the terminator; on ERROR_MORE_DATA it is
    // left unchanged.
    if (std::size_t(name.size()) + 1 > *lpcchName)
        return ERROR_MORE_DATA;
    std::memcpy(lpName, name.constData(), std::size_t(name.size()) + 1);
    *lpcchName = DWORD(name.size());
    // Keys carry no class and no write time here.
    if (lpClass && lpcchClass && *lpcchClass > 0)
        lpClass[0] = '\0';
    if (lpcchClass)
        *lpcchClass = 0;
    if (lpftLastWriteTime)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    // Roots are never in the table, so closing one always succeeds.
    if (Store::rootId(hKey))
        return ERROR_SUCCESS;
    std::lock_guard lock(g_mutex);
    // The generation is not compared, so a stale handle is still removed and answers success.
    return g_keys.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

QByteArray DwordBytes(DWORD value)
{
    // 0x12345678 becomes the bytes 78 56 34 12.
    const char le[4] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff),
                        char((value >> 24) & 0xff)};
    return QByteArray(le, 4);
}

DWORD DwordFromBytes(const QByteArray& bytes)
{
    DWORD v = 0;
    // Only the first four bytes count; { 0x01 } reads as 1.
    for (int i = 0; i < 4 && i < bytes.size(); ++i)
        v |= DWORD(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return v;
}

} // namespace win32

namespace registry {

// Entries left over from an earlier generation stay in the table until closed but are not counted.
std::size_t openKeyCount()
{
    const std::uint64_t generation = Store::instance().generation();
    std::lock_guard lock(win32::g_mutex);
    std::size_t n = 0;
    for (const auto& [handle, key] : win32::g_keys)
        n += key.generation == generation ? 1 : 0;
    return n;
}

} // namespace registry
