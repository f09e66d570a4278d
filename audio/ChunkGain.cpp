#include "audio/ChunkGain.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orv
{
// --- audio thread: no allocation, no lock, no system call ----------------------------------

namespace
{
#if defined(__SSE2__)
float largestLane (__m128 a, __m128 b) noexcept
{
    a = _mm_max_ps (a, b);
    a = _mm_max_ps (a, _mm_movehl_ps (a, a));
    a = _mm_max_ss (a, _mm_shuffle_ps (a, a, 1));
    return _mm_cvtss_f32 (a);
}
#endif

float keepLarger (float peak, float x) noexcept
{
    const float a = std::abs (x);
    return a > peak ? a : peak; // NaN never wins
}

// A copy that reads back what it moves for the meter (src == dst: only the meter).
float copyAndMeasure (float* dst, const float* src, int n) noexcept
{
    int i = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto a = _mm_setzero_ps(), b = _mm_setzero_ps();
    const bool store = dst != src;
    for (; i + 8 <= n; i += 8)
    {
        const auto x = _mm_loadu_ps (src + i), y = _mm_loadu_ps (src + i + 4);
        if (store)
        {
            _mm_storeu_ps (dst + i, x);
            _mm_storeu_ps (dst + i + 4, y);
        }
        // maxps keeps its second operand when the first is NaN
        a = _mm_max_ps (_mm_and_ps (x, magnitude), a);
        b = _mm_max_ps (_mm_and_ps (y, magnitude), b);
    }
    peak = largestLane (a, b);
#endif
    for (; i < n; ++i)
    {
        const float x = src[i];
        dst[i] = x;
        peak = keepLarger (peak, x);
    }
    return peak;
}

// dst[i] = src[i] * (from + step * (float) (first + i)): the sample's index converted exactly as
// the scalar ramp does, so that every lane gives the same product.
float scaleAndMeasure (float* dst, const float* src, int n, int first, float from, float step) noexcept
{
    int i = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto base = _mm_set1_ps (from), slope = _mm_set1_ps (step);
    const auto four = _mm_set1_epi32 (4), eight = _mm_set1_epi32 (8);
    auto index = _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3));
    auto a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8)
    {
        const auto g0 = _mm_add_ps (base, _mm_mul_ps (slope, _mm_cvtepi32_ps (index)));
        const auto g1 = _mm_add_ps (base, _mm_mul_ps (slope, _mm_cvtepi32_ps (_mm_add_epi32 (index, four))));
        const auto x = _mm_mul_ps (_mm_loadu_ps (src + i), g0);
        const auto y = _mm_mul_ps (_mm_loadu_ps (src + i + 4), g1);
        _mm_storeu_ps (dst + i, x);
        _mm_storeu_ps (dst + i + 4, y);
        a = _mm_max_ps (_mm_and_ps (x, magnitude), a);
        b = _mm_max_ps (_mm_and_ps (y, magnitude), b);
        index = _mm_add_epi32 (index, eight);
    }
    peak = largestLane (a, b);
#endif
    for (; i < n; ++i)
    {
        const float x = src[i] * (from + step * (float) (first + i));
        dst[i] = x;
        peak = keepLarger (peak, x);
    }
    return peak;
}
} // namespace

float moveWithGain (float* dst, const float* src, int n, int first, int m, ChunkGain gain) noexcept
{
    if (n <= 0)
        return 0.0f;
    if (gain.from == gain.to)
    {
        if (gain.from == 0.0f)
        {
            std::memset (dst, 0, sizeof (float) * (size_t) n);
            return 0.0f;
        }
        if (gain.from == 1.0f)
            return copyAndMeasure (dst, src, n);
        return scaleAndMeasure (dst, src, n, first, gain.from, 0.0f);
    }
    return scaleAndMeasure (dst, src, n, first, gain.from, (gain.to - gain.from) / (float) m);
}
} // namespace orv
