#pragma once

/** A track's gain over one chunk of playback, applied as its samples are moved. */
namespace orv
{
// Over a chunk of m samples the gain is from + (to - from) / m * i at sample i, as
// juce::AudioBuffer::applyGainRamp gives it: a steady 1 leaves the samples as they are (a copy),
// a steady 0 clears them.
struct ChunkGain
{
    float from = 1.0f, to = 1.0f;
    bool silent() const noexcept { return from == 0.0f && to == 0.0f; }
};

// dst[i] = src[i] times the gain at sample first + i of a chunk of m, for i < n, in one pass (dst
// may be src). Returns the largest magnitude written, NaN left out: what a meter shows.
float moveWithGain (float* dst, const float* src, int n, int first, int m, ChunkGain gain) noexcept;

// Asks for n samples to be brought into the cache ahead of their use.
inline void prefetchSamples (const float* samples, int n) noexcept
{
    constexpr int perLine = 64 / (int) sizeof (float);
    for (int i = 0; i < n; i += perLine)
    {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        // In asm: GCC 12 drops some loops of __builtin_prefetch as dead code.
        asm volatile ("prefetcht0 %0" : : "m" (*(const char*) (samples + i)));
#elif defined(__GNUC__)
        __builtin_prefetch (samples + i);
#else
        (void) samples;
#endif
    }
}
} // namespace orv
