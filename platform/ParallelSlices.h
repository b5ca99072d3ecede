#pragma once
// Splits [0, count) into contiguous slices worked on at once by the shared pool's threads:
// at most maxSlices (and no more than the machine's cores), each of at least minPerSlice
// items. The first slice runs on the calling thread, as do any the pool's threads do not
// take. Work is called as work(first, last); an exception from any slice is thrown here
// once every slice has ended.
#include "platform/SlicePool.h"

#include <algorithm>
#include <cstddef>
#include <thread>

template <typename Work>
void RunInSlices(std::size_t count, std::size_t minPerSlice, std::size_t maxSlices, Work work,
    TSlicePool& pool = TSlicePool::Shared())
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices =
        std::max<std::size_t>(1, std::min<std::size_t>({cores, maxSlices, count / std::max<std::size_t>(1, minPerSlice)}));
    if (slices == 1) {
        work(std::size_t(0), count);
        return;
    }
    struct TContext {
        Work& Body;
        std::size_t Count, Slices;
    } context {work, count, slices};
    pool.Run(slices, [](void* c, std::size_t s) {
        auto& job = *static_cast<TContext*>(c);
        job.Body(job.Count * s / job.Slices, job.Count * (s + 1) / job.Slices);
    }, &context);
}
