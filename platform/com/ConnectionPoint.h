#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

#include <utility>
#include <vector>

namespace com {

// The event side of an object: one connection point for one event interface,
// embedded in the object that raises the events. Its references are the
// owner's (AddRef and Release go to owner), so it lives as long as the owner.
class ConnectionPoint final : public win32::IConnectionPoint
{
public:
    ConnectionPoint(const win32::IID& eventIid, win32::IUnknown* owner);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    win32::HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;
    win32::HRESULT GetConnectionInterface(win32::IID* iid) override;
    win32::HRESULT Advise(win32::IDispatch* sink, win32::DWORD* cookie) override;
    win32::HRESULT Unadvise(win32::DWORD cookie) override;

    const win32::IID& eventIid() const { return m_iid; }

    // Raises the event on every sink advised when it starts, in the order they
    // were advised; a sink unadvised by an earlier one is skipped. Arguments a
    // sink changes (by reference) are what the next sink and the caller see.
    void fire(win32::DISPID event, std::vector<Variant>& args);
    void fire(win32::DISPID event);

    std::size_t sinkCount() const { return m_sinks.size(); }
    // Releases every sink (the owner does this when it ends).
    void unadviseAll();

private:
    win32::IID m_iid;
    win32::IUnknown* m_owner;
    std::vector<std::pair<win32::DWORD, win32::IDispatch*>> m_sinks;
    win32::DWORD m_nextCookie = 1;
};

// Finds the connection point of eventIid on source and advises sink there.
win32::HRESULT advise(win32::IUnknown* source, const win32::IID& eventIid, win32::IDispatch* sink,
                      win32::DWORD* cookie);
win32::HRESULT unadvise(win32::IUnknown* source, const win32::IID& eventIid, win32::DWORD cookie);

} // namespace com
