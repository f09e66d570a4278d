#include "tests/core/RecorderFixture.h"
#include "tests/support/AllocCounter.h"

#include <atomic>
#include <sys/resource.h>
#include <thread>

using namespace orv;
using namespace orv::test;

namespace
{
std::vector<std::uint8_t> fileBytes (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    const auto* p = static_cast<const std::uint8_t*> (data.getData());
    return { p, p + data.getSize() };
}

// The recorded files hold exactly the expected samples, judged by libsndfile and sox, and the
// live store and ondes.bin hold the columns of those samples.
void expectTakeOnDisk (Recorder& recorder, const Feed& feed, const juce::File& dateFolder)
{
    const auto& take = feed.take;
    const int bits = take.bits == 16 ? 16 : 24;
    for (size_t j = 0; j < take.tracks.size(); ++j)
    {
        ASSERT_EQ ((std::int64_t) feed.expected[j].size(), recorder.total.load());
        const auto result = checkWav (dateFolder.getChildFile (take.tracks[j].file), take.sampleRate, bits, feed.expected[j]);
        EXPECT_EQ (result.exitCode, 0) << take.tracks[j].file << ": " << result.output;
    }

    const auto columns = expectedColumns (feed.expected, samplesPerPeak (take.sampleRate));
    {
        const juce::ScopedLock sl (recorder.peaks->lock);
        EXPECT_EQ (recorder.peaks->tracks, (int) take.tracks.size());
        EXPECT_EQ (recorder.peaks->columns(), columns);
    }
    const auto bytes = fileBytes (peaksFile (dateFolder, take));
    ASSERT_GE (bytes.size(), 8u);
    EXPECT_EQ (std::string (bytes.begin(), bytes.begin() + 4), "OVP1");
    EXPECT_EQ (bytes[4] | (bytes[5] << 8), (int) take.tracks.size());
    EXPECT_EQ (bytes[6] | (bytes[7] << 8), 50);
    EXPECT_EQ (std::vector<std::uint8_t> (bytes.begin() + 8, bytes.end()), columns);
}

// Page faults taken by the calling thread so far: a first touch of fresh memory is one.
long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

bool drained (Recorder& r)
{
    return waitUntil ([&] { return r.fifo.getNumReady() == 0 && r.lossFifo.getNumReady() == 0; });
}

// The disk stalled from the start: nothing leaves the ring until writerAllowance says so.
void startStalled (Recorder& recorder, const Feed& feed, const juce::File& dateFolder)
{
    recorder.writerAllowance = 0;
    ASSERT_TRUE (recorder.start (feed.take, dateFolder).ok());
}

// Pushes `count` blocks of `size` samples, each of which the recorder must keep, or must lose.
void pushBlocks (Feed& feed, int count, int size, bool kept)
{
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (feed.push (size), kept) << "block " << i << " of " << count;
}
} // namespace

TEST (Recorder, TrackFileNamesFollowTheSlotAndName)
{
    const struct
    {
        int slot;
        const char* name;
        const char* base;
    } cases[] = {
        { 4, "INPUT 05", "INPUT 05" },   // the default name stands as it is
        { 0, "INPUT 05", "01 INPUT 05" }, // another slot's default name is just a name
        { 2, "Snare Top", "03 Snare Top" },
        { 11, "", "12" },
        { 103, "Voix", "104 Voix" },
        { 0, "Chœur\tà gauche", "01 Chœur à gauche" },
        { 5, "\n", "06" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trackBaseName (c.slot, juce::String::fromUTF8 (c.name)), juce::String::fromUTF8 (c.base)) << c.slot << " " << c.name;
    EXPECT_EQ (trackFilePath (7, 2, "Snare Top"), "Audio/Prise 7/03 Snare Top.wav");
}

TEST (Recorder, FilesAreMonoPcmAtTheTakeRateHoldingThePushedSamples)
{
    const struct
    {
        double rate;
        int bits;
    } formats[] = { { 44100, 16 }, { 48000, 24 }, { 96000, 20 } }; // any depth but 16 records 24-bit

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.rate);
        TempDir date;
        Recorder recorder;
        // slot 2 has no signal pointer, slot 5 lies beyond the channels given to push
        const auto take = makeTake (1, format.rate, format.bits, { 0, 2, 5 });
        ASSERT_TRUE (recorder.start (take, date.file()).ok());
        Feed feed (recorder, take, 4, { 2 });
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE (feed.push (480 + (i % 3)));
        recorder.stop();

        EXPECT_FALSE (recorder.recording.load());
        EXPECT_FALSE (recorder.writeError.load());
        EXPECT_EQ (recorder.lost.load(), 0);
        EXPECT_EQ (recorder.total.load(), feed.position);
        expectTakeOnDisk (recorder, feed, date.file());
    }
}

