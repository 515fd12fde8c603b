#pragma once

#include <QtGlobal>

namespace forms {

// The one clock every timer and time-out of the program reads. Tests speed it
// up so that a 60 s watchdog passes in a fraction of a second; the whole
// program then runs on the faster clock consistently.
class TimeSource
{
public:
    // Milliseconds on the program clock since an arbitrary start; monotonic.
    static qint64 nowMs();

    // How many program milliseconds pass per real millisecond (1 = real time).
    static void setSpeed(double factor);
    static double speed();

    // Real milliseconds for a program-clock interval, at least 1 for a
    // positive interval so that a sped-up timer still yields to the loop.
    static int toRealMs(qint64 programMs);
};

} // namespace forms
