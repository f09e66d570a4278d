#include "audio/InputWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
// Where the compiler can build a function for AVX alone, the pass takes 8 samples a vector on
// processors that have it.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define ORV_WATCH_AVX 1
    #include <immintrin.h>
#endif

namespace orv
{
// --- audio thread: no allocation, no lock that can wait, no system call --------------------

namespace
{
#if ORV_WATCH_AVX
// Read once before the audio thread runs.
const bool hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
bool wideVectors = hasAvx;

// The smallest (into a) and largest (into b) of the first 32 * (n / 32) samples, which it
// returns: SSE's minps and maxps, two a cycle, are the narrow pass's limit.
[[gnu::target ("avx")]] int extremesAvx (const float* samples, int n, __m128& a, __m128& b) noexcept
{
    int i = 0;
    auto a0 = _mm256_set1_ps (INFINITY), a1 = a0, a2 = a0, a3 = a0;
    auto b0 = _mm256_set1_ps (-INFINITY), b1 = b0, b2 = b0, b3 = b0;
    // as with minps and maxps, the second operand is kept when the first is NaN
    for (; i + 32 <= n; i += 32)
    {
        const auto x0 = _mm256_loadu_ps (samples + i), x1 = _mm256_loadu_ps (samples + i + 8);
        const auto x2 = _mm256_loadu_ps (samples + i + 16), x3 = _mm256_loadu_ps (samples + i + 24);
        a0 = _mm256_min_ps (x0, a0);
        b0 = _mm256_max_ps (x0, b0);
        a1 = _mm256_min_ps (x1, a1);
        b1 = _mm256_max_ps (x1, b1);
        a2 = _mm256_min_ps (x2, a2);
        b2 = _mm256_max_ps (x2, b2);
        a3 = _mm256_min_ps (x3, a3);
        b3 = _mm256_max_ps (x3, b3);
    }
    const auto lo = _mm256_min_ps (_mm256_min_ps (a0, a1), _mm256_min_ps (a2, a3));
    const auto hi = _mm256_max_ps (_mm256_max_ps (b0, b1), _mm256_max_ps (b2, b3));
    a = _mm_min_ps (_mm256_castps256_ps128 (lo), _mm256_extractf128_ps (lo, 1));
    b = _mm_max_ps (_mm256_castps256_ps128 (hi), _mm256_extractf128_ps (hi, 1));
    return i;
}
#endif

// The smallest and largest of n samples, NaN left out, in one pass.
void extremes (const float* samples, int n, float& low, float& high) noexcept
{
    int i = 0;
    float lo = INFINITY, hi = -INFINITY;
#if defined(__SSE2__)
    // Four pairs of accumulators: with one pair each minps waits for the last, and the pass
    // costs twice the meter's.
    auto a0 = _mm_set1_ps (INFINITY), a1 = a0, a2 = a0, a3 = a0;
    auto b0 = _mm_set1_ps (-INFINITY), b1 = b0, b2 = b0, b3 = b0;
    #if ORV_WATCH_AVX
    if (wideVectors && n >= 32)
        i = extremesAvx (samples, n, a0, b0);
    #endif
    // minps and maxps keep their second operand when the first is NaN
    for (; i + 16 <= n; i += 16)
    {
        const auto x0 = _mm_loadu_ps (samples + i), x1 = _mm_loadu_ps (samples + i + 4);
        const auto x2 = _mm_loadu_ps (samples + i + 8), x3 = _mm_loadu_ps (samples + i + 12);
        a0 = _mm_min_ps (x0, a0);
        b0 = _mm_max_ps (x0, b0);
        a1 = _mm_min_ps (x1, a1);
        b1 = _mm_max_ps (x1, b1);
        a2 = _mm_min_ps (x2, a2);
        b2 = _mm_max_ps (x2, b2);
        a3 = _mm_min_ps (x3, a3);
        b3 = _mm_max_ps (x3, b3);
    }
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_loadu_ps (samples + i);
        a0 = _mm_min_ps (x, a0);
        b0 = _mm_max_ps (x, b0);
    }
    auto a = _mm_min_ps (_mm_min_ps (a0, a1), _mm_min_ps (a2, a3));
    auto b = _mm_max_ps (_mm_max_ps (b0, b1), _mm_max_ps (b2, b3));
    a = _mm_min_ps (a, _mm_movehl_ps (a, a));
    a = _mm_min_ss (a, _mm_shuffle_ps (a, a, 1));
    b = _mm_max_ps (b, _mm_movehl_ps (b, b));
    b = _mm_max_ss (b, _mm_shuffle_ps (b, b, 1));
    lo = _mm_cvtss_f32 (a);
    hi = _mm_cvtss_f32 (b);
#endif
    for (; i < n; ++i)
    {
        const float x = samples[i];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    low = lo;
    high = hi;
}

// Bit k set when sample k of n (at most 64) is full scale; NaN is not.
std::uint64_t fullScaleBits (const float* samples, int n) noexcept
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto limit = _mm_set1_ps (InputWatch::fullScale);
    const auto full = [&] (int at) {
        return _mm_castps_si128 (_mm_cmpge_ps (_mm_and_ps (_mm_loadu_ps (samples + at), magnitude), limit));
    };
    for (; i + 16 <= n; i += 16)
    {
        // the four masks narrowed to a byte a sample, in order: one movemask for 16 samples
        const auto bytes = _mm_packs_epi16 (_mm_packs_epi32 (full (i), full (i + 4)),
                                            _mm_packs_epi32 (full (i + 8), full (i + 12)));
        bits |= (std::uint64_t) (unsigned) _mm_movemask_epi8 (bytes) << i;
    }
    for (; i + 4 <= n; i += 4)
        bits |= (std::uint64_t) (unsigned) _mm_movemask_ps (_mm_castsi128_ps (full (i))) << i;
#endif
    for (; i < n; ++i)
        bits |= (std::uint64_t) (std::abs (samples[i]) >= InputWatch::fullScale) << i;
    return bits;
}

#if ORV_WATCH_AVX
// fullScaleBits of 64 samples, 8 a compare.
[[gnu::target ("avx")]] std::uint64_t fullScaleBitsAvx (const float* samples) noexcept
{
    const auto magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    const auto limit = _mm256_set1_ps (InputWatch::fullScale);
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; i += 8)
    {
        // ordered: NaN is not full scale
        const auto x = _mm256_and_ps (_mm256_loadu_ps (samples + i), magnitude);
        const auto full = _mm256_cmp_ps (x, limit, _CMP_GE_OQ);
        bits |= (std::uint64_t) (unsigned) _mm256_movemask_ps (full) << i;
    }
    return bits;
}
#endif

