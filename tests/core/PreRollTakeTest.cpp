#include "audio/Mirror.h"
#include "tests/core/EngineFixture.h"
#include "tests/core/RecorderFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orv;
using namespace orv::test;

namespace
{
constexpr int tracks = 20; // past 16: the writer's partner writes half of the files
constexpr int keptFrames = 20000;
constexpr std::int64_t live = 400000; // past the recorder's 8 s ring: it wraps

// An engine fed input c = testSignal (c, frame) in uneven blocks, counted from frame 0.
struct Rig
{
    TempDir dir;
    Engine engine;
    AnnouncingDevice device { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }, {} };
    std::vector<std::vector<float>> data = std::vector<std::vector<float>> ((size_t) tracks, std::vector<float> (2048));
    std::vector<const float*> pointers;
    std::int64_t frame = 0;
    int turn = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> lostFrames; // input frames of the blocks lost

    Rig()
    {
        for (auto& d : data)
            pointers.push_back (d.data());
        engine.audioDeviceAboutToStart (&device);
        EXPECT_TRUE (engine.preRoll.configure (firstSlots (tracks), keptFrames, tracks, engine.lock));
    }

    void feed (std::int64_t count, bool waitForRoom = true)
    {
        static constexpr int sizes[] = { 1, 37, 256, 1031, 480, 2048 };
        while (count > 0)
        {
            const int n = (int) std::min<std::int64_t> (count, sizes[turn++ % 6]);
            for (int c = 0; c < tracks; ++c)
                for (int i = 0; i < n; ++i)
                    data[(size_t) c][(size_t) i] = testSignal (c, frame + i);
            // a writer slower than the test: wait for room rather than lose blocks
            while (waitForRoom && engine.recorder.recording.load() && engine.recorder.fifo.getFreeSpace() < n)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto lostBefore = engine.recorder.lost.load();
            engine.audioDeviceIOCallbackWithContext (pointers.data(), tracks, nullptr, 0, n, {});
            if (engine.recorder.lost.load() != lostBefore)
                lostFrames.push_back ({ frame, frame + n });
            frame += n;
            count -= n;
        }
    }
};
} // namespace

// Record with frames kept: each file is the input from `prefix` frames before the press to the
// stop, without a gap or a repeated sample, across the pre-roll's and the ring's wraps, whatever
// broke the kept audio shortly before.
TEST (PreRollTake, FilesBeginWithTheKeptFramesExactlyFollowedByTheLiveOnes)
{
    struct Case
    {
        const char* what;
        std::int64_t wanted;
        int breakAt;       // frames before the press: 0 nothing, else a device start or a patch change
        bool patch;        // the break is track 1 patched to input 5
        std::int64_t prefix;
    } cases[] = {
        { "the span, kept whole", 15000, 0, false, 15000 },
        { "more than kept: all of it", 30000, 0, false, keptFrames },
        { "a device start 6000 frames before", 15000, 6000, false, 6000 },
        { "a patch change 9000 frames before", 15000, 9000, true, 9000 },
        { "none", 0, 0, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig;
        rig.feed (50000 - c.breakAt);
        int inputOf1 = 1;
        if (c.breakAt > 0 && c.patch)
        {
            rig.engine.patchIn[1] = 5;
            inputOf1 = 5;
        }
        else if (c.breakAt > 0)
            rig.engine.audioDeviceAboutToStart (&rig.device);
        rig.feed (c.breakAt);
        const auto press = rig.frame;

        const auto take = makeTake (1, 48000.0, 24, firstSlots (tracks));
        ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, c.wanted).ok());
        rig.feed (live);
        rig.engine.recorder.stop();
        EXPECT_EQ (rig.engine.recorder.prefixFrames.load(), c.prefix);
        EXPECT_EQ (rig.engine.recorder.total.load(), c.prefix + live);
        EXPECT_EQ (rig.engine.recorder.lost.load(), 0);

        for (int t : { 0, 1, 9, 10, 19 }) // written by the writer and by its partner
        {
            const int input = t == 1 ? inputOf1 : t;
            std::vector<float> expected;
            for (std::int64_t n = press - c.prefix; n < press + live; ++n)
                expected.push_back (testSignal (input, n));
            const auto judged = checkWav (rig.dir.file().getChildFile (take.tracks[(size_t) t].file), 48000.0, 24, expected);
            EXPECT_EQ (judged.exitCode, 0) << "track " << t << ": " << judged.output;
        }
    }
}

// Blocks lost to a stalled writer are silence at their own place, after the kept frames.
TEST (PreRollTake, LostBlocksStayWhereTheyHappened)
{
    Rig rig;
    rig.feed (30000);
    const auto press = rig.frame;
    const auto take = makeTake (1, 48000.0, 24, { 0, 7 });
    rig.engine.recorder.writerAllowance = 0; // the disk stalls: the kept frames go, the ring fills
    ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, 15000).ok());
    rig.feed (400000, false);
    const auto lost = rig.engine.recorder.lost.load();
    ASSERT_GT (lost, 0);
    rig.engine.recorder.writerAllowance = -1;
    rig.feed (10000);
    rig.engine.recorder.stop();
    EXPECT_EQ (rig.engine.recorder.total.load(), 15000 + 410000);
    EXPECT_EQ (rig.engine.recorder.lost.load(), lost);

    std::vector<float> expected;
    for (std::int64_t n = press - 15000; n < press + 410000; ++n)
    {
        const bool dropped = std::any_of (rig.lostFrames.begin(), rig.lostFrames.end(),
                                          [n] (const auto& r) { return n >= r.first && n < r.second; });
        expected.push_back (dropped ? 0.0f : testSignal (7, n));
    }
    const auto judged = checkWav (rig.dir.file().getChildFile (take.tracks[1].file), 48000.0, 24, expected);
    EXPECT_EQ (judged.exitCode, 0) << judged.output;
}