TEST (Recorder, RingAndPeakWindowFollowTheRate)
{
    const struct
    {
        double rate;
        int capacity;
        int perPeak;
    } cases[] = { { 48000, 384000, 960 }, { 44100, 352800, 882 }, { 8000, 64000, 160 }, { 1000, 16384, 20 } };

    for (const auto& c : cases)
    {
        TempDir date;
        Recorder recorder;
        ASSERT_TRUE (recorder.start (makeTake (1, c.rate, 24, { 0, 1 }), date.file()).ok());
        EXPECT_EQ (recorder.capacity, c.capacity) << c.rate;
        EXPECT_EQ (recorder.fifo.getFreeSpace(), c.capacity) << c.rate;
        // every position the fifo hands out (0 to capacity) lies inside each channel
        EXPECT_EQ (recorder.fifoBuffer.getNumSamples(), c.capacity + 1);
        EXPECT_EQ (recorder.fifoBuffer.getNumChannels(), 2);
        EXPECT_EQ (recorder.samplesPerPeak, c.perPeak) << c.rate;
        EXPECT_TRUE (recorder.isThreadRunning());
        recorder.stop();
        EXPECT_FALSE (recorder.isThreadRunning());
    }
}

TEST (Recorder, StartRefusalsCloseEverythingAndRecordNothing)
{
    using Problem = Recorder::StartResult::Problem;
    TempDir date;
    const auto take = makeTake (3, 48000, 24, { 0, 1 });
    const auto second = date.file().getChildFile (take.tracks[1].file);

    const struct
    {
        const char* what;
        std::function<Take()> prepare;
        Problem problem;
        juce::File file;
    } cases[] = {
        { "no tracks", [&] { return makeTake (3, 48000, 24, {}); }, Problem::noTracks, {} },
        { "existing file",
          [&] {
              second.create();
              return take;
          },
          Problem::exists, second },
        { "folder blocked by a file",
          [&] {
              date.file().getChildFile ("Audio").deleteRecursively();
              date.file().getChildFile ("Audio").replaceWithText ("x");
              return take;
          },
          Problem::folder, date.file().getChildFile ("Audio/Prise 3") },
        { "path out of the date folder",
          [&] {
              date.file().getChildFile ("Audio").deleteRecursively();
              auto t = take;
              t.tracks[1].file = "../escape.wav";
              return t;
          },
          Problem::open, date.file().getChildFile ("../escape.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Recorder recorder;
        const auto result = recorder.start (c.prepare(), date.file());
        EXPECT_EQ (result.problem, c.problem);
        EXPECT_EQ (result.file, c.file);
        EXPECT_FALSE (result.ok());
        EXPECT_FALSE (recorder.recording.load());
        EXPECT_FALSE (recorder.isThreadRunning());
        EXPECT_TRUE (recorder.writers.empty());
        EXPECT_TRUE (recorder.streams.empty());
        EXPECT_TRUE (recorder.fileTracks.empty());
        EXPECT_EQ (recorder.peaksStream, nullptr);
    }
    EXPECT_FALSE (date.file().getChildFile ("../escape.wav").exists());
}

TEST (Recorder, PushNeverAllocatesNorFaultsWhetherKeptOrLost)
{
    TempDir date;
    Recorder recorder;
    constexpr int slots = 128, block = 256;
    ASSERT_TRUE (recorder.start (makeTake (1, 8000, 24, firstSlots (slots)), date.file()).ok());

    std::vector<float> samples ((size_t) block, 0.25f);
    std::vector<const float*> pointers ((size_t) slots, samples.data());
    pointers[7] = nullptr;
    recorder.push (pointers.data(), slots, 1); // the code itself may fault in once

    std::int64_t allocations = 0, lostWhileStalled = 0;
    long faults = 0;
    {
        const AllocationScope scope;
        const auto faultsBefore = threadPageFaults(); // a fresh ring must not fault on the audio thread
        for (int i = 0; i < 300; ++i) // writer running freely
            recorder.push (pointers.data(), slots, block);
        recorder.writerAllowance = 0; // ring fills, then blocks are lost
        for (int i = 0; i < 400; ++i)
            recorder.push (pointers.data(), slots, block);
        lostWhileStalled = recorder.lost.load();
        faults = threadPageFaults() - faultsBefore;
        recorder.writerAllowance = -1;
        allocations = scope.count();
    }
    ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getNumReady() == 0; }));
    {
        const AllocationScope scope;
        for (int i = 0; i < 50; ++i) // the gap goes into the loss queue
            recorder.push (pointers.data(), slots, block);
        allocations += scope.count();
    }
    recorder.stop();

    EXPECT_EQ (allocations, 0);
