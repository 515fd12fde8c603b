#pragma once

#include "platform/com/ComBase.h"

#include <utility>

namespace com {

// Holds one reference to an interface and releases it when it goes.
template <class T>
class Ptr
{
public:
    Ptr() = default;
    // Adds a reference.
    explicit Ptr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    // Takes over a reference the caller already holds (a creation's result).
    static Ptr adopt(T* p) { Ptr r; r.m_p = p; return r; }
    Ptr(const Ptr& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    Ptr(Ptr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    Ptr& operator=(Ptr o) noexcept { std::swap(m_p, o.m_p); return *this; }
    ~Ptr() { if (m_p) m_p->Release(); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() { Ptr().swap(*this); }
    void swap(Ptr& o) noexcept { std::swap(m_p, o.m_p); }
    // For calls that hand out a new reference: releases what is held first.
    void** out() { reset(); return reinterpret_cast<void**>(&m_p); }

    // The interface iid of the object (a new reference), empty when it has none.
    template <class U>
    Ptr<U> query(const win32::IID& iid) const
    {
        Ptr<U> r;
        if (m_p)
            m_p->QueryInterface(iid, r.out());
        return r;
    }

private:
    T* m_p = nullptr;
};

} // namespace com
