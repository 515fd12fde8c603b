/*
 * A power-off backend for tests: while an instance lives, each request is appended in call order
 * to a list and answered with the value given to setAnswer, true until changed.
 */
#pragma once

#include "platform/shell/PowerOff.h"

#include <vector>

namespace shell {

// Keeps every request and answers as told. Installs itself while it lives.
class RecordingPowerOff : public PowerOffBackend
{
public:
    // The backend that setPowerOffBackend hands back is kept for the destructor to reinstall, so
    // overlapping instances must end in reverse order of creation.
    RecordingPowerOff() : m_previous(setPowerOffBackend(this)) {}
    ~RecordingPowerOff() override { setPowerOffBackend(m_previous); }
    RecordingPowerOff(const RecordingPowerOff&) = delete;
    RecordingPowerOff& operator=(const RecordingPowerOff&) = delete;

    bool powerOff(PowerAction action) override
    {
        m_actions.push_back(action);
        return m_answer;
    }
    int requests() const { return int(m_actions.size()); }
    const std::vector<PowerAction>& actions() const { return m_actions; }
    void setAnswer(bool accepted) { m_answer = accepted; }

private:
    PowerOffBackend* m_previous;
    std::vector<PowerAction> m_actions;
    bool m_answer = true;
};

} // namespace shell
