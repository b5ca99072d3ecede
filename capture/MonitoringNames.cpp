/*
 * Leaves an item's names and MAC addresses as they are.
 */
#include "capture/MonitoringSvc.h"

void CMonitoringSvc::FillNamesAndMACs(TVestrelItem&) {}
