/*
 * Wraps one late-bound call's flags and argument vector so a control's Invoke can check argument
 * counts, read arguments with defaults and write by-reference ones back. Every check and
 * conversion throws Refused with the HRESULT to answer, and run() turns what the member throws
 * into the call's result.
 */
#include "traycontrol/DispatchCall.h"

#include "traycontrol/RaisedError.h"

void DispatchCall::expect(std::size_t min, std::size_t max) const
{
    // Too many arguments fails first, before any required argument is looked at.
    if (m_args.size() > max)
        throw Refused{win32::DISP_E_BADPARAMCOUNT};
    // A required argument present in the vector as a nothing-given placeholder is not optional;
    // one past the end means too few. Example: min 2 with one argument fails at i = 1 with
    // DISP_E_BADPARAMCOUNT.
    for (std::size_t i = 0; i < min; ++i)
        if (!given(i))
            throw Refused{i < m_args.size() ? win32::DISP_E_PARAMNOTOPTIONAL : win32::DISP_E_BADPARAMCOUNT};
}

com::Variant& DispatchCall::putValue() const
{
    // A put carries exactly one argument, the new value.
    if (m_args.size() != 1)
        throw Refused{win32::DISP_E_BADPARAMCOUNT};
    return m_args.back();
}

std::int32_t DispatchCall::int32Of(const com::Variant& v)
{
    bool ok = true;
    const std::int32_t value = v.toInt32(&ok);
    if (!ok)
        throw Refused{win32::DISP_E_TYPEMISMATCH};
    return value;
}

bool DispatchCall::boolOf(const com::Variant& v)
{
    bool ok = true;
    const bool value = v.toBool(&ok);
    if (!ok)
        throw Refused{win32::DISP_E_TYPEMISMATCH};
    return value;
}

QString DispatchCall::stringOf(const com::Variant& v)
{
    bool ok = true;
    const QString value = v.toString(&ok);
    if (!ok)
        throw Refused{win32::DISP_E_TYPEMISMATCH};
    return value;
}

std::int32_t DispatchCall::toInt32(std::size_t i, std::int32_t def) const
{
    return given(i) ? int32Of(m_args[i]) : def;
}

bool DispatchCall::toBool(std::size_t i, bool def) const
{
    return given(i) ? boolOf(m_args[i]) : def;
}

QString DispatchCall::toString(std::size_t i, const QString& def) const
{
    return given(i) ? stringOf(m_args[i]) : def;
}

void DispatchCall::setArg(std::size_t i, const com::Variant& value) const
{
    // An index past the supplied arguments is ignored.
    if (i < m_args.size())
        m_args[i] = value;
}

win32::HRESULT DispatchCall::run(com::ExcepInfo* excep, const std::function<void()>& member)
{
    try {
        member();
        return win32::S_OK;
    } catch (const Refused& refused) {
        return refused.hr;
    } catch (const RaisedError& error) {
        return com::raise(excep, error.number(), error.info().source, error.info().description);
    }
}
