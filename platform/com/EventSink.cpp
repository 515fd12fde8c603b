/*
 * Delivers an object's events to a host callback. The sink starts with one reference from create
 * and is deleted when Release reaches zero. Invoke hands each DISPID and argument vector to the
 * handler and answers S_OK.
 */
#include "platform/com/EventSink.h"

namespace com {

using namespace win32;

EventSink* EventSink::create(Handler handler) { return new EventSink(std::move(handler)); }

HRESULT EventSink::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG EventSink::AddRef() { return ++m_refs; }

ULONG EventSink::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT EventSink::Invoke(DISPID member, WORD, std::vector<Variant>& args, Variant*, ExcepInfo*)
{
    if (m_handler)
        m_handler(member, args);
    return S_OK;
}

} // namespace com