// The set bits of x, in registers: std::popcount is a library call where the target may lack
// the instruction, as baseline x86-64 does.
int setBits (std::uint64_t x) noexcept
{
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return (int) ((x * 0x0101010101010101u) >> 56);
}

// The block's runs of clipRun full-scale samples or more, each counted at its clipRun-th
// sample; a run that began in the last block is not carried over. No branch a sample: a
// clipping input's samples fall either side of full scale at random. Kept out of gather():
// inlined, it costs the blocks that do not clip registers and code.
[[gnu::noinline]] int fullScaleRuns (const float* samples, int n) noexcept
{
    constexpr int k = InputWatch::clipRun;
    static_assert (k >= 1 && k < 64);
    int runs = 0;
    std::uint64_t before = 0; // the last 64 samples' bits: none before the block
    for (int i = 0; i < n; i += 64)
    {
        const int m = std::min (64, n - i);
#if ORV_WATCH_AVX
        const std::uint64_t bits = wideVectors && m == 64 ? fullScaleBitsAvx (samples + i)
                                                     : fullScaleBits (samples + i, m);
#else
        const std::uint64_t bits = fullScaleBits (samples + i, m);
#endif
        // bit j of `shifted (s)`: sample j - s full scale
        const auto shifted = [&] (int s) { return bits << s | before >> (64 - s); };
        std::uint64_t ends = bits;
        for (int s = 1; s < k; ++s)
            ends &= shifted (s);
        runs += setBits (ends & ~shifted (k));
        before = bits;
    }
    return runs;
}
} // namespace

float InputWatch::gather (int track, const float* samples, int n) noexcept
{
    if (track < 0 || track >= tracks || samples == nullptr || n <= 0)
        return 0.0f;
    auto& slot = slots[(size_t) track];
    if (const int g = generation.load (std::memory_order_relaxed); g != slot.generation)
    {
        slot.generation = g;
        slot.value = 0.0f;
        slot.length = 0;
    }

    float low, high;
    extremes (samples, n, low, high);
    if (low > high) // every sample NaN
        return 0.0f;
    const float peak = std::max (-low, high);

    // A block of one non-zero value continues the run when it is the same value.
    if (low == high && high != 0.0f)
    {
        slot.length = high == slot.value ? slot.length + n : n;
        slot.value = high;
    }
    else
    {
        slot.length = 0;
        slot.value = 0.0f;
    }
    slot.run.store (slot.length, std::memory_order_relaxed);

    // Stored even when no run ends here: a clipping input would mislead a branch on it.
    if (peak >= fullScale)
    {
        const auto runs = (std::uint32_t) fullScaleRuns (samples, n);
        slot.clipRuns.store (slot.clipRuns.load (std::memory_order_relaxed) + runs, std::memory_order_relaxed);
    }

    float seen = slot.peak.load (std::memory_order_relaxed);
    while (peak > seen && ! slot.peak.compare_exchange_weak (seen, peak, std::memory_order_relaxed))
    {
    }
    return peak;
}

bool InputWatch::useWideVectors (bool on) noexcept
{
#if ORV_WATCH_AVX
    const bool was = wideVectors;
    wideVectors = on && hasAvx;
    return was;
#else
    (void) on;
    return false;
#endif
}

// --- message thread -------------------------------------------------------------------------

verdict::Reading InputWatch::take (int track) noexcept
{
    if (track < 0 || track >= tracks)
        return {};
    auto& slot = slots[(size_t) track];
    const auto counted = slot.clipRuns.load();
    const auto runs = counted - slot.clipRunsTaken; // modulo 2^32, as the count wraps
    slot.clipRunsTaken = counted;
    return { slot.peak.exchange (0.0f), slot.run.load(), (int) runs };
}

void InputWatch::restart() noexcept
{
    for (auto& slot : slots)
    {
        slot.peak = 0.0f;
        slot.run = 0;
        slot.clipRunsTaken = slot.clipRuns.load();
    }
    generation.fetch_add (1);
}
} // namespace orv
