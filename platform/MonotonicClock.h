#pragma once
// Elapsed time for the caches and schedules of the resolution services: a monotonic clock,
// so that a change of the wall clock can neither empty nor flood a cache. Tests drive a
// fake one.
#include <atomic>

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

class FakeMonotonicClock final : public IMonotonicClock {
public:
    explicit FakeMonotonicClock(double start = 1000.0) : FSeconds(start) {}
    double Seconds() const override { return FSeconds.load(); }
    void Advance(double seconds) { FSeconds.store(FSeconds.load() + seconds); }

private:
    std::atomic<double> FSeconds;
};
