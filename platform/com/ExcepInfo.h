#pragma once

#include "platform/com/ComBase.h"

#include <QString>

namespace com {

// The error object a failing member raises: its number, where it came from and
// what it says.
struct ExcepInfo
{
    win32::HRESULT number = win32::S_OK;
    QString source;
    QString description;
};

// The base of the numbers a component raises for its own errors.
inline constexpr std::uint32_t vbObjectError = 0x80040000u;

// Fills *excep (when given) and answers DISP_E_EXCEPTION, for a member's
// "return raise(excep, ...)".
win32::HRESULT raise(ExcepInfo* excep, win32::HRESULT number, const QString& source,
                     const QString& description);

// The text the platform gives for a plain error number (5: "Invalid procedure
// call or argument"); "" for numbers it has no text for.
QString standardErrorText(win32::HRESULT number);

} // namespace com
