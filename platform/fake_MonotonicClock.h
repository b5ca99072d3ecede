#pragma once
// A clock that stands still until a test moves it on.
#include "platform/MonotonicClock.h"

#include <atomic>

class FakeMonotonicClock final : public IMonotonicClock {
public:
    explicit FakeMonotonicClock(double start = 1000.0) : FSeconds(start) {}
    double Seconds() const override { return FSeconds.load(); }
    void Advance(double seconds) { FSeconds.store(FSeconds.load() + seconds); }

private:
    std::atomic<double> FSeconds;
};
