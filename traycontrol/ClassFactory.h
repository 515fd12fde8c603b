#pragma once

#include "platform/com/ComBase.h"

#include <atomic>

// The class factory of one control class: make() gives a new object with one
// reference.
class ClassFactory final : public win32::IClassFactory
{
public:
    using Maker = win32::IUnknown* (*)();

    explicit ClassFactory(Maker make) : m_make(make) {}

    win32::HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;
    win32::HRESULT CreateInstance(win32::IUnknown* outer, win32::REFIID iid, void** object) override;
    win32::HRESULT LockServer(win32::BOOL lock) override;

private:
    ~ClassFactory() = default;

    Maker m_make;
    std::atomic<win32::ULONG> m_refs{1};
};
