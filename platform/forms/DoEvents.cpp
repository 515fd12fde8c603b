/*
 * Delivers posted events, then processes pending events once without waiting.
 */
#include "platform/forms/DoEvents.h"

#include <QCoreApplication>

namespace forms {

void DoEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace forms
