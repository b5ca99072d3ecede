#pragma once
// Elapsed time for the caches and schedules of the resolution services: a monotonic clock,
// so that a change of the wall clock can neither empty nor flood a cache. Tests drive a
// fake one (platform/fake_MonotonicClock.h).

class IMonotonicClock {
public:
    virtual ~IMonotonicClock() = default;
    // Seconds from an arbitrary fixed start.
    virtual double Seconds() const = 0;
};

class LinuxMonotonicClock final : public IMonotonicClock {
public:
    double Seconds() const override;
    // The process-wide instance services use unless given another.
    static IMonotonicClock& Instance();
};
