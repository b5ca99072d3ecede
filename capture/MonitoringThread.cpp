#include "capture/MonitoringThread.h"

#include "capture/MonitoringSvc.h"
#include "platform/PostedMessages.h"

TMonitoringThread::TMonitoringThread(CMonitoringSvc& owner) : Owner(owner) {}

std::unique_ptr<TMonitoringThread> TMonitoringThread::Create(CMonitoringSvc& owner)
{
    return std::unique_ptr<TMonitoringThread>(new TMonitoringThread(owner));
}

void TMonitoringThread::Shutdown()
{
    Owner.Wnd()->Drain(WM_CAPTUREEVENT);
}
