/*
 * Keeps the sinks advised on one event interface of an owning object and calls each of them
 * through IDispatch::Invoke when the owner fires an event. Each sink is held by one reference and
 * paired with a cookie taken from a running counter. Unadvise, unadviseAll and the destructor drop
 * those references. The free functions advise and unadvise reach a connection point through the
 * source's IConnectionPointContainer.
 */
#include "platform/com/ConnectionPoint.h"

#include "platform/com/ComPtr.h"

#include <algorithm>

namespace com {

using namespace win32;

// The owner pointer takes no reference, because the point's own reference count is the owner's.
ConnectionPoint::ConnectionPoint(const IID& eventIid, IUnknown* owner) : m_iid(eventIid), m_owner(owner) {}

ConnectionPoint::~ConnectionPoint() { unadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ConnectionPoint::AddRef() { return m_owner->AddRef(); }
ULONG ConnectionPoint::Release() { return m_owner->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IDispatch* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    // The cookie was zeroed first, so a failed call never leaves a usable value; cookies that are
    // issued start at 1.
    if (!sink)
        return CONNECT_E_CANNOTCONNECT;
    sink->AddRef();
    *cookie = m_nextCookie++;
    m_sinks.emplace_back(*cookie, sink);
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie)
{
    auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                           [cookie](const auto& s) { return s.first == cookie; });
    if (it == m_sinks.end())
        return CONNECT_E_NOCONNECTION;
    IDispatch* sink = it->second;
    // The entry is erased before Release, so any code run by the sink's destruction already finds
    // it gone.
    m_sinks.erase(it);
    sink->Release();
    return S_OK;
}

void ConnectionPoint::fire(DISPID event, std::vector<Variant>& args)
{
    // A handler may unadvise itself or others, or release the source: work on
    // a snapshot and keep each sink alive while it runs.
    std::vector<DWORD> cookies;
    cookies.reserve(m_sinks.size());
    for (const auto& s : m_sinks)
        cookies.push_back(s.first);
    for (DWORD cookie : cookies) {
        // Each sink is looked up again by cookie because an earlier handler may have changed
        // m_sinks. The Ptr holds a reference across Invoke in case the sink is unadvised
        // meanwhile.
        auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                               [cookie](const auto& s) { return s.first == cookie; });
        if (it == m_sinks.end())
            continue;
        Ptr<IDispatch> sink(it->second);
        sink->Invoke(event, DISPATCH_METHOD, args, nullptr, nullptr);
    }
}

void ConnectionPoint::fire(DISPID event)
{
    std::vector<Variant> none;
    fire(event, none);
}

void ConnectionPoint::unadviseAll()
{
    std::vector<std::pair<DWORD, IDispatch*>> sinks;
    // The list is swapped out first, so it is already empty while the sinks are being released.
    sinks.swap(m_sinks);
    for (auto& s : sinks)
        s.second->Release();
}

namespace {

HRESULT findPoint(IUnknown* source, const IID& eventIid, Ptr<IConnectionPoint>* point)
{
    if (!source)
        return E_POINTER;
    Ptr<IConnectionPointContainer> container;
    const HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.out());
    if (FAILED(hr))
        return hr;
    // point->out() releases anything point already holds and receives the found point's reference.
    return container->FindConnectionPoint(eventIid, reinterpret_cast<IConnectionPoint**>(point->out()));
}

} // namespace

HRESULT advise(IUnknown* source, const IID& eventIid, IDispatch* sink, DWORD* cookie)
{
    Ptr<IConnectionPoint> point;
    const HRESULT hr = findPoint(source, eventIid, &point);
    return FAILED(hr) ? hr : point->Advise(sink, cookie);
}

HRESULT unadvise(IUnknown* source, const IID& eventIid, DWORD cookie)
{
    Ptr<IConnectionPoint> point;
    const HRESULT hr = findPoint(source, eventIid, &point);
    return FAILED(hr) ? hr : point->Unadvise(cookie);
}

} // namespace com
