#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/ExcepInfo.h"
#include "platform/com/Variant.h"

#include <QString>

#include <functional>
#include <vector>

// One late-bound call as a control's Invoke sees it: the arguments with their
// defaults, and the error answers. Members throw; run() turns what they throw
// into the call's HRESULT and error object.
class DispatchCall
{
public:
    // Thrown for a call that does not fit the member.
    struct Refused
    {
        win32::HRESULT hr;
    };

    DispatchCall(win32::WORD flags, std::vector<com::Variant>& args) : m_flags(flags), m_args(args) {}

    bool isGet() const { return m_flags & win32::DISPATCH_PROPERTYGET; }
    bool isPut() const { return m_flags & (win32::DISPATCH_PROPERTYPUT | win32::DISPATCH_PROPERTYPUTREF); }
    bool isMethod() const { return m_flags & (win32::DISPATCH_METHOD | win32::DISPATCH_PROPERTYGET); }

    // At most max arguments, at least min.
    void expect(std::size_t min, std::size_t max) const;
    // The new value of a property put (its last argument).
    com::Variant& putValue() const;

    bool given(std::size_t i) const { return i < m_args.size() && !m_args[i].isNothingGiven(); }
    std::int32_t toInt32(std::size_t i, std::int32_t def) const;
    bool toBool(std::size_t i, bool def) const;
    QString toString(std::size_t i, const QString& def) const;
    // Writes a by-reference argument back.
    void setArg(std::size_t i, const com::Variant& value) const;

    static std::int32_t int32Of(const com::Variant& v);
    static bool boolOf(const com::Variant& v);
    static QString stringOf(const com::Variant& v);

    // Runs the member; RaisedError becomes DISP_E_EXCEPTION with *excep filled.
    static win32::HRESULT run(com::ExcepInfo* excep, const std::function<void()>& member);

private:
    win32::WORD m_flags;
    std::vector<com::Variant>& m_args;
};
