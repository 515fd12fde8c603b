/*
 * Writes and removes the HKEY_CLASSES_ROOT keys that let a plug-in's classes and type libraries be
 * found. setText creates a key and sets one string value, and deleteTree removes a key after its
 * subkeys. registerClass, registerTypeLib and their removers build key paths from guidText and
 * call those two helpers. modulePath supplies the library path that these writes record. A failure
 * reaches the caller only as SELFREG_E_CLASS or SELFREG_E_TYPELIB, never as the registry's own
 * code.
 */
#include "platform/com/ComRegistration.h"

#include "platform/registry/WinReg.h"

#include <QByteArray>

#include <dlfcn.h>

#include <string>

namespace com {

using namespace win32;

namespace {

// Creates the key, or opens it when it already exists, and sets one REG_SZ value; an empty name
// sets the key's default value. The size passed counts the terminating NUL that
// QByteArray::constData supplies.
bool setText(const std::string& path, const char* name, const QByteArray& value)
{
    HKEY key = 0;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(key, name, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.constData()),
                                   DWORD(value.size() + 1));
    // The key is closed whether or not the write succeeded; only the write's result decides the
    // answer.
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Deletes a key of HKEY_CLASSES_ROOT with everything below it; a missing key
// is no failure.
bool deleteTree(const std::string& path)
{
    HKEY key = 0;
    LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    // Subkey names are collected before any is deleted, because deleting while enumerating by
    // index would shift the indices and skip names.
    std::vector<std::string> children;
    char name[MAX_KEY_NAME + 1];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        children.emplace_back(name);
    RegCloseKey(key);
    bool ok = true;
    for (const std::string& child : children)
        ok = deleteTree(path + "\\" + child) && ok;
    // The children are gone by now, so this removes a leaf; a key that vanished in the meantime
    // counts as done.
    rc = RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
    return ok && (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND);
}

std::string clsidKey(const GUID& clsid) { return "CLSID\\" + guidText(clsid).toStdString(); }

} // namespace

QString guidText(const GUID& guid)
{
    // Holds the 38 characters of the braced form plus the terminating NUL.
    char text[39];
    StringFromGUID2(guid, text, sizeof text);
    return QString::fromLatin1(text);
}

HRESULT registerClass(const ClassRegistration& reg, const QString& libraryPath)
{
    const std::string key = clsidKey(reg.clsid);
    const QByteArray clsid = guidText(reg.clsid).toLatin1();
    const QByteArray description(reg.description ? reg.description : "");
    // The && chain stops at the first failed write, and keys already written remain. A null
    // description becomes an empty default value, and a null threadingModel falls back to
    // Apartment.
    bool ok = setText(key, "", description)
        && setText(key + "\\InprocServer32", "", libraryPath.toLocal8Bit())
        && setText(key + "\\InprocServer32", "ThreadingModel",
                   QByteArray(reg.threadingModel ? reg.threadingModel : "Apartment"));
    // The TypeLib key is written only when typeLib points at a GUID.
    if (ok && reg.typeLib)
        ok = setText(key + "\\TypeLib", "", guidText(*reg.typeLib).toLatin1());
    // An empty progId counts as none. Otherwise the ProgID is written under the class and also as
    // its own top-level key, which points back to the CLSID.
    if (ok && reg.progId && *reg.progId) {
        ok = setText(key + "\\ProgID", "", QByteArray(reg.progId))
            && setText(reg.progId, "", description)
            && setText(std::string(reg.progId) + "\\CLSID", "", clsid);
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT unregisterClass(const ClassRegistration& reg)
{
    // Both trees are tried; deleteTree runs before && ok, so a failure on the class key still lets
    // the ProgID key go.
    bool ok = deleteTree(clsidKey(reg.clsid));
    if (reg.progId && *reg.progId)
        ok = deleteTree(reg.progId) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

namespace {

// For example, major 1 and minor 0 give TypeLib\{...}\1.0.
std::string typeLibKey(const GUID& libId, int major, int minor)
{
    return "TypeLib\\" + guidText(libId).toStdString() + "\\" + std::to_string(major) + "."
        + std::to_string(minor);
}

} // namespace

HRESULT registerTypeLib(const GUID& libId, int major, int minor, const char* name,
                        const QString& libraryPath)
{
    const std::string key = typeLibKey(libId, major, minor);
    // The version key's default holds the name, empty when name is null; its 0\linux64 subkey
    // records where the library lives.
    const bool ok = setText(key, "", QByteArray(name ? name : ""))
        && setText(key + "\\0\\linux64", "", libraryPath.toLocal8Bit());
    return ok ? S_OK : SELFREG_E_TYPELIB;
}

HRESULT unregisterTypeLib(const GUID& libId, int major, int minor)
{
    bool ok = deleteTree(typeLibKey(libId, major, minor));
    // The library's key goes too once no version is left under it.
    const std::string libKey = "TypeLib\\" + guidText(libId).toStdString();
    HKEY key = 0;
    // When the library key cannot be opened, for instance because it is already gone, nothing more
    // is done.
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char child[MAX_KEY_NAME + 1];
        // Index 0 answering ERROR_NO_MORE_ITEMS means no subkey is left; any other remaining
        // version keeps the library key.
        const bool empty = RegEnumKeyA(key, 0, child, sizeof child) == ERROR_NO_MORE_ITEMS;
        RegCloseKey(key);
        if (empty)
            ok = RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str()) == ERROR_SUCCESS && ok;
    }
    return ok ? S_OK : SELFREG_E_TYPELIB;
}

QString modulePath(const void* addressInModule)
{
    // dladdr finds the loaded object that contains the address; a zero result or a missing file
    // name gives an empty string.
    Dl_info info{};
    if (!::dladdr(addressInModule, &info) || !info.dli_fname)
        return QString();
    char resolved[PATH_MAX];
    // realpath turns a relative or symlinked name into a full path; when it fails, the name dladdr
    // gave is returned unchanged.
    if (::realpath(info.dli_fname, resolved))
        return QString::fromLocal8Bit(resolved);
    return QString::fromLocal8Bit(info.dli_fname);
}

} // namespace com
