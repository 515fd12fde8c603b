#include "common/LinkHandoff.h"

namespace LinkHandoff {

bool IsLinkBox(quint32 hwnd)
{
    Q_UNUSED(hwnd)
    return false;
}

bool Send(quint32 hwnd, const QString& text)
{
    Q_UNUSED(hwnd)
    Q_UNUSED(text)
    return false;
}

} // namespace LinkHandoff
