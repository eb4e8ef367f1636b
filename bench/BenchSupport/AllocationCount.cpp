/*
 * Replaces the global operator new and delete with malloc and free, counting each plain new in an
 * atomic so that allocations from any thread are counted.
 */
#include "BenchSupport/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long long> g_nAllocations{0};
}  // namespace

void* operator new(size_t size)
{
    ++g_nAllocations;
    // A zero-size request asks malloc for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace Bench
{
long long AllocationCount()
{
    return g_nAllocations.load();
}
}  // namespace Bench
