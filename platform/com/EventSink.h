#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

#include <atomic>
#include <functional>
#include <vector>

namespace com {

// A host's sink for an object's events: every event arrives at the handler
// with its DISPID and arguments (arguments by reference may be changed there).
class EventSink final : public win32::IDispatch
{
public:
    using Handler = std::function<void(win32::DISPID event, std::vector<Variant>& args)>;

    // A new sink with one reference, owned by the caller.
    static EventSink* create(Handler handler);

    win32::HRESULT QueryInterface(win32::REFIID iid, void** object) override;
    win32::ULONG AddRef() override;
    win32::ULONG Release() override;
    win32::HRESULT Invoke(win32::DISPID member, win32::WORD flags, std::vector<Variant>& args,
                          Variant* result, ExcepInfo* excep) override;

private:
    explicit EventSink(Handler handler) : m_handler(std::move(handler)) {}
    ~EventSink() = default;

    Handler m_handler;
    std::atomic<win32::ULONG> m_refs{1};
};

} // namespace com