#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ (faults, 0); // a sanitizer's runtime maps its own shadow pages as it likes
#else
    juce::ignoreUnused (faults);
#endif
    EXPECT_GT (lostWhileStalled, 0);
    EXPECT_EQ (recorder.total.load(), 750 * block + 1);
}

TEST (Recorder, PushWhileTheLockIsHeldElsewhereReturnsAtOnceUncounted)
{
    TempDir date;
    Recorder recorder;
    ASSERT_TRUE (recorder.start (makeTake (1, 48000, 24, { 0 }), date.file()).ok());
    std::vector<float> samples (512, 0.5f);
    const float* pointers[] = { samples.data() };

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::SpinLock::ScopedLockType sl (recorder.lock);
        held = true;
        while (! release)
            std::this_thread::yield();
    });
    ASSERT_TRUE (waitUntil ([&] { return held.load(); }));

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        recorder.push (pointers, 1, 512);
    const auto took = std::chrono::steady_clock::now() - start;
    release = true;
    holder.join();

    EXPECT_LT (took, std::chrono::milliseconds (50));
    EXPECT_EQ (recorder.total.load(), 0);
    EXPECT_EQ (recorder.lost.load(), 0);
    recorder.push (pointers, 1, 512);
    EXPECT_EQ (recorder.total.load(), 512);
    recorder.stop();
}

// At 1000 Hz the ring holds 16384 samples: 16 blocks of 1000 fit, the 17th does not.
TEST (Recorder, LostBlocksComeBackAsSilenceAtTheirOwnPlaces)
{
    TempDir date;
    Recorder recorder;
    Feed feed (recorder, makeTake (1, 1000, 24, { 0, 3 }), 4);
    ASSERT_NO_FATAL_FAILURE (startStalled (recorder, feed, date.file()));

    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 16, 1000, true));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 3, 1000, false)); // first gap: 3000 samples
    EXPECT_EQ (recorder.pendingLost, 3000);

    recorder.writerAllowance = -1;
    ASSERT_TRUE (drained (recorder));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 5, 1000, true));
    ASSERT_TRUE (drained (recorder));

    recorder.writerAllowance = 0;
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 16, 1000, true));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 2, 1000, false)); // second gap: 2000 samples
    recorder.writerAllowance = -1;
    ASSERT_TRUE (drained (recorder));
    ASSERT_TRUE (feed.push (700));
    ASSERT_TRUE (feed.push (333));
    recorder.stop();

    EXPECT_EQ (recorder.lost.load(), 5000);
    EXPECT_EQ (recorder.total.load(), 16000 + 3000 + 5000 + 16000 + 2000 + 1033);
    EXPECT_FALSE (recorder.writeError.load());
    expectTakeOnDisk (recorder, feed, date.file());

    // Each gap is reported at its place in the take, where the files hold its silence.
    Recorder::Loss gap;
    ASSERT_TRUE (recorder.nextLoss (gap));
    EXPECT_EQ (gap.position, 16000);
    EXPECT_EQ (gap.count, 3000);
    ASSERT_TRUE (recorder.nextLoss (gap));
    EXPECT_EQ (gap.position, 16000 + 3000 + 5000 + 16000);
    EXPECT_EQ (gap.count, 2000);
    EXPECT_FALSE (recorder.nextLoss (gap));
}

