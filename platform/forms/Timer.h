#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace forms {

// The forms runtime's timer: ticks on the user-interface thread every Interval
// milliseconds of the program clock while Enabled and Interval > 0.
// Switching on a timer that already runs does not restart its count; switching
// it off and on again does. Changing the Interval of a running timer restarts it.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    int Interval() const { return m_interval; }
    void setInterval(int ms);

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);

    // Called on every tick, before the Tick signal.
    std::function<void()> onTimer;

Q_SIGNALS:
    void Tick();

private:
    void apply();
    void fire();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = true; // a new timer is enabled, as on a form
};

} // namespace forms
