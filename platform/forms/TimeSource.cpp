#include "platform/forms/TimeSource.h"

#include <QElapsedTimer>
#include <QMutex>

#include <cmath>

namespace forms {
namespace {

struct Clock
{
    QMutex mutex;
    QElapsedTimer real;
    double speed = 1.0;
    // Program time at the last speed change and the real time it happened,
    // so that changing the speed never makes the clock jump or run back.
    double baseProgramMs = 0.0;
    qint64 baseRealMs = 0;

    Clock() { real.start(); }

    double nowLocked() const { return baseProgramMs + double(real.elapsed() - baseRealMs) * speed; }
};

Clock& clock()
{
    static Clock c;
    return c;
}

} // namespace

qint64 TimeSource::nowMs()
{
    Clock& c = clock();
    QMutexLocker lock(&c.mutex);
    return qint64(std::floor(c.nowLocked()));
}

void TimeSource::setSpeed(double factor)
{
    if (!(factor > 0.0))
        factor = 1.0;
    Clock& c = clock();
    QMutexLocker lock(&c.mutex);
    c.baseProgramMs = c.nowLocked();
    c.baseRealMs = c.real.elapsed();
    c.speed = factor;
}

double TimeSource::speed()
{
    Clock& c = clock();
    QMutexLocker lock(&c.mutex);
    return c.speed;
}

int TimeSource::toRealMs(qint64 programMs)
{
    if (programMs <= 0)
        return 0;
    const double realMs = std::ceil(double(programMs) / speed());
    if (realMs < 1.0)
        return 1;
    if (realMs > double(INT_MAX))
        return INT_MAX;
    return int(realMs);
}

} // namespace forms
