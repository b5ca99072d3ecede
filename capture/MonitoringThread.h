#pragma once
// The capture thread: one packet socket per address of every selected, connected adapter,
// a wait over all of them, and every SMB event found posted to the monitoring service's
// message window as WM_CAPTUREEVENT.
#include <memory>

class CMonitoringSvc;

class TMonitoringThread {
public:
    // Opens the sockets and starts the loop.
    static std::unique_ptr<TMonitoringThread> Create(CMonitoringSvc& owner);
    // Ends the loop, handles every record already posted, closes the sockets.
    void Shutdown();

private:
    explicit TMonitoringThread(CMonitoringSvc& owner);
    CMonitoringSvc& Owner;
};
