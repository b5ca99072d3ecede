#pragma once
// Splits [0, count) into contiguous slices worked on by threads at once: at most maxSlices
// (and no more than the machine's cores), each of at least minPerSlice items. The first
// slice runs on the calling thread. Work is called as work(first, last).
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

template <typename Work>
void RunInSlices(std::size_t count, std::size_t minPerSlice, std::size_t maxSlices, Work work)
{
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t slices =
        std::max<std::size_t>(1, std::min<std::size_t>({cores, maxSlices, count / std::max<std::size_t>(1, minPerSlice)}));
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < slices; ++t)
        threads.emplace_back(work, count * t / slices, count * (t + 1) / slices);
    work(std::size_t(0), count / slices);
    for (std::thread& thread : threads)
        thread.join();
}
