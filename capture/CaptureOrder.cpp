/*
 * Merges the events of several captures, each queued under its generation in the order it came,
 * into one stream ordered by kernel stamp. Add queues an event, SetOpen marks which generations
 * may still send more and drops closed queues that are empty, and Take keeps picking the queue
 * whose front event has the lowest stamp. That event is released once every other open queue also
 * has an event waiting, once its hold-back has passed, or when all events are asked for. NextDue
 * tells the caller how long it may wait before calling TakeDue again. FHeld counts the events in
 * all queues, so Empty needs no walk.
 */
#include "capture/CaptureOrder.h"

#include "capture/MonitoringThread.h"

#include <algorithm>

// Events still held here never reached a caller, so they are freed.
TCaptureOrder::~TCaptureOrder()
{
    for (TQueue& queue : FQueues)
        for (const THeld& held : queue.Events)
            FreeCaptureEvent(held.Event);
}

// A closed queue that still holds events stays, so they can still be taken, but its Open flag
// turns false so it holds back no one else.
void TCaptureOrder::SetOpen(const std::vector<std::uint64_t>& generations)
{
    for (TQueue& queue : FQueues)
        queue.Open = std::find(generations.begin(), generations.end(), queue.Generation) != generations.end();
    std::erase_if(FQueues, [](const TQueue& queue) { return !queue.Open && queue.Events.empty(); });
    for (std::uint64_t generation : generations) {
        // The check means a generation listed twice still gets only one queue.
        if (std::none_of(FQueues.begin(), FQueues.end(), [&](const TQueue& queue) { return queue.Generation == generation; }))
            FQueues.push_back(TQueue {generation, true, {}});
    }
}

// A generation that SetOpen never named gets an open queue of its own until the next SetOpen call
// decides about it.
void TCaptureOrder::Add(std::uint64_t generation, TCaptureEvent* event, std::int64_t stamp, Clock::time_point now)
{
    auto queue = std::find_if(FQueues.begin(), FQueues.end(), [&](const TQueue& q) { return q.Generation == generation; });
    if (queue == FQueues.end()) {
        FQueues.push_back(TQueue {generation, true, {}});
        queue = FQueues.end() - 1;
    }
    // Each queue keeps its events in the order they were added and is never sorted, so Earliest
    // compares only the fronts.
    queue->Events.push_back(THeld {event, stamp, now});
    ++FHeld;
}

const TCaptureOrder::TQueue* TCaptureOrder::Earliest() const
{
    const TQueue* earliest = nullptr;
    for (const TQueue& queue : FQueues) {
        // The comparison is strict, so on equal stamps the queue that comes first in FQueues wins.
        if (!queue.Events.empty() && (!earliest || queue.Events.front().Stamp < earliest->Events.front().Stamp))
            earliest = &queue;
    }
    return earliest;
}

void TCaptureOrder::Take(Clock::time_point now, bool all, std::vector<TCaptureEvent*>& out)
{
    while (auto* earliest = const_cast<TQueue*>(Earliest())) {
        const THeld& first = earliest->Events.front();
        // Every other open capture has handed over something later: nothing earlier can
        // still come from it.
        const bool overtaken = std::all_of(FQueues.begin(), FQueues.end(), [&](const TQueue& queue) {
            // An empty open queue holds the event back, because it could still hand over something
            // earlier; an empty closed one does not.
            return &queue == earliest || !queue.Open || !queue.Events.empty();
        });
        // With a hold-back of 100 ms, an event that came 40 ms ago waits while another open
        // capture has handed over nothing, and goes at 100 ms whatever the others do.
        if (!all && !overtaken && now - first.Came < FHoldBack)
            return;
        out.push_back(first.Event);
        earliest->Events.pop_front();
        --FHeld;
    }
}

void TCaptureOrder::TakeDue(Clock::time_point now, std::vector<TCaptureEvent*>& out) { Take(now, false, out); }

// The time point is never read, because all skips the hold-back test.
void TCaptureOrder::TakeAll(std::vector<TCaptureEvent*>& out) { Take({}, true, out); }

std::optional<TCaptureOrder::Clock::duration> TCaptureOrder::NextDue(Clock::time_point now) const
{
    // Only the earliest event can go next; the others wait behind it whenever they came.
    const TQueue* earliest = Earliest();
    if (!earliest)
        return std::nullopt;
    // Clamped to zero: an event that came 150 ms ago with a 100 ms hold-back gives zero, which
    // means it is due now.
    return std::max(Clock::duration::zero(), earliest->Events.front().Came + FHoldBack - now);
}
