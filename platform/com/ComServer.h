#pragma once

#include "platform/com/ComBase.h"

#include <atomic>

// Header-only pieces for a plug-in library's classes. Compiled into the
// plug-in (hidden visibility), so each library keeps its own count.
namespace com {

// Live objects and server locks of this library; DllCanUnloadNow answers S_OK
// at 0.
inline std::atomic<long>& moduleCount()
{
    static std::atomic<long> count{0};
    return count;
}

// Counts one object of the library for as long as it lives (a member or base
// of every class the library hands out).
class ModuleObject
{
public:
    ModuleObject() { ++moduleCount(); }
    ModuleObject(const ModuleObject&) { ++moduleCount(); }
    ~ModuleObject() { --moduleCount(); }
};

inline win32::HRESULT canUnloadNow() { return moduleCount() == 0 ? win32::S_OK : win32::S_FALSE; }

// The class factory of T: T is default-constructible, starts with one
// reference and answers its interfaces through QueryInterface.
template <class T>
class ClassFactory final : public win32::IClassFactory, private ModuleObject
{
public:
    // Answers DllGetClassObject for T's class: a new factory queried for iid.
    static win32::HRESULT get(win32::REFIID iid, void** object)
    {
        auto* factory = new ClassFactory;
        const win32::HRESULT hr = factory->QueryInterface(iid, object);
        factory->Release();
        return hr;
    }

    win32::HRESULT QueryInterface(win32::REFIID iid, void** object) override
    {
        if (!object)
            return win32::E_POINTER;
        if (iid == win32::IID_IUnknown || iid == win32::IID_IClassFactory) {
            *object = static_cast<win32::IClassFactory*>(this);
            AddRef();
            return win32::S_OK;
        }
        *object = nullptr;
        return win32::E_NOINTERFACE;
    }
    win32::ULONG AddRef() override { return ++m_refs; }
    win32::ULONG Release() override
    {
        const win32::ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    win32::HRESULT CreateInstance(win32::IUnknown* outer, win32::REFIID iid, void** object) override
    {
        if (!object)
            return win32::E_POINTER;
        *object = nullptr;
        if (outer)
            return win32::CLASS_E_NOAGGREGATION;
        T* instance = new T;
        const win32::HRESULT hr = instance->QueryInterface(iid, object);
        instance->Release();
        return hr;
    }
    win32::HRESULT LockServer(win32::BOOL lock) override
    {
        lock ? ++moduleCount() : --moduleCount();
        return win32::S_OK;
    }

private:
    ClassFactory() = default;
    ~ClassFactory() = default;
    std::atomic<win32::ULONG> m_refs{1};
};

} // namespace com