TEST (Recorder, StopDuringAGapEndsWithThePendingSilence)
{
    TempDir date;
    Recorder recorder;
    Feed feed (recorder, makeTake (1, 1000, 16, { 1 }), 2);
    ASSERT_NO_FATAL_FAILURE (startStalled (recorder, feed, date.file()));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 16, 1000, true));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 3, 1000, false));
    recorder.stop(); // drains despite the stalled disk, then writes the 3000 pending samples

    EXPECT_EQ (recorder.lost.load(), 3000);
    EXPECT_EQ (recorder.pendingLost, 0);
    expectTakeOnDisk (recorder, feed, date.file());

    Recorder::Loss gap;
    ASSERT_TRUE (recorder.nextLoss (gap)) << "the silence that ended the take";
    EXPECT_EQ (gap.position, 16000);
    EXPECT_EQ (gap.count, 3000);
    EXPECT_FALSE (recorder.nextLoss (gap));
}

TEST (Recorder, FullLossQueueFoldsFurtherLossesIntoTheNextEntry)
{
    TempDir date;
    Recorder recorder;
    Feed feed (recorder, makeTake (1, 1000, 24, { 0 }), 1);
    ASSERT_NO_FATAL_FAILURE (startStalled (recorder, feed, date.file()));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 16, 1024, true)); // ring exactly full

    // Each round: a lost sample, the disk frees one sample, the next sample queues an entry.
    const auto oneRound = [&] {
        EXPECT_FALSE (feed.push (1));
        recorder.writerAllowance += 1;
        EXPECT_TRUE (waitUntil ([&] { return recorder.fifo.getFreeSpace() == 1; }));
    };
    for (int i = 0; i < 63; ++i)
    {
        oneRound();
        ASSERT_TRUE (feed.push (1));
    }
    EXPECT_EQ (recorder.lossFifo.getNumReady(), 63);

    oneRound();
    ASSERT_FALSE (feed.push (1)); // room in the ring, none in the loss queue: lost too
    EXPECT_EQ (recorder.pendingLost, 2);
    EXPECT_EQ (recorder.lossFifo.getNumReady(), 63);

    recorder.writerAllowance = -1;
    ASSERT_TRUE (drained (recorder));
    ASSERT_TRUE (feed.push (500)); // the folded losses enter as one entry
    EXPECT_EQ (recorder.pendingLost, 0);
    recorder.stop();

    EXPECT_EQ (recorder.lost.load(), 65);
    expectTakeOnDisk (recorder, feed, date.file());
}

TEST (Recorder, StopWhenIdleReturnsAtOnceAndKeepsTheCounts)
{
    TempDir date;
    Recorder recorder;
    recorder.stop();
    EXPECT_EQ (recorder.total.load(), 0);

    const auto take = makeTake (1, 8000, 24, { 0 });
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    Feed feed (recorder, take, 1);
    feed.push (800);
    recorder.stop();

    const auto start = std::chrono::steady_clock::now();
    recorder.stop();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (20));
    EXPECT_EQ (recorder.total.load(), 800);
    EXPECT_EQ (recorder.lost.load(), 0);
    recorder.push (feed.pointers.data(), 1, 800); // after the stop: ignored
    EXPECT_EQ (recorder.total.load(), 800);
}

