/*
 * Hands out window handles from blocks of BlockSize numbers under a mutex; allocate claims a new
 * block when the current one is used up. A block is claimed from the shared folder under an flock
 * on handles.lock. The claim makes a symlink blocks/<n> whose target is this process id, and the
 * search starts at the number stored in next-block. Without the shared folder it falls back to a
 * private counter that wraps around. ownerOf reads the same links, and releaseBlocks removes this
 * process's own links.
 */
#include "platform/win/HandleSpace.h"

#include "platform/win/RemoteWindows.h"

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace win {

using win32::DWORD;
using win32::HWND;

namespace {

QByteArray blockLink(const QString& folder, HWND block)
{
    return (folder + QStringLiteral("/blocks/") + QString::number(block)).toLocal8Bit();
}

// The process id a block link names, 0 when there is none.
DWORD linkOwner(const QByteArray& link)
{
    char target[32];
    // readlink does not add a NUL, so one byte is kept free for it.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    char* end = nullptr;
    const unsigned long pid = std::strtoul(target, &end, 10);
    // A target that is not wholly decimal counts as no owner.
    return end && *end == '\0' ? DWORD(pid) : 0;
}

} // namespace

HandleSpace& HandleSpace::instance()
{
    // Never destroyed, like RemoteWindows: whichever of the two a process
    // reaches first, the listener's shutdown at exit still finds it whole.
    static HandleSpace* space = new HandleSpace;
    return *space;
}

HWND HandleSpace::allocate()
{
    std::lock_guard lock(m_mutex);
    // On the first call m_next and m_end are both 0, so a block is claimed before the first
    // handle.
    if (m_next == m_end)
        claimBlock();
    return m_next++;
}

void HandleSpace::claimBlock()
{
    if (claimShared())
        return;
    // No shared space: this process's own numbering.
    m_next = m_localBlock * BlockSize;
    m_end = m_next + BlockSize;
    m_localBlock = m_localBlock >= LastBlock ? FirstBlock : m_localBlock + 1;
}

bool HandleSpace::claimShared()
{
    RemoteWindows& remote = RemoteWindows::instance();
    // Listening comes first: from the moment our link exists, others check it by our socket.
    if (!remote.start())
        return false;
    const QString folder = remote.folder();
    const QByteArray lockPath = (folder + QStringLiteral("/handles.lock")).toLocal8Bit();
    const QByteArray nextPath = (folder + QStringLiteral("/next-block")).toLocal8Bit();
    const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return false;
    // flock is retried when a signal interrupts it.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }

    HWND block = FirstBlock;
    if (FILE* f = std::fopen(nextPath.constData(), "re")) {
        long value = 0;
        // A missing, unreadable or out-of-range value starts the search at FirstBlock.
        if (std::fscanf(f, "%ld", &value) == 1 && value >= FirstBlock && value <= LastBlock)
            block = HWND(value);
        std::fclose(f);
    }
    const DWORD self = DWORD(::getpid());
    const QByteArray selfText = QByteArray::number(self);
    bool claimed = false;
    // Tries each block number at most once; when all are taken the claim fails and claimBlock uses
    // local numbering.
    for (HWND tries = 0; tries <= LastBlock - FirstBlock && !claimed; ++tries) {
        if (block > LastBlock)
            block = FirstBlock;
        const QByteArray link = blockLink(folder, block);
        const DWORD owner = linkOwner(link);
        // A link naming this process but missing from m_blocks counts as free; another process's
        // block is taken only while that process is listening.
        const bool taken = owner != 0
            && (owner == self ? m_blocks.count(block) > 0 : remote.listening(owner));
        if (!taken) {
            ::unlink(link.constData()); // left by a process that is gone
            if (owner != 0 && owner != self)
                ::unlink(remote.socketPath(owner).constData());
            claimed = ::symlink(selfText.constData(), link.constData()) == 0;
        }
        if (!claimed)
            ++block;
    }
    if (claimed) {
        if (FILE* f = std::fopen(nextPath.constData(), "we")) {
            // The next search starts after this block, wrapping to FirstBlock after LastBlock.
            std::fprintf(f, "%ld\n", long(block >= LastBlock ? FirstBlock : block + 1));
            std::fclose(f);
        }
        m_blocks.insert(block);
        m_next = block * BlockSize;
        m_end = m_next + BlockSize;
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return claimed;
}

DWORD HandleSpace::ownerOf(HWND hwnd)
{
    // Handles below FirstBlock * BlockSize (65536) belong to no block; for example, handle 70000
    // lies in block 17.
    if (hwnd < HWND(FirstBlock * BlockSize))
        return 0;
    const QString folder = RemoteWindows::instance().folder();
    if (folder.isEmpty())
        return 0;
    return linkOwner(blockLink(folder, hwnd / BlockSize));
}

void HandleSpace::releaseBlocks()
{
    std::lock_guard lock(m_mutex);
    const QString folder = RemoteWindows::instance().folder();
    const DWORD self = DWORD(::getpid());
    for (HWND block : m_blocks) {
        const QByteArray link = blockLink(folder, block);
        // Only links that still name this process are removed.
        if (linkOwner(link) == self)
            ::unlink(link.constData());
    }
    m_blocks.clear();
}

} // namespace win
