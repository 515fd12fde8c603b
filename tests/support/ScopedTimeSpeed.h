#pragma once

#include "platform/forms/TimeSource.h"

namespace forms {

// Sets a speed for the life of a scope .
class ScopedTimeSpeed
{
public:
    explicit ScopedTimeSpeed(double factor) : m_old(TimeSource::speed()) { TimeSource::setSpeed(factor); }
    ~ScopedTimeSpeed() { TimeSource::setSpeed(m_old); }
    ScopedTimeSpeed(const ScopedTimeSpeed&) = delete;
    ScopedTimeSpeed& operator=(const ScopedTimeSpeed&) = delete;

private:
    double m_old;
};

} // namespace forms
