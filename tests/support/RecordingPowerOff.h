#pragma once

#include "platform/shell/PowerOff.h"

namespace shell {

// Counts requests and answers as told. Installs itself while it lives.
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
