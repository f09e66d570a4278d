#include "audio/PreRoll.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv;
using namespace orv::test;

namespace
{
float sampleOf (int track, std::int64_t n) { return (float) ((n * 31 + track * 1000) % 65536) / 65536.0f; }

// Blocks of the known signal for every track slot, counted from frame 0.
struct Inputs
{
    std::vector<std::vector<float>> data = std::vector<std::vector<float>> (128);
    std::vector<const float*> pointers = std::vector<const float*> (128, nullptr);
    std::vector<int> patch = std::vector<int> (128);
    std::int64_t frame = 0;

    Inputs()
    {
        for (int t = 0; t < 128; ++t)
            patch[(size_t) t] = t;
    }

    void keep (PreRoll& p, int n)
    {
        for (int t = 0; t < 128; ++t)
        {
            data[(size_t) t].resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                data[(size_t) t][(size_t) i] = sampleOf (t, frame + i);
            pointers[(size_t) t] = data[(size_t) t].data();
        }
        p.keep (pointers.data(), patch.data(), 128, n);
        frame += n;
    }
};

// The last `count` frames kept of `track`, oldest first, read as the writer reads them.
std::vector<float> lastKept (const PreRoll& p, int track, std::int64_t count)
{
    std::vector<float> out;
    const float* row = p.row (track);
    if (row == nullptr)
        return out;
    for (int i = 0, at = p.firstOf (count); i < count; ++i, at = (at + 1) % p.frames())
        out.push_back (row[at]);
    return out;
}

std::vector<float> signal (int track, std::int64_t from, std::int64_t count)
{
    std::vector<float> out;
    for (std::int64_t n = from; n < from + count; ++n)
        out.push_back (sampleOf (track, n));
    return out;
}
} // namespace

TEST (PreRollDecisions, TakeStartIsTheSpanPlusTheQuestionAsFarAsKept)
{
    struct Case
    {
        std::int64_t span, sincePress, kept, start;
    } cases[] = {
        { 0, 0, 1000, 0 },          // none: today's takes
        { 0, 500, 1000, 0 },        // none, even after a question
        { 480, 0, 1000, 480 },      // the span, kept whole
        { 480, 192, 1000, 672 },    // the question's time covered
        { 480, 900, 1000, 1000 },   // a long question: as far as kept
        { 480, 0, 300, 300 },       // a device start or arming shortly before: as far as kept
        { 480, 0, 0, 0 },           // nothing kept
        { 480, -5, 1000, 480 },     // no press noted
    };
    for (const auto& c : cases)
        EXPECT_EQ (PreRoll::takeStart (c.span, c.sincePress, c.kept), c.start)
            << c.span << " " << c.sincePress << " " << c.kept;
}

TEST (PreRollDecisions, MemoryCostAndBound)
{
    // 30 s and the question's 10 s of 128 tracks at 48 kHz, as floats.
    EXPECT_EQ (PreRoll::bytesFor (30, 48000.0, 128), std::int64_t (40) * 48000 * 128 * 4);
    EXPECT_EQ (PreRoll::bytesFor (0, 48000.0, 128), 0);
    EXPECT_EQ (PreRoll::bytesFor (10, 48000.0, 0), 0);
    EXPECT_EQ (PreRoll::framesFor (5, 44100.0), 15 * 44100);
    EXPECT_EQ (PreRoll::framesFor (0, 48000.0), 0);
    EXPECT_EQ (PreRoll::framesFor (10, 0.0), 0);

    constexpr std::int64_t gb = std::int64_t (1) << 30;
    struct Case
    {
        std::int64_t bytes, memory;
        bool fits;
    } cases[] = {
        { 0, 0, true },              // nothing to keep always fits
        { gb, 2 * gb, true },        // half the machine
        { gb + 1, 2 * gb, false },
        { PreRoll::bytesFor (60, 96000.0, 128), 6 * gb, false },
        { PreRoll::bytesFor (60, 48000.0, 128), 8 * gb, true },
        { 100, 0, false },           // memory unknown
        { PreRoll::bytesFor (60, 1.0e8, 128), 1024 * gb, false }, // past the frames an int counts
    };
    for (const auto& c : cases)
        EXPECT_EQ (PreRoll::fits (c.bytes, c.memory), c.fits) << c.bytes << " " << c.memory;
}

