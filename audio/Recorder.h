#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/PreRoll.h"
#include "audio/TrackPeaks.h"
#include "audio/WavWriter.h"
#include "model/Tour.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orv
{
class Mirror;

// Base name of track `slot` (0-based) named `name` when the take starts: the name itself when
// it is orv::defaultName(slot), else the 2-digit number and the safe name ("03 Snare Top").
juce::String trackBaseName (int slot, const juce::String& name);
// "Audio/Prise <id>/<base name>.wav", relative to the date folder.
juce::String trackFilePath (int takeId, int slot, const juce::String& name);

/** Writes every recorded track of a take to its own WAV file without ever holding up the audio thread. */
class Recorder : public juce::Thread
{
public:
    /** Puts each file the writer has flushed on the disk, so that a slow disk sync never holds up the writer. */
    class Synchro : public juce::Thread
    {
    public:
        explicit Synchro (Recorder& owner);
        void run() override;

    private:
        Recorder& recorder;
    };

    /** Writes the upper share of the files beside the writer thread in each pass the writer is
        behind in: catching up, converting the samples and handing them to the system then takes
        two cores instead of one. */
    class Partner : public juce::Thread
    {
    public:
        explicit Partner (Recorder& owner);
        void run() override;
        void begin (int start, int size); // writer thread: the segment to write, files [split, files)
        void join();                      // writer thread: returns when that segment is written
        void end();                       // ends the thread, idle or not

    private:
        Recorder& recorder;
        juce::WaitableEvent go, done;
        int segmentStart = 0, segmentSize = 0;
    };

    Recorder();
    ~Recorder() override;

    struct StartResult
    {
        enum class Problem
        {
            none,
            noTracks, // the take has no track
            folder,   // the take's folder could not be created (file = the folder)
            exists,   // a track file already exists (file = it)
            open,     // a track file could not be opened for writing, or its path leaves the date folder
            format    // the WAV writer refused the take's rate (file = the track file)
        };
        Problem problem = Problem::none;
        juce::File file;
        bool ok() const noexcept { return problem == Problem::none; }
    };

    // Starts recording `take` (message thread). Stops any previous take first, then creates one
    // WAV file per entry of take.tracks at dateFolder / TakeTrack::file (they must not exist;
    // TakeTrack::input is the slot index in push's channel array), a new `peaks` store and
    // the peaks file, resets the state and starts the writer thread. On failure every file
    // opened so far is closed (files already created stay on disk) and nothing records.
    // Given `kept`, the files begin with up to `wanted` of its last frames (handed over at the
    // take's first block, counted in `total` and `prefixFrames`) when it keeps every track.
    StartResult start (const Take& take, const juce::File& dateFolder, PreRoll* kept = nullptr, std::int64_t wanted = 0);

    // Message thread, while nothing records: makes the ring ready for `tracks` tracks at `rate`
    // ahead of a take, so that the first Record of the day does not wait for 200 MB to be paged in.
    void prepare (int tracks, double rate);

    // Audio thread: one pointer per track slot (null = no signal). Never blocks, never allocates.
    // True when the block went to a take (queued or lost).
    bool push (const float* const* channels, int numChannels, int numSamples) noexcept;

    // Ends the take: returns once every queued sample and the trailing silence are on disk and
    // every file is closed. Returns at once when nothing records.
    void stop();

    void run() override;

    // Writer thread: peaks of `count` frames written from ring index `start` (-1: silence).
    void addPeaks (int start, int count) noexcept;

    struct Loss
    {
        std::int64_t position = 0; // in queued samples (from nextLoss: in the take)
        std::int64_t count = 0;
    };

    // Message thread: the next gap the disk could not take, as {position in the take, length};
    // false when none waits. After stop(), also the silence that ended the take.
    bool nextLoss (Loss& gap);

    std::shared_ptr<TrackPeaks> peaks;
    std::vector<int> fileTracks;
    std::vector<std::unique_ptr<WavWriter>> writers;
    std::vector<juce::FileOutputStream*> streams;
    std::unique_ptr<juce::FileOutputStream> peaksStream;
    std::vector<float> peakMax;
    std::vector<std::uint8_t> peakColumn;
    juce::AudioBuffer<float> fifoBuffer;
    juce::AudioBuffer<float> silence;
    std::vector<float*> fifoChannels;
    juce::AbstractFifo fifo { 16385 };
    juce::AbstractFifo lossFifo { 64 };
    std::array<Loss, 64> losses {};
    juce::AbstractFifo reportFifo { 256 }; // the gaps as nextLoss gives them
    std::array<Loss, 256> reports {};
    std::int64_t reported = 0; // message thread
    // Audio thread: where the gap still growing began (-1: none), for the timeline.
    std::atomic<std::int64_t> losingSince { -1 };
    int capacity = 16384;
    int peakFill = 0;
    int samplesPerPeak = 960;
    int flushIndex = 0;
    std::int64_t queued = 0;
    std::int64_t written = 0;
    std::int64_t pendingLost = 0;
    std::int64_t sinceFlush = 0;
    double sampleRate = 48000.0;
    std::atomic<bool> recording { false };
    std::atomic<bool> writeError { false };
    std::atomic<std::int64_t> total { 0 };
    std::atomic<std::int64_t> lost { 0 };
    // Writer thread: the samples every file of the take holds, as far as the system took them
    // (below `total` once a write failed, e.g. on a full disk).
    std::atomic<std::int64_t> onDisk { 0 };
    juce::SpinLock lock;

    // The take's copy, fed by the writer with every pass it writes; set while nothing records.
    Mirror* mirror = nullptr;
    // The kept frames the take begins with, known once the take's first block came (settled).
    std::atomic<std::int64_t> prefixFrames { 0 };
    std::atomic<bool> prefixSettled { false };

    // Tests only: when not negative, the writer takes at most this many more samples from the
    // ring while recording (a disk that stalls on cue; a stop still drains everything).
    std::atomic<std::int64_t> writerAllowance { -1 };

    // Per file: the descriptor the sync thread puts it on the disk through (-1: none), and the
    // syncs completed this take. Requests are one bit per file, set by the writer after each flush;
    // those not served yet fold into one, and a file is synced at most every 2 s.
    std::vector<int> syncDescriptors;
    std::vector<std::atomic<std::uint64_t>> syncRequests;
    std::vector<std::atomic<int>> syncsDone;
    Synchro synchro { *this };
    // Files below `split` are written by the writer thread, the others by the partner while the
    // writer is more than `behindFrames` behind; otherwise the writer writes them all.
    int split = 0;
    int behindFrames = 0;
    Partner partner { *this };

    // The peaks file, synced the same way once per flush cycle; being a cache, a failed sync
    // raises no write error.
    int peaksSyncDescriptor = -1;
    std::atomic<bool> peaksSyncRequested { false };
    std::atomic<int> peaksSyncsDone { 0 };

    // Tests only: the sync thread sleeps this long before each sync, and a stop before its final
    // syncs (a disk slow to sync). The program takes it from ORV_TEST_SYNC_SLEEP_MS.
    std::atomic<int> syncSleepMs { 0 };

private:
    void closeFiles();
    void requestSync (int file) noexcept;
    void writeSilence (std::int64_t count);
    void scanPeaks (size_t track, int start, int count, WavWriter* writer = nullptr) noexcept;
    void emitPeaks (int count) noexcept;
    void writeFrames (int start, int count);
    void writePrefix();
    void publishOnDisk() noexcept;

    std::vector<std::uint8_t> completedColumns; // writer thread: the columns one pass completes
    const float* const* readFrom = nullptr;     // the rows a pass reads: the ring's, or the kept frames'
    std::vector<const float*> prefixRows;
    PreRoll* prefixFrom = nullptr;
    std::int64_t prefixWanted = 0;
    bool handingOver = false; // set by the writer before a pass: its files go to the system after it

    JUCE_DECLARE_NON_COPYABLE (Recorder)
};
} // namespace orv
