#include "platform/shell/PublishedText.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::PublishedText {
namespace {

// Fresh names to try before giving up: each is taken only by a planted file.
constexpr int kNameTries = 16;

bool writeAll(int fd, const QByteArray& text)
{
    const char* p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

Stamp stampOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, st.st_mode, st.st_size, qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
}

} // namespace

bool Write(int folderFd, const QByteArray& name, const QByteArray& text, Stamp* written)
{
    if (folderFd < 0 || name.isEmpty() || name.contains('/'))
        return false;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QByteArray temp =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        const int fd = ::openat(folderFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (!writeAll(fd, text) || ::renameat(folderFd, temp.constData(), folderFd, name.constData()) != 0) {
            // Only while the fresh name still holds this file: never what
            // someone else put under it.
            struct stat own{};
            struct stat there{};
            if (::fstat(fd, &own) == 0 && ::fstatat(folderFd, temp.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
                && own.st_dev == there.st_dev && own.st_ino == there.st_ino)
                ::unlinkat(folderFd, temp.constData(), 0);
            ::close(fd);
            return false;
        }
        // Stamped once in place: the rename itself counts as a change. The
        // name must hold this very file then: something renamed over the
        // fresh name before it went in (a link to another file) is not what
        // was written, and a new file goes in instead. The descriptor stays
        // open until that check, so the file's inode can not be another's.
        struct stat st{};
        struct stat named{};
        const bool stamped = ::fstat(fd, &st) == 0;
        const bool inPlace = stamped && ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == st.st_dev && named.st_ino == st.st_ino;
        ::close(fd);
        if (!inPlace)
            continue;
        if (written)
            *written = stampOf(st);
        return true;
    }
    return false;
}

bool Holds(int folderFd, const QByteArray& name, const Stamp& written)
{
    struct stat st{};
    if (folderFd < 0 || ::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const Stamp now = stampOf(st);
    return now.device == written.device && now.inode == written.inode && now.mode == written.mode
        && now.size == written.size && now.changedSeconds == written.changedSeconds
        && now.changedNanoseconds == written.changedNanoseconds;
}

QByteArray Read(int folderFd, const QByteArray& name, qsizetype maxSize)
{
    if (folderFd < 0 || name.isEmpty() || name.contains('/'))
        return {};
    const int fd =
        ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxSize) {
        // One byte more than allowed tells a file that grew meanwhile.
        text.resize(maxSize + 1);
        qsizetype got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, text.data() + got, std::size_t(text.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                got = 0; // what was read is no whole text
            if (n <= 0)
                break;
            got += n;
            if (got == text.size())
                break;
        }
        text.resize(got > maxSize ? 0 : got);
    }
    ::close(fd);
    return text;
}

void Withdraw(int folderFd, const QByteArray& name, const Stamp& written)
{
    if (Holds(folderFd, name, written))
        ::unlinkat(folderFd, name.constData(), 0);
}

} // namespace shell::PublishedText