// After a take, keeping starts again from nothing: the next take begins with what was kept since,
// never with the frames the previous one was given.
TEST (PreRollTake, NextTakeBeginsWithWhatWasKeptSince)
{
    Rig rig;
    rig.feed (30000);
    auto take = makeTake (1, 48000.0, 24, { 0, 3 });
    ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, 15000).ok());
    rig.feed (1000);
    rig.engine.recorder.stop();
    EXPECT_EQ (rig.engine.recorder.prefixFrames.load(), 15000);

    rig.feed (4000);
    const auto press = rig.frame;
    take = makeTake (2, 48000.0, 24, { 0, 3 });
    ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, 15000).ok());
    rig.feed (1000);
    rig.engine.recorder.stop();
    EXPECT_EQ (rig.engine.recorder.prefixFrames.load(), 4000);
    std::vector<float> expected;
    for (std::int64_t n = press - 4000; n < press + 1000; ++n)
        expected.push_back (testSignal (3, n));
    const auto judged = checkWav (rig.dir.file().getChildFile (take.tracks[1].file), 48000.0, 24, expected);
    EXPECT_EQ (judged.exitCode, 0) << judged.output;

    // A take of a track that was not kept begins at the press.
    take = makeTake (3, 48000.0, 24, { 0, 25 });
    rig.feed (4000);
    ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, 15000).ok());
    rig.feed (1000);
    rig.engine.recorder.stop();
    EXPECT_EQ (rig.engine.recorder.prefixFrames.load(), 0);
    EXPECT_EQ (rig.engine.recorder.total.load(), 1000);
}

// The callback keeps, hands over and records without allocating.
TEST (PreRollTake, CallbackKeepingAndHandingOverAllocatesNothing)
{
    Rig rig;
    rig.feed (4096); // the first blocks page the fixture in
    {
        AllocationScope scope;
        rig.feed (60000);
        rig.engine.patchIn[2] = 7;
        rig.feed (5000);
        EXPECT_EQ (scope.count(), 0);
    }
    const auto take = makeTake (1, 48000.0, 24, firstSlots (tracks));
    ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, 15000).ok());
    {
        AllocationScope scope;
        rig.feed (20000);
        EXPECT_EQ (scope.count(), 0);
    }
    rig.engine.recorder.stop();
    AllocationScope scope;
    rig.feed (5000);
    EXPECT_EQ (scope.count(), 0);
    EXPECT_EQ (rig.engine.preRoll.kept.load(), 5000);
}

// With a copy of the take, the copy begins with the same kept frames: both folders hold the
// same bytes, the kept audio included, and the copy dropped nothing.
TEST (PreRollTake, TheCopyBeginsWithTheKeptFramesToo)
{
    Rig rig;
    rig.feed (50000);
    const auto press = rig.frame;
    const auto take = makeTake (1, 48000.0, 24, firstSlots (tracks));
    TempDir copyDir;
    Mirror mirror;
    ASSERT_TRUE (mirror.start (take, copyDir.file()).ok());
    rig.engine.recorder.mirror = &mirror;
    ASSERT_TRUE (rig.engine.recorder.start (take, rig.dir.file(), &rig.engine.preRoll, 15000).ok());
    // paced as a device would be, so that a copy slower than the test drops nothing
    for (std::int64_t done = 0; done < live; done += 5000)
    {
        rig.feed (5000);
        while (rig.engine.recorder.fifo.getNumReady() + mirror.backlog() > mirror.queueFrames() / 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    rig.engine.recorder.stop();
    mirror.finish();
    ASSERT_TRUE (waitUntil ([&] { return mirror.finished(); }));
    rig.engine.recorder.mirror = nullptr;

    EXPECT_FALSE (mirror.failed());
    EXPECT_EQ (mirror.dropped.load(), 0);
    EXPECT_EQ (mirror.framesOnDisk.load(), 15000 + live);
    for (int t : { 0, 10, 19 })
    {
        const auto& path = take.tracks[(size_t) t].file;
        juce::MemoryBlock mainBytes, copyBytes;
        ASSERT_TRUE (rig.dir.file().getChildFile (path).loadFileAsData (mainBytes));
        ASSERT_TRUE (copyDir.file().getChildFile (path).loadFileAsData (copyBytes));
        EXPECT_TRUE (mainBytes == copyBytes) << path;
        std::vector<float> expected;
        for (std::int64_t n = press - 15000; n < press + live; ++n)
            expected.push_back (testSignal (t, n));
        const auto judged = checkWav (copyDir.file().getChildFile (path), 48000.0, 24, expected);
        EXPECT_EQ (judged.exitCode, 0) << path << ": " << judged.output;
    }
}
