#pragma once
#include "model/InputVerdict.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orv
{
/** The input watch's audio-thread half: per block and per track, the figures verdict::judge
    needs, gathered into storage made once; the message thread takes them each tick.
    gather() runs on the audio thread: no allocation, no lock, no system call. */
class InputWatch
{
public:
    static constexpr int tracks = 128;
    static constexpr float fullScale = 0.9999f;
    static constexpr int clipRun = 3; // consecutive full-scale samples that make a run

    // Audio thread: the block's figures for `track`; returns its loudest magnitude (NaN left
    // out), which the meter uses in place of a pass of its own.
    float gather (int track, const float* samples, int n) noexcept;

    // Message thread: the figures since the last call, and the next gathered from zero.
    verdict::Reading take (int track) noexcept;
    // Message thread, before a take: every track starts again with no history.
    void restart() noexcept;

    // Tests: the AVX pass on or off (on only where the processor has it); returns the setting
    // before.
    static bool useWideVectors (bool on) noexcept;

private:
    struct Slot
    {
        std::atomic<float> peak { 0.0f };
        std::atomic<std::int64_t> run { 0 };
        // Counted up by the audio thread alone, so a plain store and no locked add; a take
        // reports what was counted since the last.
        std::atomic<std::uint32_t> clipRuns { 0 };
        // audio thread only
        float value = 0.0f;
        std::int64_t length = 0;
        int generation = 0;
        // message thread only
        std::uint32_t clipRunsTaken = 0;
    };
    std::array<Slot, tracks> slots;
    std::atomic<int> generation { 0 };
};
} // namespace orv
