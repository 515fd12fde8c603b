/*
 * Reads a file's fixed version record through the version API and formats its four 16-bit parts as
 * "a.b.c.d". A failure at any step, or a zero high version word, gives an empty string.
 */
#include "traycontrol/mFileVersion.h"

#include <QByteArray>

#include <cstring>

namespace mFileVersion {

win32::DWORD HiWord(win32::DWORD value)
{
    return (value >> 16) & 0xFFFF;
}

win32::DWORD LoWord(win32::DWORD value)
{
    return value & 0xFFFF;
}

QString GetFileVersion(const QString& fileName)
{
    const QByteArray name = fileName.toLocal8Bit();
    win32::DWORD handle = 0;
    const win32::DWORD size = win32::GetFileVersionInfoSizeA(name.constData(), &handle);
    if (size == 0 || win32::LONG(size) < 0)
        return QString();
    QByteArray data(qsizetype(size), '\0');
    if (!win32::GetFileVersionInfoA(name.constData(), handle, size, data.data()))
        return QString();
    void* block = nullptr;
    win32::UINT length = 0;
    if (win32::VerQueryValueA(data.constData(), "\\", &block, &length) != 1 || !block)
        return QString();
    win32::VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, block, sizeof fixed);
    const win32::DWORD ms = fixed.dwFileVersionMS;
    const win32::DWORD ls = fixed.dwFileVersionLS;
    if (ms == 0)
        return QString();
    // For MS 0x00060000 and LS 0x0B3C0000 this gives "6.0.2876.0".
    return QStringLiteral("%1.%2.%3.%4").arg(HiWord(ms)).arg(LoWord(ms)).arg(HiWord(ls)).arg(LoWord(ls));
}

} // namespace mFileVersion
