/*
 * A process-start backend for tests: each request is copied into a list in call order and answered
 * with 0, or with -1 after setAccept(false).
 */
#pragma once

#include <vector>

#include "platform/shell/ShellExecute.h"

namespace shell {

// Keeps every request and answers as told, starting nothing.
// Installs itself while it lives.
class RecordingProcessStart : public ProcessStartBackend
{
public:
    // The backend that setProcessStartBackend hands back is kept and reinstalled by the
    // destructor, so nested instances must be destroyed innermost first.
    RecordingProcessStart() : m_previous(setProcessStartBackend(this)) {}
    ~RecordingProcessStart() override { setProcessStartBackend(m_previous); }
    RecordingProcessStart(const RecordingProcessStart&) = delete;
    RecordingProcessStart& operator=(const RecordingProcessStart&) = delete;

    pid_t start(const ProcessStartRequest& request) override
    {
        m_requests.push_back(request);
        // The request is recorded even when refused, so a test can see attempts that failed.
        return m_accept ? 0 : -1;
    }
    const std::vector<ProcessStartRequest>& requests() const { return m_requests; }
    void setAccept(bool accept) { m_accept = accept; }

private:
    ProcessStartBackend* m_previous;
    std::vector<ProcessStartRequest> m_requests;
    bool m_accept = true;
};

} // namespace shell
