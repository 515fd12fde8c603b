#include "platform/forms/Timer.h"

#include "platform/forms/TimeSource.h"

namespace forms {

Timer::Timer(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::fire);
}

void Timer::setInterval(int ms)
{
    if (ms < 0)
        ms = 0;
    if (ms == m_interval)
        return;
    m_interval = ms;
    apply();
}

void Timer::setEnabled(bool on)
{
    if (on == m_enabled)
        return; // on while on: the count goes on
    m_enabled = on;
    apply();
}

void Timer::apply()
{
    if (!m_enabled || m_interval <= 0)
        m_timer.stop();
    else
        m_timer.start(TimeSource::toRealMs(m_interval));
}

void Timer::fire()
{
    // The speed may have changed since the start; keep the period current.
    const int real = TimeSource::toRealMs(m_interval);
    if (m_timer.interval() != real)
        m_timer.setInterval(real);
    if (onTimer)
        onTimer();
    Q_EMIT Tick();
}

} // namespace forms
