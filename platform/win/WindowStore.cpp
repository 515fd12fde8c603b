/*
 * Owns every window record of this process, keyed by handle, under one mutex. add stamps each
 * record with a rising order number, and all sorts by it so the newest window comes first. find
 * hands out a raw pointer that stays valid until remove passes ownership back to the caller.
 * Handles themselves come from HandleSpace.
 */
#include "platform/win/WindowStore.h"

#include "platform/win/HandleSpace.h"

#include <QTimer>

#include <strings.h>

namespace win {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // strcasecmp makes "Edit" and "EDIT" equivalent keys in any map ordered by this.
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

WindowStore& WindowStore::instance()
{
    // Never destroyed: windows still open at exit must not outlive the widgets
    // and the application they refer to in a destructor run after them.
    static WindowStore* store = new WindowStore;
    return *store;
}

WindowRecord* WindowStore::find(win32::HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(hwnd);
    return it == m_windows.end() ? nullptr : it->second.get();
}

WindowRecord* WindowStore::add(std::unique_ptr<WindowRecord> record)
{
    std::lock_guard lock(m_mutex);
    record->order = ++m_order;
    WindowRecord* raw = record.get();
    // A record whose handle is already present replaces, and so destroys, the earlier one.
    m_windows[record->hwnd] = std::move(record);
    return raw;
}

std::unique_ptr<WindowRecord> WindowStore::remove(win32::HWND hwnd)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(hwnd);
    if (it == m_windows.end())
        return nullptr;
    std::unique_ptr<WindowRecord> record = std::move(it->second);
    m_windows.erase(it);
    return record;
}

std::vector<WindowRecord*> WindowStore::all()
{
    std::lock_guard lock(m_mutex);
    std::vector<WindowRecord*> list;
    list.reserve(m_windows.size());
    for (auto& [h, w] : m_windows)
        list.push_back(w.get());
    // A larger order means made later: records added with orders 1, 2, 3 are listed 3, 2, 1.
    std::sort(list.begin(), list.end(),
              [](const WindowRecord* a, const WindowRecord* b) { return a->order > b->order; });
    return list;
}

std::size_t WindowStore::count()
{
    std::lock_guard lock(m_mutex);
    return m_windows.size();
}

std::size_t WindowStore::propertyCount() { return sum([](const WindowRecord& w) { return w.props.size(); }); }

std::size_t WindowStore::timerCount() { return sum([](const WindowRecord& w) { return w.timers.size(); }); }

std::size_t WindowStore::sum(const std::function<std::size_t(const WindowRecord&)>& count)
{
    // Each record is counted while the lock keeps the table from changing.
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto& [h, w] : m_windows)
        n += count(*w);
    return n;
}

win32::HWND WindowStore::newHandle()
{
    return HandleSpace::instance().allocate();
}

} // namespace win
