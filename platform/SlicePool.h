#pragma once
// A few threads kept for the whole run that work the slices of a job beside the thread that
// asks for it. Starting threads afresh for every job cost more than a small job (a merge of
// a few thousand rows) took, and a thread the system refused to start ended the program.
// Slices no pool thread has taken are worked by the asking thread itself, so a pool with
// fewer threads than wanted, or none at all, still finishes every job. An exception from a
// slice reaches the asking thread once every slice of its job has ended.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TSlicePool {
public:
    // Starts a thread running body, or throws std::system_error as std::thread does when
    // the system has no thread to give.
    using TStarter = std::function<std::thread(std::function<void()> body)>;
    // Up to threads threads, started when the first job comes.
    explicit TSlicePool(std::size_t threads, TStarter starter = {});
    ~TSlicePool();
    TSlicePool(const TSlicePool&) = delete;
    TSlicePool& operator=(const TSlicePool&) = delete;

    // The pool the program shares: a thread per core beside the asking one, at most seven.
    static TSlicePool& Shared();

    // Calls work(context, slice) for every slice in [0, slices), slice 0 on this thread, and
    // returns when all have ended; throws the first exception a slice threw. Jobs may be
    // asked for from several threads at once, and from inside a slice.
    using TSliceWork = void (*)(void* context, std::size_t slice);
    void Run(std::size_t slices, TSliceWork work, void* context);

    // The threads running now (fewer than asked for when the system refused some).
    std::size_t Threads() const;

private:
    struct TJob;
    void StartThreads();
    void WorkerLoop();
    // Runs one slice of job claimed under lock; lock is released meanwhile.
    void RunSlice(std::unique_lock<std::mutex>& lock, TJob& job, std::size_t slice);

    const std::size_t FWanted;
    TStarter FStarter;
    mutable std::mutex FLock;
    std::condition_variable FWake;   // pool threads: a job came, or the pool ends
    std::condition_variable FEnded;  // asking threads: a slice ended
    std::deque<TJob*> FJobs;         // jobs with slices nobody has taken yet
    std::vector<std::thread> FThreads;
    bool FStarted = false;
    bool FStopping = false;
};
