#pragma once
// The events of several captures put back into the order the kernel received their packets.
// Each capture hands its packets over in blocks, so events of several adapters come in runs
// far apart: all of one adapter's, then all of the other's. Merged by their kernel time
// stamps they show in the order they happened, and a repeat on one adapter meets the event
// it repeats, as the live list's rule against a repeat of its last item expects. (Copies of
// one packet on several adapters never get here: see TPacketCopies.)
//
// An event waits until every other open capture has handed over a later one, or until
// HoldBack has passed since it came: by then a capture has handed over anything earlier. Each
// capture's own events keep the order it gave them in. The capture thread's own; not
// thread-safe.
#include "capture/CaptureEvent.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class TCaptureOrder {
public:
    using Clock = std::chrono::steady_clock;

    explicit TCaptureOrder(Clock::duration holdBack) : FHoldBack(holdBack) {}
    // Frees the events still held.
    ~TCaptureOrder();
    TCaptureOrder(const TCaptureOrder&) = delete;
    TCaptureOrder& operator=(const TCaptureOrder&) = delete;

    // The captures open now, by generation. One no longer open gives no more events and
    // holds back nobody's.
    void SetOpen(const std::vector<std::uint64_t>& generations);
    // An event of the capture Generation whose packet the kernel stamped Stamp.
    void Add(std::uint64_t generation, TCaptureEvent* event, std::int64_t stamp, Clock::time_point now);
    // Appends the events whose turn has come to Out, in stamp order.
    void TakeDue(Clock::time_point now, std::vector<TCaptureEvent*>& out);
    // Appends every event held, in stamp order.
    void TakeAll(std::vector<TCaptureEvent*>& out);
    bool Empty() const { return FHeld == 0; }
    // How long until the next held event is due at the latest; nullopt when none is held.
    std::optional<Clock::duration> NextDue(Clock::time_point now) const;

private:
    struct THeld {
        TCaptureEvent* Event;
        std::int64_t Stamp;
        Clock::time_point Came;
    };
    struct TQueue {
        std::uint64_t Generation = 0;
        bool Open = true;
        std::deque<THeld> Events;
    };
    // The queue whose first event has the lowest stamp, or nullptr when all are empty.
    const TQueue* Earliest() const;
    void Take(Clock::time_point now, bool all, std::vector<TCaptureEvent*>& out);

    Clock::duration FHoldBack;
    std::vector<TQueue> FQueues;
    std::size_t FHeld = 0;
};
