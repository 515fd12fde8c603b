#pragma once

#include "platform/com/ExcepInfo.h"

#include <exception>

// An error raised by a member of the library, with the number, source and
// description its caller sees in the error object. Members that face a host
// turn it into that error object at the dispatch boundary.
class RaisedError : public std::exception
{
public:
    RaisedError(win32::HRESULT number, const QString& source, const QString& description)
    {
        m_info.number = number;
        m_info.source = source;
        m_info.description = description;
    }

    const com::ExcepInfo& info() const { return m_info; }
    win32::HRESULT number() const { return m_info.number; }
    const char* what() const noexcept override { return "raised error"; }

private:
    com::ExcepInfo m_info;
};
