/*
 * Reads CLOCK_MONOTONIC as seconds with a nanosecond fraction; Instance returns one function-local
 * static clock that every caller shares.
 */
#include "platform/MonotonicClock.h"

#include <ctime>

double LinuxMonotonicClock::Seconds() const
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

IMonotonicClock& LinuxMonotonicClock::Instance()
{
    static LinuxMonotonicClock clock;
    return clock;
}
