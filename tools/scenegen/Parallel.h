// Runs independent jobs on every core. Each job writes only its own results,
// so the output does not depend on the order in which the jobs finish.
#pragma once
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

template <class Fn>
void ParallelFor(int count, Fn fn)
{
    unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < n; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                fn(i);
        });
    for (auto& w : workers)
        w.join();
}
