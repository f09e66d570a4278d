#pragma once
#include <cstdint>

/** Counts heap allocations made by the calling thread, to prove realtime code allocates nothing. */
namespace orv::test
{
// Allocations (operator new, malloc, calloc, realloc) made so far by this thread.
std::int64_t threadAllocations() noexcept;

// Counts the allocations the current thread makes during its lifetime.
class AllocationScope
{
public:
    AllocationScope() noexcept : start (threadAllocations()) {}
    std::int64_t count() const noexcept { return threadAllocations() - start; }

private:
    std::int64_t start;
};
} // namespace orv::test
