#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/WavWriter.h"
#include "model/Tour.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv
{
/** The take's copy in a second folder ("Copie de secours"): WAV files, a writer thread and syncs
    of its own, fed by the recorder's writer from the recorder's ring through a short queue, so
    that a copy that is full, gone or slow fails or drops on its own and never costs the main a sample. */
class Mirror : public juce::Thread
{
public:
    Mirror();
    ~Mirror() override;

    struct StartResult
    {
        enum class Problem
        {
            none,
            noTracks,
            folder, // the take's folder could not be created (file = the folder)
            exists, // a track file already exists (file = it)
            open,   // a track file could not be opened, or its path leaves the date folder
            format  // the WAV writer refused the take's rate
        };
        Problem problem = Problem::none;
        juce::File file;
        bool ok() const noexcept { return problem == Problem::none; }
    };

    // Message thread, before the recorder starts: one WAV file per track of `take` at the same
    // path under `dateFolder`, a queue of `queueSeconds` of every track, and the writer thread.
    // On failure the files opened so far are closed and nothing is copied.
    StartResult start (const Take& take, const juce::File& dateFolder, double queueSeconds = 2.0);
    // Message thread, once the recorder has stopped: the writer writes what is queued, closes
    // its files and ends by itself. Never waits.
    void finish();
    // Any thread: no take is being written, every file is closed.
    bool finished() const noexcept { return done.load (std::memory_order_acquire); }
    // Message thread: finish() and wait for the end.
    void stop();

    // Recorder's writer thread, never waits: `frames` frames of every track from index `start`
    // of the recorder's ring (ring[j] is file j's track), or silence; `mainFailed` once the
    // main destination had a write error.
    void offer (const float* const* ring, int start, int frames, bool mainFailed) noexcept;
    void offerSilence (std::int64_t frames, bool mainFailed) noexcept;

    void run() override;

    struct Loss
    {
        std::int64_t position = 0; // frames
        std::int64_t count = 0;
    };

    // Readable from any thread. Positions are frames of the take.
    std::atomic<int> health { 0 };                // mirror::Health of the copy
    std::atomic<std::int64_t> failedAt { -1 };    // where the copy's files stop, once failed
    std::atomic<std::int64_t> mainFailedAt { -1 }; // where the main destination's first write error was seen
    std::atomic<std::int64_t> dropped { 0 };      // frames the copy holds as silence for being slow
    std::atomic<std::int64_t> framesOnDisk { 0 }; // frames handed to the copy's files

    bool failed() const noexcept { return health.load() != 0; }
    // Any thread: frames waiting in the queue, of queueFrames() (set by start()).
    int backlog() const noexcept { return queue.getNumReady(); }
    int queueFrames() const noexcept { return capacity; }
    // The memory the copy adds to a take: its queue.
    std::size_t queueBytes() const noexcept { return queueMemory.load(); }
    // Message thread, once finished(): where the copy's silences for dropped blocks are.
    std::vector<Loss> drops() const;
    // Message thread: the folder the take is copied to (empty when none).
    juce::File dateFolder() const { return folder; }

    // Tests only: once this many frames are written the writer sleeps stallMs, once (a slow disk).
    std::atomic<std::int64_t> stallAfter { -1 };
    std::atomic<int> stallMs { 0 };

private:
    void closeFiles();
    bool writeFrames (int start, int count);
    bool writeSilence (std::int64_t count);
    void fail();
    void flushOne();
    void syncFlushed();

    juce::File folder, takeFolder;
    std::vector<std::unique_ptr<WavWriter>> writers;
    std::vector<int> syncDescriptors;
    std::vector<int> flushed;     // descriptors of the files flushed since the last sync round
    std::vector<long long> flushedLengths;
    std::vector<int> flushedIndex; // per file: its place in `flushed`, or -1
    std::unique_ptr<bool[]> verdicts;
    double lastSyncMs = 0;
    juce::AudioBuffer<float> queueBuffer;
    std::vector<float*> queueChannels;
    juce::AudioBuffer<float> silence;
    juce::AbstractFifo queue { 2 };
    juce::AbstractFifo lossFifo { 64 };
    std::array<Loss, 64> losses {};
    std::atomic<std::size_t> queueMemory { 0 };
    int capacity = 1;
    double sampleRate = 48000.0;
    std::int64_t bytesPerSecond = 0;
    std::int64_t bytesPerFrame = 3; // of one file
    std::atomic<bool> active { false };
    std::atomic<bool> done { true };

    // Recorder's writer thread only (and the message thread once it has stopped).
    std::int64_t queued = 0;      // frames placed in the queue
    std::int64_t offeredFrames = 0;
    std::int64_t pendingLoss = 0; // frames dropped since the last ledger entry
    bool dropping = false;
    // Written by finish() before `active` goes false: the drop still pending at the end.
    std::int64_t trailingLoss = 0;

    // Writer thread only.
    std::int64_t taken = 0; // frames read from the queue
    std::int64_t sinceFlush = 0;
    int flushIndex = 0;
    std::vector<Loss> dropList; // handed over through `done`

    JUCE_DECLARE_NON_COPYABLE (Mirror)
};
} // namespace orv
