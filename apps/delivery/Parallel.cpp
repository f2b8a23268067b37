/*
 * Runs the indices on min(jobs, count) threads, the caller's included, each claiming the next
 * index from one atomic counter until none are left.
 */
#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void forEachInParallel (int count, int jobs, const std::function<void (int)>& work)
{
    std::atomic<int> next { 0 };
    auto worker = [&]
    {
        for (int i = next++; i < count; i = next++)
            work (i);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < std::min (jobs, count); ++t)
        threads.emplace_back (worker);
    worker();
    for (auto& t : threads)
        t.join();
}
