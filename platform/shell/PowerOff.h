#pragma once

#include <QString>

namespace shell {

// Powering the machine off goes through one backend: the program installs the
// real one, tests a recorder. With none installed nothing happens and the call
// answers false, so no test can reach the real power-off by accident.
class PowerOffBackend
{
public:
    virtual ~PowerOffBackend() = default;
    // A forced power-off; true when the request was accepted.
    virtual bool powerOff() = 0;
};

bool RequestPowerOff();
PowerOffBackend* setPowerOffBackend(PowerOffBackend* backend);

// Test recorder: counts requests and answers as told. Installs itself while it lives.
class RecordingPowerOff : public PowerOffBackend
{
public:
    RecordingPowerOff() : m_previous(setPowerOffBackend(this)) {}
    ~RecordingPowerOff() override { setPowerOffBackend(m_previous); }
    RecordingPowerOff(const RecordingPowerOff&) = delete;
    RecordingPowerOff& operator=(const RecordingPowerOff&) = delete;

    bool powerOff() override
    {
        ++m_requests;
        return m_answer;
    }
    int requests() const { return m_requests; }
    void setAnswer(bool accepted) { m_answer = accepted; }

private:
    PowerOffBackend* m_previous;
    int m_requests = 0;
    bool m_answer = true;
};

} // namespace shell
