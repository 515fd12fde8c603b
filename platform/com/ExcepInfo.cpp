/*
 * Fills the error object that a failing member reports and supplies default texts for plain error
 * numbers.
 */
#include "platform/com/ExcepInfo.h"

namespace com {

win32::HRESULT raise(ExcepInfo* excep, win32::HRESULT number, const QString& source,
                     const QString& description)
{
    if (excep) {
        excep->number = number;
        excep->source = source;
        // An empty description takes the standard text: raise(excep, 13, src, "") stores "Type
        // mismatch", and a number without text leaves the description empty. DISP_E_EXCEPTION is
        // answered even when excep is null.
        excep->description = description.isEmpty() ? standardErrorText(number) : description;
    }
    return win32::DISP_E_EXCEPTION;
}

QString standardErrorText(win32::HRESULT number)
{
    switch (number) {
    case 5: return QStringLiteral("Invalid procedure call or argument");
    case 6: return QStringLiteral("Overflow");
    case 7: return QStringLiteral("Out of memory");
    case 9: return QStringLiteral("Subscript out of range");
    case 11: return QStringLiteral("Division by zero");
    case 13: return QStringLiteral("Type mismatch");
    case 91: return QStringLiteral("Object variable or With block variable not set");
    case 438: return QStringLiteral("Object doesn't support this property or method");
    case 449: return QStringLiteral("Argument not optional");
    default: return QString();
    }
}

} // namespace com
