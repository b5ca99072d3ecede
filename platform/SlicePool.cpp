#include "platform/SlicePool.h"

#include <algorithm>
#include <system_error>

struct TSlicePool::TJob {
    TSliceWork Work;
    void* Context;
    std::size_t Slices;
    std::size_t Next = 1;     // slice 0 is the asking thread's
    std::size_t Running = 0;  // slices taken and not yet ended
    std::exception_ptr Error;
};

TSlicePool::TSlicePool(std::size_t threads, TStarter starter) : FWanted(threads), FStarter(std::move(starter))
{
    if (!FStarter)
        FStarter = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

TSlicePool::~TSlicePool()
{
    {
        std::lock_guard guard(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& thread : FThreads)
        thread.join();
}

TSlicePool& TSlicePool::Shared()
{
    static TSlicePool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8) - 1);
    return pool;
}

std::size_t TSlicePool::Threads() const
{
    std::lock_guard guard(FLock);
    return FThreads.size();
}

void TSlicePool::StartThreads()
{
    // Called with FLock held, once. A refused start leaves the pool with the threads it has:
    // the asking threads work what is left over.
    FStarted = true;
    FThreads.reserve(FWanted);
    for (std::size_t t = 0; t < FWanted; ++t) {
        try {
            FThreads.push_back(FStarter([this] { WorkerLoop(); }));
        } catch (const std::system_error&) {
            break;
        }
    }
}

void TSlicePool::RunSlice(std::unique_lock<std::mutex>& lock, TJob& job, std::size_t slice)
{
    ++job.Running;
    lock.unlock();
    std::exception_ptr error;
    try {
        job.Work(job.Context, slice);
    } catch (...) {
        error = std::current_exception();
    }
    lock.lock();
    if (error && !job.Error) {
        job.Error = error;
        // The job has failed: the slices nobody has taken are not worked.
        if (job.Next < job.Slices) {
            job.Next = job.Slices;
            FJobs.erase(std::find(FJobs.begin(), FJobs.end(), &job));
        }
    }
    if (--job.Running == 0 && job.Next >= job.Slices)
        FEnded.notify_all();
}

void TSlicePool::WorkerLoop()
{
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [&] { return FStopping || !FJobs.empty(); });
        if (FStopping)
            return;
        TJob& job = *FJobs.front();
        const std::size_t slice = job.Next++;
        if (job.Next >= job.Slices)
            FJobs.pop_front();
        RunSlice(lock, job, slice);
    }
}

void TSlicePool::Run(std::size_t slices, TSliceWork work, void* context)
{
    if (slices == 0)
        return;
    TJob job {work, context, slices, 1, 0, nullptr};
    std::unique_lock lock(FLock);
    if (slices > 1) {
        if (!FStarted)
            StartThreads();
        FJobs.push_back(&job);
        if (!FThreads.empty())
            FWake.notify_all();
    }
    RunSlice(lock, job, 0);
    // The slices no pool thread has taken yet are this thread's: all of them when the pool
    // has no threads, or when they are busy with other jobs.
    while (job.Next < job.Slices) {
        const std::size_t slice = job.Next++;
        if (job.Next >= job.Slices)
            FJobs.erase(std::find(FJobs.begin(), FJobs.end(), &job));
        RunSlice(lock, job, slice);
    }
    FEnded.wait(lock, [&] { return job.Running == 0; });
    if (job.Error)
        std::rethrow_exception(job.Error);
}
