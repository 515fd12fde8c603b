/*
 * Gives each message name a number from 0xC000 to 0xFFFF that the user's processes share. number()
 * checks the in-process map under g_mutex first. On a miss, shared() reads the "messages" file
 * under an exclusive flock, learns every valid entry into the map, and appends the name at one
 * above the highest number if it is absent. Without a folder, or when the file's range is full, a
 * per-process counter supplies the number.
 */
#include "platform/win/MessageNames.h"

#include "platform/win/RemoteWindows.h"
#include "platform/win/WindowStore.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>

namespace win {

namespace MessageNames {

namespace {

constexpr win32::UINT First = 0xC000;
constexpr win32::UINT Last = 0xFFFF;

std::mutex g_mutex;
std::map<std::string, win32::UINT, CaseInsensitiveLess> g_known;
win32::UINT g_nextLocal = First;

// Looks the name up in the shared file, adding it when missing; 0 on failure.
win32::UINT shared(const std::string& name)
{
    const QString folder = RemoteWindows::instance().folder();
    if (folder.isEmpty())
        return 0;
    const QByteArray path = (folder + QStringLiteral("/messages")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    QFile file;
    win32::UINT found = 0;
    // Starting one below First makes an empty file hand out First, 0xC000, as the first number.
    win32::UINT highest = First - 1;
    if (file.open(fd, QIODevice::ReadWrite, QFileDevice::DontCloseHandle)) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            bool ok = false;
            const win32::UINT n = line.left(space).toUInt(&ok);
            if (!ok || n < First || n > Last)
                continue;
            const std::string entry = line.mid(space + 1).toStdString();
            // emplace keeps the first number seen for a name, so a later duplicate line never
            // replaces it.
            g_known.emplace(entry, n);
            highest = std::max(highest, n);
            // Neither name orders before the other, so they are equal ignoring case: "Foo" matches
            // "foo".
            if (!CaseInsensitiveLess()(entry, name) && !CaseInsensitiveLess()(name, entry))
                found = n;
        }
        // When highest is already 0xFFFF nothing is appended and 0 is returned.
        if (!found && highest < Last) {
            found = highest + 1;
            file.seek(file.size());
            file.write(QByteArray::number(found) + ' ' + QByteArray::fromStdString(name) + '\n');
            file.flush();
        }
        file.close();
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return found;
}

} // namespace

win32::UINT number(const char* name)
{
    std::string text(name);
    // A line holds one name: a line break cannot be part of it.
    if (text.find('\n') != std::string::npos)
        return 0;
    std::lock_guard lock(g_mutex);
    auto it = g_known.find(text);
    if (it != g_known.end())
        return it->second;
    win32::UINT n = shared(text);
    if (n == 0) {
        if (g_nextLocal > Last)
            return 0;
        // Used only when shared() gives 0; once past Last, names get 0.
        n = g_nextLocal++;
    }
    g_known[text] = n;
    return n;
}

} // namespace MessageNames

} // namespace win