TEST (Recorder, ANewTakeClosesThePreviousOne)
{
    TempDir date;
    Recorder recorder;
    const auto first = makeTake (1, 8000, 24, { 0 });
    ASSERT_TRUE (recorder.start (first, date.file()).ok());
    Feed feed (recorder, first, 1);
    for (int i = 0; i < 20; ++i)
        feed.push (400);

    ASSERT_TRUE (recorder.start (makeTake (2, 8000, 24, { 0 }), date.file()).ok());
    EXPECT_EQ (recorder.total.load(), 0);
    recorder.stop();
    const auto result = checkWav (date.file().getChildFile (first.tracks[0].file), 8000, 24, feed.expected[0]);
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

// 32 files at 48 kHz: one file's header is rewritten every 6000 samples written, in turn, and
// the peaks file reaches the disk once the turn has gone round every file.
TEST (Recorder, FlushesAreSpreadOneFileAtATime)
{
    TempDir date;
    Recorder recorder;
    const auto take = makeTake (1, 48000, 24, firstSlots (32));
    Feed feed (recorder, take, 32);
    ASSERT_NO_FATAL_FAILURE (startStalled (recorder, feed, date.file()));
    ASSERT_NO_FATAL_FAILURE (pushBlocks (feed, 200, 1000, true));

    const auto wav = [&] (int j) { return date.file().getChildFile (take.tracks[(size_t) j].file); };
    const auto cache = peaksFile (date.file(), take);
    for (int step = 1; step <= 32; ++step)
    {
        recorder.writerAllowance += 6000;
        // the flushed file grows on disk to its 6000 * step samples
        ASSERT_TRUE (waitUntil ([&] { return wav (step - 1).getSize() >= 6000 * step * 3; })) << step;
        // each pass of more than a tenth of a second hands the columns to the system too
        EXPECT_TRUE (waitUntil ([&] { return cache.getSize() == 8 + 32 * (6000 * step / 960); })) << step;
    }
    ASSERT_TRUE (waitUntil ([&] { return cache.getSize() == 8 + 200 * 32; }));

    juce::StringArray files;
    for (int j = 0; j < 32; ++j)
        files.add (wav (j).getFullPathName());
    const auto headerFrames = [&] {
        const auto result = runPython (supportFile ("wav_frames.py").getFullPathName(), files);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return juce::StringArray::fromLines (result.output.trim());
    };
    auto frames = headerFrames();
    ASSERT_EQ (frames.size(), 32);
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (frames[j].getIntValue(), 6000 * (j + 1)) << "file " << j;

    recorder.writerAllowance = -1;
    recorder.stop();
    frames = headerFrames();
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ (frames[j].getIntValue(), 200000) << "file " << j << " after the stop";
}

// From 16 files on, a second thread writes half of them in each pass: every file, the live
// columns and ondes.bin must still hold exactly what was pushed, across ring wraps.
TEST (Recorder, ManyFilesSharedBetweenTwoWritersHoldThePushedSamples)
{
    TempDir date;
    Recorder recorder;
    const auto take = makeTake (1, 8000, 24, firstSlots (24));
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    Feed feed (recorder, take, 24, { 3, 17 });
    for (int i = 0; i < 600; ++i) // 600 blocks of about 500 frames: the 64000-frame ring wraps
    {
        ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getFreeSpace() >= 600; }));
        ASSERT_TRUE (feed.push (480 + (i % 41)));
    }
    recorder.stop();

    EXPECT_FALSE (recorder.writeError.load());
    EXPECT_EQ (recorder.lost.load(), 0);
    expectTakeOnDisk (recorder, feed, date.file());
}
