/*
 * Base for the controls' COM objects: one atomic count covers all their interfaces. QueryInterface
 * hands out the IDispatch part for IUnknown, IDispatch and the default interface. The one member
 * connection point is both what FindConnectionPoint returns and what raise fires through.
 */
#include "traycontrol/ControlObject.h"

using namespace win32;

ControlObject::ControlObject(const IID& defaultIid, const IID& eventsIid)
    : m_defaultIid(defaultIid), m_events(eventsIid, static_cast<IDispatch*>(this))
{
}

ControlObject::~ControlObject()
{
    // Sinks are released here so none remain advised on the member point once the control is gone.
    m_events.unadviseAll();
}

HRESULT ControlObject::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown always yields the same IDispatch pointer, so identity comparisons between
    // interfaces hold.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_defaultIid)
        *object = static_cast<IDispatch*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *object = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IPersistProperties)
        *object = static_cast<IPersistProperties*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG ControlObject::AddRef()
{
    return ++m_refs;
}

ULONG ControlObject::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ControlObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (iid != m_events.eventIid())
        return CONNECT_E_NOCONNECTION;
    // The point is a member of the control, not a separate object; the caller gets it with a
    // reference taken on it.
    m_events.AddRef();
    *point = &m_events;
    return S_OK;
}

HRESULT ControlObject::IsDirty()
{
    return m_dirty ? S_OK : S_FALSE;
}

void ControlObject::raise(DISPID event, std::vector<com::Variant>& args)
{
    // A count of zero means Release has begun deleting the control, so no event goes out from
    // teardown.
    if (m_refs == 0)
        return;
    // A sink may release the control from inside its handler.
    const com::Ptr<IDispatch> self(static_cast<IDispatch*>(this));
    m_events.fire(event, args);
}
