#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** The armed tracks' last seconds while nothing records, so that a take can begin before Record was pressed. */
namespace orv
{
class PreRoll
{
public:
    // Choices offered, in seconds (0: nothing kept, the default).
    static constexpr int spans[] = { 0, 5, 10, 30, 60 };
    // Kept beyond the span, so that the time spent answering the date question is covered too.
    static constexpr int questionSeconds = 10;

    // Bytes kept for a span of `seconds` on `tracks` tracks at `rate` (the question's margin included).
    static std::int64_t bytesFor (int seconds, double rate, int tracks) noexcept;
    // Frames kept per track for a span of `seconds` at `rate` (0 when seconds is 0).
    static int framesFor (int seconds, double rate) noexcept;
    // Whether `bytes` may be kept on a machine of `memory` bytes: half of it at most, the rest
    // being the system's, the recorder's ring and the player's.
    static bool fits (std::int64_t bytes, std::int64_t memory) noexcept;
    // The frames a take begins with: the span wanted plus the time since Record was pressed,
    // as far as what was kept without a break reaches.
    static std::int64_t takeStart (std::int64_t spanFrames, std::int64_t sincePress, std::int64_t kept) noexcept;

    PreRoll() = default;

    // Message thread, nothing recording: keeps `frames` frames of each of `tracks` (track slots), in
    // memory for `rows` tracks so that arming more of them later allocates nothing. The buffers are
    // swapped while `audio` is held (the callback's lock); what was kept is dropped. False when the
    // memory could not be had: nothing is kept then.
    bool configure (const std::vector<int>& tracks, int frames, int rows, juce::SpinLock& audio);
    const std::vector<int>& tracks() const noexcept { return keptTracks; }
    int frames() const noexcept { return length; }

    // Any thread: what was kept is dropped before the next block is kept or handed over (once
    // released, when a take holds it).
    void empty() noexcept { emptyAsked = true; }
    // The take that was handed the kept frames is done with them (its writer ended): keeping
    // starts again, from nothing, at the next block.
    void release() noexcept { released = true; }

    // --- audio thread: no allocation, no lock, no system call ---------------------------------
    // One block of every track slot (null: no signal) and the input each slot is patched to; a
    // change of a kept track's input drops what was kept. Nothing is kept once handed over.
    void keep (const float* const* trackInput, const int* trackPatch, int numTracks, int n) noexcept;
    // A block went by unseen: what was kept no longer joins the live audio.
    void skip (int n) noexcept;
    // The take's first block: stops keeping and returns how many of the frames kept last the take
    // begins with (at most `wanted`; 0 when handed over already and not released since).
    std::int64_t handOver (std::int64_t wanted) noexcept;

    // After handOver, until release() (the writer's thread): track slot's kept frames (null if the
    // slot is not kept), and where the last `count` frames kept begin in it.
    const float* row (int track) const noexcept;
    int firstOf (std::int64_t count) const noexcept;

    std::atomic<std::int64_t> kept { 0 }; // frames kept without a break (at most frames())
    std::atomic<std::int64_t> seen { 0 }; // frames of every block offered, never reset

private:
    void reset() noexcept;

    std::unique_ptr<float[]> storage;
    std::int64_t storageSize = 0;
    std::vector<int> keptTracks;
    std::vector<int> rowOfTrack;    // track slot -> row, -1 when not kept (slots 0..127)
    std::vector<int> patchOfRow;    // the input each row was kept from
    std::vector<float*> rowData;
    int length = 0;
    int head = 0; // next frame written
    bool handed = false;
    std::atomic<bool> emptyAsked { false };
    std::atomic<bool> released { false };
};
} // namespace orv
