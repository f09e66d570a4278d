#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/ChunkGain.h"
#include "model/Tour.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/** Plays a take back: a reader thread keeps a ring of every track ahead of the audio callback. */
namespace orv
{
class Player : public juce::Thread
{
public:
    struct Span
    {
        std::int64_t start = 0, loopStart = 0, loopEnd = 0;
        bool looping() const noexcept { return loopEnd > loopStart; }
        bool operator== (const Span&) const = default;
    };

    Player();
    ~Player() override;

    // Message thread. Closes what was loaded, then opens every track file of `take` (paths
    // relative to `folder`). Returns the file names that gave no reader; they play silence.
    // When none opens, nothing is loaded (numChannels stays 0). The length played is the
    // take's, no longer than the longest file.
    juce::StringArray load (const juce::File& folder, const Take& take);

    // Message thread: play from span.start, looping when span.loopEnd > span.loopStart.
    void requestStart (Span span);
    // Message thread: stop where it is (a pause).
    void pause();
    // Stop where it is and place the display at `position`, clamped to 0..length.
    void cue (std::int64_t position);
    void close();
    // Message thread: starts a close without waiting for the reader to go (close() then finds
    // it gone instead of polling for it). Nothing plays from here on.
    void beginClose();

    // Audio thread, once per chunk: moves m samples of the first `count` channels of the ring
    // into dest (silence where the ring ran dry), fading out when a stop was requested. False
    // when nothing is played (the spin is held or the player is not playing).
    bool pull (float* const* dest, int count, int m) noexcept { return pull (dest, count, m, nullptr, nullptr); }
    // The same, channel j multiplied by gains[j] on its way out of the ring (after the fade-out,
    // as if applied to the chunk pulled), and peaks[j] set to what its meter reads of it.
    bool pull (float* const* dest, int count, int m, const ChunkGain* gains, float* peaks) noexcept;

    // Asks the callback to fade out and waits for it, 100 ms at most.
    void stopHandshake();
    void run() override;
    void fill();

    std::int64_t takeLength() const noexcept { return length; }
    int ringSize() const noexcept { return ringLength; }

    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
    juce::AudioBuffer<float> ring;
    std::vector<float*> ringChannels;
    juce::AbstractFifo fifo { 1 };
    std::atomic<int> numChannels { 0 };
    int fadeLength = 240;
    std::int64_t length = 0;
    std::int64_t readPos = 0;
    std::int64_t fadeStart = 0;
    Span requested, current;
    std::mutex requestLock;
    juce::SpinLock spin;
    std::atomic<bool> playing { false };
    std::atomic<bool> startRequested { false };
    std::atomic<bool> endRead { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<std::int64_t> played { 0 };
    // Chunks the ring could not fill while the take went on: the reader fell behind (a slow disk
    // or machine), and the take resumed where the ring ran dry.
    std::atomic<std::int64_t> dryChunks { 0 };
    std::atomic<std::int64_t> startPos { 0 };
    std::atomic<std::int64_t> loopStartShown { 0 };
    std::atomic<std::int64_t> loopEndShown { 0 };

    // Tests only: the ring's length in seconds (taken at load), and a start that plays only once
    // the ring is full, so that a drill's playback never waits on the reader's speed.
    double ringSeconds = 1.5;
    std::atomic<bool> prefillWhole { false };
    // Tests only: the reader waits this long between its pre-fill and the start it serves.
    std::atomic<int> pauseAfterPrefillMs { 0 };

private:
    void beginRequested(); // reader thread, under requestLock
    int ringLength = 0;

    JUCE_DECLARE_NON_COPYABLE (Player)
};
} // namespace orv
