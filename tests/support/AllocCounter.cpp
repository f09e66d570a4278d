/*
 * An entry point that counts adds one to a per-thread counter before the C library does the work,
 * and threadAllocations() reads that counter. Where malloc is replaced, a plain operator new is
 * counted inside malloc; elsewhere allocate() counts it, so one new adds one in both builds. Frees
 * are not counted, and every operator delete here ends in std::free.
 */
#include "tests/support/AllocCounter.h"

#include <cstdlib>
#include <new>

// Replaces the global allocation functions so that a test can see any allocation made by the
// thread it watches. malloc itself is replaced only without sanitizers, which own it then.

namespace
{
// Other threads cannot disturb a count, and no lock is needed. Zero is a constant initialiser, so
// malloc can use it before any constructor has run.
thread_local std::int64_t allocations = 0;
}

std::int64_t orv::test::threadAllocations() noexcept { return allocations; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_OWN_MALLOC 0
#endif
#endif
#ifndef ORV_OWN_MALLOC
#define ORV_OWN_MALLOC 1
#endif

#if ORV_OWN_MALLOC
extern "C"
{
// The C library's own entry points: calling std::malloc from the replacement would come straight
// back to it and never end.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    ++allocations;
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    ++allocations;
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    ++allocations;
    return __libc_realloc (p, size);
}
}
#endif

namespace
{
void* allocate (std::size_t size)
{
#if ! ORV_OWN_MALLOC
    // With malloc replaced, the call below already counts; adding one here as well would make one
    // new read as two.
    ++allocations;
#endif
    // malloc (0) may return null, which would look like a failure, while new must give a real
    // pointer: zero bytes become one.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    // posix_memalign is not among the replaced functions, so this form counts itself in both
    // builds.
    ++allocations;
    const auto alignment = static_cast<std::size_t> (align);
    void* p = nullptr;
    // posix_memalign refuses an alignment below a pointer's size: with 8-byte pointers, 4 is
    // raised to 8 and 64 stays 64.
    if (posix_memalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
