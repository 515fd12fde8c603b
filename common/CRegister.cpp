/*
 * Wraps the registry calls behind CRegister: each method opens or creates the key it needs under
 * the given root, does one read, write or delete, and closes that key before returning. Every
 * value write goes through saveValue, which creates the key path when needed; reads and value
 * deletes open an existing key. Paths and texts travel in the local 8-bit encoding, and valueName
 * turns "*" into the default value's empty name wherever a value is named.
 */
#include "common/CRegister.h"

#include <cstring>

using namespace win32;

namespace {

// "*" names the default value, whose own name is empty.
QByteArray valueName(const QString& name)
{
    return name == QLatin1String("*") ? QByteArray() : name.toLocal8Bit();
}

bool saveValue(HKEY root, const QString& path, const QString& name, DWORD type,
               const QByteArray& data)
{
    HKEY key = 0;
    // RegCreateKeyExA opens the key when it exists and otherwise creates every missing key along
    // the path, so a save needs no earlier REGCreateKey.
    if (RegCreateKeyExA(root, path.toLocal8Bit().constData(), 0, "", REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(key, valueName(name).constData(), 0, type,
                                   reinterpret_cast<const BYTE*>(data.constData()),
                                   DWORD(data.size()));
    // The key is closed whether or not the write succeeded; only the write's result decides the
    // return value.
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace

// Strips at most one backslash at each end: `\Software\App\` becomes `Software\App`, while `\\A`
// keeps one leading backslash.
QString CRegister::FixKeyPath(const QString& path)
{
    QString fixed = path;
    if (fixed.startsWith(QLatin1Char('\\')))
        fixed.remove(0, 1);
    if (fixed.endsWith(QLatin1Char('\\')))
        fixed.chop(1);
    return fixed;
}

bool CRegister::REGDeleteSetting(HKEY regHKEY, const QString& sSection, const QString& sKey) const
{
    HKEY key = 0;
    LONG rc;
    if (!sKey.isEmpty()) {
        if (RegOpenKeyExA(regHKEY, FixKeyPath(sSection).toLocal8Bit().constData(), 0,
                          KEY_ALL_ACCESS, &key)
            != ERROR_SUCCESS)
            return false;
        rc = RegDeleteValueA(key, valueName(sKey).constData());
    } else {
        // With an empty sKey the deletion is relative to regHKEY itself: opening an empty sub-path
        // gives a handle to regHKEY, and sSection is passed without FixKeyPath.
        if (RegOpenKeyExA(regHKEY, "", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return false;
        rc = RegDeleteKeyA(key, sSection.toLocal8Bit().constData());
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

QString CRegister::REGGetSetting(HKEY regHKEY, const QString& sSection, const QString& sKey,
                                 const QString& sDefault) const
{
    const QByteArray path = FixKeyPath(sSection).toLocal8Bit();
    HKEY key = 0;
    // Full access is tried first; a key the caller may only read is then opened read-only, so the
    // setting can still be returned.
    LONG rc = RegOpenKeyExA(regHKEY, path.constData(), 0, KEY_ALL_ACCESS, &key);
    if (rc == ERROR_ACCESS_DENIED)
        rc = RegOpenKeyExA(regHKEY, path.constData(), 0, KEY_READ, &key);
    // A missing or unopenable key returns sDefault.
    if (rc != ERROR_SUCCESS)
        return sDefault;

    const QByteArray name = valueName(sKey);
    QString result = sDefault;
    // Another program may rewrite the value between asking its size and reading
    // it; a value that grew meanwhile is asked for again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The first query passes no buffer and only reports the size in bytes; a missing value, or
        // one of size 0, leaves sDefault.
        DWORD size = 0;
        if (RegQueryValueExA(key, name.constData(), nullptr, nullptr, nullptr, &size)
                != ERROR_SUCCESS
            || size == 0)
            break;
        QByteArray buffer(qsizetype(size), ' ');
        rc = RegQueryValueExA(key, name.constData(), nullptr, nullptr,
                              reinterpret_cast<BYTE*>(buffer.data()), &size);
        // The value grew after its size was asked, so the loop asks for the size again; after 8
        // such tries sDefault stands.
        if (rc == ERROR_MORE_DATA)
            continue;
        // The stored text without its terminating NUL; the type is not looked at.
        if (rc == ERROR_SUCCESS && size > 0)
            result = QString::fromLocal8Bit(buffer.constData(), qsizetype(size) - 1);
        // Any other outcome ends the loop; an error other than ERROR_MORE_DATA leaves sDefault. On
        // success a size of 4 for "abc" and its NUL gives 3 characters.
        break;
    }
    RegCloseKey(key);
    return result;
}

bool CRegister::REGCreateKey(HKEY regHKEY, const QString& sKey) const
{
    HKEY key = 0;
    DWORD disposition = 0;
    // An existing key counts as success as well as a newly created one; disposition is filled in
    // but only rc decides the result.
    const LONG rc = RegCreateKeyExA(regHKEY, sKey.toLocal8Bit().constData(), 0, "",
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                    &disposition);
    // Only a key that was opened has a handle to close.
    if (rc == ERROR_SUCCESS)
        RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool CRegister::REGSaveSetting(HKEY regHKEY, const QString& sSection, const QString& sKey,
                               const QString& sValue) const
{
    // All the text's bytes, without a terminator: it reads back as exactly this text.
    return saveValue(regHKEY, FixKeyPath(sSection), sKey, REG_SZ, sValue.toLocal8Bit());
}

bool CRegister::REGSaveDWordSetting(HKEY regHKEY, const QString& sSection,
                                    const QString& sValueKey, qint32 sValue) const
{
    // The value is stored as its unsigned bit pattern, so -1 is written as 0xFFFFFFFF.
    return saveValue(regHKEY, FixKeyPath(sSection), sValueKey, REG_DWORD, win32::DwordBytes(quint32(sValue)));
}

QStringList CRegister::GetAllKeys(win32::HKEY HKEY, const QString& strPath) const
{
    win32::HKEY key = 0;
    RegOpenKeyA(HKEY, strPath.toLocal8Bit().constData(), &key);
    QStringList names;
    char buffer[255];
    // Names are fetched by index from 0 until RegEnumKeyA stops succeeding; each is cut at its
    // first NUL within the 255-byte buffer.
    for (DWORD index = 0; RegEnumKeyA(key, index, buffer, sizeof buffer) == ERROR_SUCCESS; ++index)
        names << QString::fromLocal8Bit(buffer, qsizetype(strnlen(buffer, sizeof buffer)));
    // An empty path hands back the caller's own key, which stays open.
    if (key != 0 && key != HKEY)
        RegCloseKey(key);
    return names;
}
