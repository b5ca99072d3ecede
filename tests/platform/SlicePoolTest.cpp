#include "platform/ParallelSlices.h"
#include "platform/SlicePool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Starts threads as std::thread does until the system has given `allowed` of them; then
// refuses as pthread_create does when out of threads.
TSlicePool::TStarter StarterAllowing(std::size_t allowed, std::atomic<std::size_t>& asked)
{
    return [allowed, &asked](std::function<void()> body) {
        if (asked++ >= allowed)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
}

// Slice 0 (always the asking thread's) waits until slice 1 has begun, so slice 1 is
// worked by a pool thread whenever the pool has one.
struct THandOver {
    std::mutex Lock;
    std::condition_variable Begun;
    bool SliceOneBegun = false;

    void SliceOne()
    {
        std::lock_guard guard(Lock);
        SliceOneBegun = true;
        Begun.notify_all();
    }
    void AwaitSliceOne()
    {
        std::unique_lock lock(Lock);
        Begun.wait_for(lock, std::chrono::seconds(5), [&] { return SliceOneBegun; });
    }
};

// Every item of every job is worked exactly once, whether the pool got all its threads,
// some or none: what the pool's threads do not take, the asking thread works.
TEST(SlicePoolTest, EveryItemWorkedOnceWithWhateverThreadsTheSystemGave)
{
    for (const std::size_t allowed : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
        SCOPED_TRACE(allowed);
        std::atomic<std::size_t> asked {0};
        TSlicePool pool(3, StarterAllowing(allowed, asked));
        for (int job = 0; job < 20; ++job) {
            std::vector<std::atomic<int>> seen(10000);
            std::mutex lock;
            std::set<std::thread::id> threads;
            RunInSlices(seen.size(), 100, 4, [&](std::size_t first, std::size_t last) {
                for (std::size_t i = first; i < last; ++i)
                    ++seen[i];
                std::lock_guard guard(lock);
                threads.insert(std::this_thread::get_id());
            }, pool);
            for (std::size_t i = 0; i < seen.size(); ++i)
                ASSERT_EQ(seen[i], 1) << i;
            EXPECT_LE(threads.size(), allowed + 1);
        }
        // Started once, at the first job, and kept.
        EXPECT_EQ(pool.Threads(), allowed);
        EXPECT_EQ(asked, std::min<std::size_t>(allowed + 1, 3));
    }
}

// A slice that throws on a pool thread: the asking thread gets the exception after every
// slice has ended, and the pool goes on working later jobs.
TEST(SlicePoolTest, ExceptionOfASliceReachesTheAskingThread)
{
    for (const std::size_t threads : {std::size_t(0), std::size_t(2)}) {
        SCOPED_TRACE(threads);
        TSlicePool pool(threads);
        THandOver handOver;
        std::atomic<bool> thrownElsewhere {false};
        std::atomic<int> ended {0};
        const std::thread::id asking = std::this_thread::get_id();
        EXPECT_THROW(RunInSlices(4, 1, 4, [&](std::size_t first, std::size_t) {
            if (first == 0 && threads > 0)
                handOver.AwaitSliceOne();
            if (first == 1) {
                handOver.SliceOne();
                thrownElsewhere = std::this_thread::get_id() != asking;
                throw std::runtime_error("slice failed");
            }
            ++ended;
        }, pool), std::runtime_error);
        EXPECT_EQ(thrownElsewhere, threads > 0);
        EXPECT_LE(ended, 3);

        std::atomic<int> items {0};
        RunInSlices(1000, 10, 4, [&](std::size_t first, std::size_t last) { items += int(last - first); }, pool);
        EXPECT_EQ(items, 1000);
    }
}

// Jobs asked for from several threads at once, and from inside a slice, all end.
TEST(SlicePoolTest, JobsFromSeveralThreadsAndFromInsideASlice)
{
    TSlicePool pool(2);
    std::atomic<long> total {0};
    std::vector<std::thread> askers;
    for (int a = 0; a < 4; ++a)
        askers.emplace_back([&] {
            for (int job = 0; job < 50; ++job)
                RunInSlices(64, 8, 4, [&](std::size_t first, std::size_t last) {
                    RunInSlices(last - first, 4, 4, [&](std::size_t f, std::size_t l) { total += long(l - f); }, pool);
                }, pool);
        });
    for (std::thread& asker : askers)
        asker.join();
    EXPECT_EQ(total, 4L * 50 * 64);
}

} // namespace
