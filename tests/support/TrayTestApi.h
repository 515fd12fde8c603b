#pragma once

#include "platform/shell/NotifyIcon.h"
#include "platform/shell/ShellProcess.h"
#include "platform/shell/SystemInfo.h"
#include "platform/shell/Taskbar.h"

#include <QString>

#include <optional>
#include <vector>

// What a test does to the notification area as the user or the desktop would:
// click icons and balloons, restart the taskbar, see what is shown, and count
// what other programs left in the shell's process.
namespace shell::TrayTest {

// The icon of owner and id as the taskbar holds it now.
inline std::optional<NotifyIconState> icon(win32::HWND owner, win32::UINT id)
{
    for (const NotifyIconState& s : NotifyIcons())
        if (s.owner == owner && s.id == id)
            return s;
    return std::nullopt;
}

inline int iconCount()
{
    return int(NotifyIcons().size());
}

// A mouse message (513 ... 521) or NIN_SELECT / NIN_KEYSELECT on the icon.
inline bool click(win32::HWND owner, win32::UINT id, win32::UINT message)
{
    return NotifyIconAction(owner, id, message);
}

inline bool clickBalloon(win32::HWND owner, win32::UINT id)
{
    return NotifyBalloonClicked(owner, id);
}

inline void restartTaskbar()
{
    RestartTaskbar();
}

// Blocks, views and handles the shell process holds for other programs.
inline int liveShellAllocations()
{
    const ShellProcessCounts c = shellProcessCounts();
    return c.blocks + c.processHandles + c.mappings + c.views;
}

// Records every balloon shown and closed while it lives; hands everything on
// to the view it replaced.
class RecordingTrayView : public NotifyIconView
{
public:
    struct Balloon
    {
        win32::HWND owner;
        win32::UINT id;
        QString title;
        QString text;
        win32::DWORD icon;
    };

    RecordingTrayView() : m_previous(setNotifyIconView(this)) {}
    ~RecordingTrayView() override { setNotifyIconView(m_previous); }
    RecordingTrayView(const RecordingTrayView&) = delete;
    RecordingTrayView& operator=(const RecordingTrayView&) = delete;

    void iconChanged(const NotifyIconState& s) override
    {
        ++m_changes;
        if (m_previous)
            m_previous->iconChanged(s);
    }
    void iconRemoved(win32::HWND owner, win32::UINT id) override
    {
        if (m_previous)
            m_previous->iconRemoved(owner, id);
    }
    void balloonShown(const NotifyIconState& s) override
    {
        m_shown.push_back(Balloon{s.owner, s.id, s.balloonTitle, s.balloonText, s.balloonIcon});
        if (m_previous)
            m_previous->balloonShown(s);
    }
    void balloonClosed(win32::HWND owner, win32::UINT id) override
    {
        ++m_closed;
        if (m_previous)
            m_previous->balloonClosed(owner, id);
    }

    const std::vector<Balloon>& shown() const { return m_shown; }
    int closed() const { return m_closed; }
    int changes() const { return m_changes; }
    void clear()
    {
        m_shown.clear();
        m_closed = 0;
        m_changes = 0;
    }

private:
    NotifyIconView* m_previous;
    std::vector<Balloon> m_shown;
    int m_closed = 0;
    int m_changes = 0;
};

// The system the version queries describe, for the life of a scope.
class ScopedSystemVersion
{
public:
    explicit ScopedSystemVersion(const SystemVersion& v) : m_old(setSystemVersion(v)) {}
    ScopedSystemVersion(win32::DWORD platformId, win32::DWORD major, win32::DWORD minor)
        : ScopedSystemVersion(SystemVersion{major, minor, 0, platformId})
    {
    }
    ~ScopedSystemVersion() { setSystemVersion(m_old); }
    ScopedSystemVersion(const ScopedSystemVersion&) = delete;
    ScopedSystemVersion& operator=(const ScopedSystemVersion&) = delete;

private:
    SystemVersion m_old;
};

// A file's version resource for the life of a scope (present false: none).
class ScopedFileVersion
{
public:
    ScopedFileVersion(const QString& file, const FileVersion& v) : m_file(file), m_old(setFileVersion(file, v)) {}
    ~ScopedFileVersion() { setFileVersion(m_file, m_old); }
    ScopedFileVersion(const ScopedFileVersion&) = delete;
    ScopedFileVersion& operator=(const ScopedFileVersion&) = delete;

private:
    QString m_file;
    FileVersion m_old;
};

// The taskbar's windows for the life of a scope.
class ScopedTaskbarLayout
{
public:
    explicit ScopedTaskbarLayout(const Taskbar::Layout& layout) : m_old(Taskbar::setLayout(layout)) {}
    ~ScopedTaskbarLayout() { Taskbar::setLayout(m_old); }
    ScopedTaskbarLayout(const ScopedTaskbarLayout&) = delete;
    ScopedTaskbarLayout& operator=(const ScopedTaskbarLayout&) = delete;

private:
    Taskbar::Layout m_old;
};

// A memory limit of the shell process for the life of a scope.
class ScopedShellMemoryQuota
{
public:
    explicit ScopedShellMemoryQuota(std::size_t bytes) : m_old(setShellMemoryQuota(bytes)) {}
    ~ScopedShellMemoryQuota() { setShellMemoryQuota(m_old); }
    ScopedShellMemoryQuota(const ScopedShellMemoryQuota&) = delete;
    ScopedShellMemoryQuota& operator=(const ScopedShellMemoryQuota&) = delete;

private:
    std::size_t m_old;
};

} // namespace shell::TrayTest
