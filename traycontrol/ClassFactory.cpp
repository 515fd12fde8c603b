/*
 * Makes control objects for COM through the maker it was given, and keeps its own atomic reference
 * count, deleting itself when the count reaches zero. CreateInstance asks the new object for the
 * requested interface and then drops the maker's reference.
 */
#include "traycontrol/ClassFactory.h"

#include "traycontrol/Glimtray.h"

using namespace win32;

HRESULT ClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory)
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
}

ULONG ClassFactory::AddRef()
{
    return ++m_refs;
}

ULONG ClassFactory::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    IUnknown* made = m_make();
    if (!made)
        return E_OUTOFMEMORY;
    const HRESULT hr = made->QueryInterface(iid, object);
    // This balances the maker's single reference: on success the caller's is left; if
    // QueryInterface failed, this is the object's last one.
    made->Release();
    return hr;
}

HRESULT ClassFactory::LockServer(BOOL lock)
{
    Glimtray::lockServer(lock != 0);
    return S_OK;
}