// Across wraps and uneven blocks (one longer than what is kept), the rows hold the last frames of
// every armed track exactly; unarmed slots are not kept.
TEST (PreRollKeep, LastFramesExactAcrossWraps)
{
    juce::SpinLock lock;
    PreRoll p;
    ASSERT_TRUE (p.configure ({ 3, 0, 127 }, 1000, 8, lock));
    EXPECT_EQ (p.frames(), 1000);
    EXPECT_EQ (p.row (1), nullptr);
    Inputs in;
    for (int n : { 1, 37, 600, 999, 1001, 2500, 3, 256, 256, 700 })
    {
        in.keep (p, n);
        const auto kept = std::min<std::int64_t> (in.frame, 1000);
        ASSERT_EQ (p.kept.load(), kept);
        for (int t : { 3, 0, 127 })
            ASSERT_EQ (lastKept (p, t, kept), signal (t, in.frame - kept, kept)) << n << " " << t;
        const auto last = std::min<std::int64_t> (kept, 10);
        ASSERT_EQ (lastKept (p, 0, last), signal (0, in.frame - last, last));
    }
    EXPECT_EQ (p.seen.load(), in.frame);
}

// What breaks the kept audio from the live audio drops it: a kept track patched to another input,
// a block unseen, an empty() (device start, arming); the span then grows again from there.
TEST (PreRollKeep, ChangesDropWhatWasKept)
{
    juce::SpinLock lock;
    PreRoll p;
    ASSERT_TRUE (p.configure ({ 0, 1 }, 500, 2, lock));
    Inputs in;
    in.keep (p, 400);
    in.patch[5] = 9; // not kept: no matter
    in.keep (p, 10);
    EXPECT_EQ (p.kept.load(), 410);
    in.patch[1] = 2;
    in.keep (p, 30);
    EXPECT_EQ (p.kept.load(), 30);
    EXPECT_EQ (lastKept (p, 0, 30), signal (0, in.frame - 30, 30));

    p.skip (64);
    EXPECT_EQ (p.kept.load(), 0);
    in.frame += 64;
    in.keep (p, 100);
    EXPECT_EQ (p.kept.load(), 100);

    p.empty();
    EXPECT_EQ (p.kept.load(), 100); // applied by the audio thread, at its next block
    in.keep (p, 20);
    EXPECT_EQ (p.kept.load(), 20);
    EXPECT_EQ (lastKept (p, 1, 20), signal (1, in.frame - 20, 20));

    // Arming another track: nothing allocated when the rows were reserved, and nothing kept.
    const float* before = p.row (0);
    ASSERT_TRUE (p.configure ({ 0, 1 }, 500, 2, lock));
    EXPECT_EQ (p.row (0), before);
    EXPECT_EQ (p.kept.load(), 0);
    // Nothing armed for a while: the memory stays, so that arming again allocates nothing (and the
    // tick, which compares frames(), does not configure again and again).
    ASSERT_TRUE (p.configure ({}, 500, 2, lock));
    EXPECT_EQ (p.frames(), 500);
    ASSERT_TRUE (p.configure ({ 1 }, 500, 2, lock));
    EXPECT_EQ (p.row (1), before);
    ASSERT_TRUE (p.configure ({}, 0, 0, lock));
    EXPECT_EQ (p.row (0), nullptr);
    in.keep (p, 20);
    EXPECT_EQ (p.kept.load(), 0);
}

// The take's first block hands the kept frames over: nothing more is kept into them (nor emptied
// by a device start) until the take's writer releases them.
TEST (PreRollKeep, HandOverFreezesUntilReleased)
{
    juce::SpinLock lock;
    PreRoll p;
    ASSERT_TRUE (p.configure ({ 0 }, 1000, 1, lock));
    Inputs in;
    in.keep (p, 700);
    EXPECT_EQ (p.handOver (480), 480);
    const auto frozen = in.frame;
    in.keep (p, 300);
    p.empty();
    p.skip (10);
    in.keep (p, 300);
    EXPECT_EQ (lastKept (p, 0, 480), signal (0, frozen - 480, 480));
    EXPECT_EQ (p.handOver (480), 0); // a second take gets nothing stale

    p.release();
    in.keep (p, 50);
    EXPECT_EQ (p.kept.load(), 50);
    EXPECT_EQ (p.handOver (480), 50); // as far as kept since
    p.release();
    EXPECT_EQ (p.handOver (480), 0);   // released, then handed over before any block: nothing kept
}

TEST (PreRollRealtime, KeepingAllocatesNothing)
{
    juce::SpinLock lock;
    PreRoll p;
    std::vector<int> all;
    for (int t = 0; t < 128; ++t)
        all.push_back (t);
    ASSERT_TRUE (p.configure (all, 48000, 128, lock));
    Inputs in;
    in.keep (p, 256); // the fixture's own buffers grow here
    std::vector<const float*> some (in.pointers);
    some[7] = nullptr;
    AllocationScope scope;
    for (int i = 0; i < 400; ++i)
    {
        const int n = 1 + (i * 97) % 256;
        p.keep (some.data(), in.patch.data(), 128, n);
        if (i % 50 == 0)
            p.skip (n);
        if (i % 70 == 0)
        {
            p.handOver (1000);
            p.release();
        }
        p.empty();
    }
    p.keep (nullptr, nullptr, 0, 64);
    EXPECT_EQ (scope.count(), 0);
}
