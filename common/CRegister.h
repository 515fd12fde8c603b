#pragma once

#include "platform/registry/WinReg.h"

#include <QString>
#include <QStringList>

// Settings and keys in the registry, for all three programs. Holds nothing:
// each call opens the key it needs and closes it again. Failures come back as
// false, the caller's default or an empty list, never as an exception.
//
// A value name of "*" (or an empty one, except in REGDeleteSetting) is the
// key's default value. REGGetSetting, REGSaveSetting, REGSaveDWordSetting and
// the value form of REGDeleteSetting drop one leading and one trailing
// backslash of the path; REGCreateKey, GetAllKeys and the key form of
// REGDeleteSetting take the path as it is.
class CRegister
{
public:
    // Deletes the value sKey of sSection, or with an empty sKey the key sSection itself
    // (only when it has no sub-keys).
    bool REGDeleteSetting(win32::HKEY regHKEY, const QString& sSection, const QString& sKey) const;
    QString REGGetSetting(win32::HKEY regHKEY, const QString& sSection, const QString& sKey,
                          const QString& sDefault) const;
    // True when the key exists afterwards.
    bool REGCreateKey(win32::HKEY regHKEY, const QString& sKey) const;
    bool REGSaveSetting(win32::HKEY regHKEY, const QString& sSection, const QString& sKey,
                        const QString& sValue) const;
    bool REGSaveDWordSetting(win32::HKEY regHKEY, const QString& sSection,
                             const QString& sValueKey, qint32 sValue) const;
    // Names of the sub-keys of strPath, in the registry's order.
    QStringList GetAllKeys(win32::HKEY HKEY, const QString& strPath) const;

private:
    static QString FixKeyPath(const QString& path);
};
