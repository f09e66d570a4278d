#include "tests/core/PlayerFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace orv;
using namespace orv::test;

namespace
{
constexpr float tolerance = 1.0e-5f; // 24-bit files

float constant (int, std::int64_t) { return 0.5f; }

struct Loaded
{
    TempDir dir;
    Player player;
    Take take;

    Loaded (int tracks, std::int64_t length, double rate = 48000.0, const Signal& signal = positionSignal)
    {
        take = writeTake (dir.file(), tracks, length, rate, signal);
        EXPECT_TRUE (player.load (dir.file(), take).isEmpty());
    }

    bool startAndWait (Player::Span span)
    {
        player.requestStart (span);
        return waitFor ([&] { return player.playing.load(); });
    }
};
} // namespace

TEST (PlayerLoad, FadeAndRingFollowTheTakeRate)
{
    struct Case { double rate; int fade; int ring; };
    for (auto c : { Case { 48000.0, 240, 72000 }, Case { 8000.0, 40, 12000 }, Case { 2000.0, 16, 3000 } })
    {
        Loaded l (1, 100, c.rate);
        EXPECT_EQ (l.player.fadeLength, c.fade) << c.rate;
        EXPECT_EQ (l.player.ringSize(), c.ring) << c.rate;
        EXPECT_EQ (l.player.numChannels.load(), 1);
        EXPECT_EQ (l.player.takeLength(), 100);
    }

    // A rate of 0 read from a damaged date.json is taken as 48 kHz rather than leaving no ring.
    TempDir dir;
    auto take = writeTake (dir.file(), 1, 100, 48000.0, positionSignal);
    take.sampleRate = 0;
    Player player;
    player.load (dir.file(), take);
    EXPECT_EQ (player.fadeLength, 240);
    EXPECT_EQ (player.ringSize(), 72000);
}

TEST (PlayerLoad, MissingFilesPlaySilenceAndAreNamed)
{
    TempDir dir;
    auto take = writeTake (dir.file(), 3, 48000, 48000.0, positionSignal);
    dir.file().getChildFile (take.tracks[1].file).deleteFile();
    Player player;
    auto missing = player.load (dir.file(), take);
    EXPECT_EQ (missing, juce::StringArray { "02.wav" });
    ASSERT_EQ (player.numChannels.load(), 3);

    player.requestStart ({ 0, 0, 0 });
    auto out = collect (player, 3, 48000);
    ASSERT_EQ (out[0].size(), 48000u);
    for (size_t i = 1000; i < 47000; i += 997)
    {
        EXPECT_NEAR (out[0][i], positionSignal (0, (std::int64_t) i), tolerance);
        EXPECT_EQ (out[1][i], 0.0f);
        EXPECT_NEAR (out[2][i], positionSignal (2, (std::int64_t) i), tolerance);
    }
}

TEST (PlayerLoad, NothingLoadsWhenNoFileOpensOrPathsLeaveTheFolder)
{
    TempDir dir;
    auto take = writeTake (dir.file(), 2, 1000, 48000.0, positionSignal);
    // A file beside the date folder, reachable only by climbing out of it.
    auto outside = dir.file().getSiblingFile (dir.file().getFileName() + "-outside.wav");
    dir.file().getChildFile (take.tracks[0].file).copyFileTo (outside);
    take.tracks[0].file = "../" + outside.getFileName();
    take.tracks[1].file = "Audio/Prise 1/none.wav";

    Player player;
    auto missing = player.load (dir.file(), take);
    outside.deleteFile();
    EXPECT_EQ (missing.size(), 2);
    EXPECT_EQ (player.numChannels.load(), 0);
    EXPECT_TRUE (player.readers.empty());
    EXPECT_FALSE (player.isThreadRunning());
}

// A take length read from date.json is bounded by the files, a rate no interface runs at sizes
// the ring as 48 kHz does.
TEST (PlayerLoad, LengthAndRateFromTheFileAreBoundedByTheFiles)
{
    TempDir dir;
    const auto written = writeTake (dir.file(), 2, 1000, 48000.0, positionSignal);
    struct Case { std::int64_t length; double rate; std::int64_t played; int ring; };
    const Case cases[] = { { 1000000000000000000, 48000.0, 1000, 72000 }, { -5, 48000.0, 0, 72000 },
                           { 600, 48000.0, 600, 72000 }, { 1000, 1.0e12, 1000, 72000 }, { 1000, 96000.0, 1000, 144000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " samples at " + juce::String (c.rate) + " Hz");
        auto take = written;
        take.length = c.length;
        take.sampleRate = c.rate;
        Player player;
        ASSERT_TRUE (player.load (dir.file(), take).isEmpty());
        EXPECT_EQ (player.takeLength(), c.played);
        EXPECT_EQ (player.ringSize(), c.ring);
        player.cue (c.length);
        EXPECT_EQ (player.startPos.load(), c.played);
        player.requestStart ({ 0, 0, 0 });
        const auto out = collect (player, 2, 2000);
        EXPECT_EQ ((std::int64_t) out[0].size(), c.played);
        EXPECT_FALSE (player.playing.load());
    }
}

// Start at 0: the first 240 samples fade in from silence, the last 240 fade out, then the first
// dry chunk after the end of the take ends playback.
TEST (PlayerPlayback, FadesInAndOutAndEndsAfterTheTake)
{
    const std::int64_t length = 16000; // shorter than the 18000-sample pre-fill: read to its end before playing
    Loaded l (1, length, 48000.0, constant);
    ASSERT_TRUE (l.startAndWait ({ 0, 0, 0 }));
    EXPECT_TRUE (l.player.endRead.load());
    auto out = collect (l.player, 1, length + 1000)[0];
    ASSERT_EQ ((std::int64_t) out.size(), length);
    for (int i = 0; i < 240; ++i)
        EXPECT_NEAR (out[(size_t) i], 0.5f * (float) i / 240.0f, tolerance) << i;
    EXPECT_NEAR (out[240], 0.5f, tolerance);
    EXPECT_NEAR (out[(size_t) length - 241], 0.5f, tolerance);
    for (int k = 0; k < 240; ++k)
        EXPECT_NEAR (out[(size_t) (length - 1 - k)], 0.5f * (float) (k + 1) / 240.0f, tolerance) << k;
    EXPECT_FALSE (l.player.playing.load());
    EXPECT_EQ (l.player.played.load(), length);
    EXPECT_EQ (l.player.dryChunks.load(), 0); // the end of the take is no underrun
}

TEST (PlayerPlayback, LoopPassesAreFadedAndNeverEnd)
{
    Loaded l (1, 3 * 48000, 48000.0, constant);
    ASSERT_TRUE (l.startAndWait ({ 48000, 48000, 96000 }));
    EXPECT_EQ (l.player.loopStartShown.load(), 48000);
    EXPECT_EQ (l.player.loopEndShown.load(), 96000);
    auto out = collect (l.player, 1, 48000 * 5 / 2)[0];
    ASSERT_GE (out.size(), 120000u);
    for (size_t pass = 0; pass < 2; ++pass)
    {
        const size_t base = pass * 48000;
        for (int i = 0; i < 240; i += 7)
        {
            EXPECT_NEAR (out[base + (size_t) i], 0.5f * (float) i / 240.0f, tolerance) << pass << " " << i;
            EXPECT_NEAR (out[base + 47999 - (size_t) i], 0.5f * (float) (i + 1) / 240.0f, tolerance) << pass << " " << i;
        }
        EXPECT_NEAR (out[base + 24000], 0.5f, tolerance);
    }
    EXPECT_FALSE (l.player.endRead.load());
    EXPECT_TRUE (l.player.playing.load());
    l.player.pause();
    EXPECT_FALSE (l.player.playing.load());
}

// A loop that does not contain the start would leave the reader with nothing to read.
TEST (PlayerPlayback, StartOutsideTheLoopStartsAtTheLoop)
{
    Loaded l (1, 3 * 48000);
    ASSERT_TRUE (l.startAndWait ({ 120000, 48000, 96000 }));
    EXPECT_EQ (l.player.startPos.load(), 48000);
    auto out = collect (l.player, 1, 2000)[0];
    EXPECT_NEAR (out[1000], positionSignal (0, 49000), tolerance);
}

// A second request that arrives while the first is pre-filling wins: the first never plays.
// Holding requestLock while the reader pre-fills makes "arrives during the pre-fill" certain.
TEST (PlayerPlayback, OnlyTheSecondOfTwoQuickStartsPlays)
{
    Loaded l (16, 10 * 48000); // 16 tracks: a pre-fill long enough to catch
    bool overtaken = false;
    for (int attempt = 0; attempt < 50 && ! overtaken; ++attempt)
    {
        l.player.cue (0);
        l.player.requestStart ({ 50000, 0, 0 });
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (l.player.startPos.load() != 50000 && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        {
            const std::lock_guard<std::mutex> guard (l.player.requestLock);
            if (! l.player.playing.load()) // else the first was already served: try again
            {
                l.player.requested = { 100000, 0, 0 };
                overtaken = true;
            }
        }
    }
    ASSERT_TRUE (overtaken);
    l.player.notify();
    ASSERT_TRUE (waitFor ([&] { return l.player.playing.load(); }));
    EXPECT_FALSE (l.player.startRequested.load());
    EXPECT_EQ (l.player.startPos.load(), 100000);
    auto out = collect (l.player, 2, 1000);
    for (int i = 240; i < 1000; i += 37)
        for (int t = 0; t < 2; ++t)
            EXPECT_NEAR (out[(size_t) t][(size_t) i], positionSignal (t, 100000 + i), tolerance);

    // Two requests straight after each other end up playing the second.
    l.player.requestStart ({ 0, 0, 0 });
    l.player.requestStart ({ 200000, 0, 0 });
    ASSERT_TRUE (waitFor ([&] { return l.player.playing.load() && ! l.player.startRequested.load(); }));
    EXPECT_EQ (l.player.startPos.load(), 200000);
}

// The ring runs dry before the end: the missing samples are silence and playback goes on.
TEST (PlayerPlayback, UnderrunGivesSilenceAndPlaysOn)
{
    Loaded l (1, 20 * 48000);
    ASSERT_TRUE (l.startAndWait ({ 0, 0, 0 }));
    const int m = l.player.ringSize() + 1000; // more than the ring can ever hold
    std::vector<float> chunk ((size_t) m, 1.0f);
    float* dest[] = { chunk.data() };
    ASSERT_TRUE (l.player.pull (dest, 1, m));
    const auto k = (size_t) l.player.played.load();
    ASSERT_GT (k, 0u);
    ASSERT_LT (k, (size_t) m);
    EXPECT_NEAR (chunk[k - 1], positionSignal (0, (std::int64_t) k - 1), tolerance);
    for (size_t i = k; i < (size_t) m; i += 13)
        EXPECT_EQ (chunk[i], 0.0f);
    EXPECT_TRUE (l.player.playing.load());
    EXPECT_EQ (l.player.dryChunks.load(), 1);
    auto more = collect (l.player, 1, 1000)[0];
    EXPECT_NEAR (more[500], positionSignal (0, (std::int64_t) k + 500), tolerance);
}

// A pause fades the next chunk out (gain 1 - i/m) and stops; without any callback the
// hand-shake gives up after about 100 ms.
TEST (PlayerStop, PauseFadesOneChunkOrTimesOut)
{
    Loaded l (1, 10 * 48000, 48000.0, constant);
    ASSERT_TRUE (l.startAndWait ({ 0, 0, 0 }));
    collect (l.player, 1, 2000);

    std::thread pauser ([&] { l.player.pause(); });
    ASSERT_TRUE (waitFor ([&] { return l.player.stopRequested.load(); }));
    const int m = 200;
    std::vector<float> chunk ((size_t) m);
    float* dest[] = { chunk.data() };
    ASSERT_TRUE (l.player.pull (dest, 1, m));
    pauser.join();
    for (int i = 0; i < m; ++i)
        EXPECT_NEAR (chunk[(size_t) i], 0.5f * (1.0f - (float) i / (float) m), tolerance) << i;
    EXPECT_FALSE (l.player.playing.load());
    EXPECT_FALSE (l.player.stopRequested.load());
    EXPECT_FALSE (l.player.pull (dest, 1, m));

    ASSERT_TRUE (l.startAndWait ({ 0, 0, 0 }));
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    l.player.pause();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_FALSE (l.player.playing.load());
    EXPECT_GE (waited, 90.0);
    EXPECT_LT (waited, 1000.0);
}

TEST (PlayerStop, CueStopsAndClampsThePosition)
{
    Loaded l (1, 48000);
    struct Case { std::int64_t asked, placed; };
    for (auto c : { Case { -10, 0 }, Case { 48000 + 1000, 48000 }, Case { 1234, 1234 } })
    {
        ASSERT_TRUE (l.startAndWait ({ 0, 0, 0 }));
        collect (l.player, 1, 512);
        l.player.cue (c.asked);
        EXPECT_FALSE (l.player.playing.load());
        EXPECT_FALSE (l.player.startRequested.load());
        EXPECT_EQ (l.player.startPos.load(), c.placed);
        EXPECT_EQ (l.player.played.load(), 0);
    }
    l.player.close();
    EXPECT_EQ (l.player.numChannels.load(), 0);
    EXPECT_TRUE (l.player.readers.empty());
    EXPECT_FALSE (l.player.isThreadRunning());
}

// A close that comes while the reader pre-fills for a start leaves nothing playing. The reader
// waits after its pre-fill, and holding requestLock keeps it from the start until close() has begun.
TEST (PlayerStop, CloseDuringThePreFillLeavesNothingPlaying)
{
    Loaded l (16, 10 * 48000);
    l.player.pauseAfterPrefillMs = 500;
    std::unique_lock<std::mutex> held (l.player.requestLock, std::defer_lock);
    l.player.cue (0);
    l.player.requestStart ({ 50000, 0, 0 });
    ASSERT_TRUE (waitFor ([&] { return l.player.startPos.load() == 50000; }));
    held.lock();
    ASSERT_FALSE (l.player.playing.load());
    std::thread closer ([&] { l.player.close(); });
    ASSERT_TRUE (waitFor ([&] { return l.player.threadShouldExit(); }));
    held.unlock();
    closer.join();
    EXPECT_FALSE (l.player.playing.load());
    EXPECT_FALSE (l.player.startRequested.load());
    EXPECT_EQ (l.player.numChannels.load(), 0);
    float sample = 0.0f;
    float* dest[] = { &sample };
    EXPECT_FALSE (l.player.pull (dest, 1, 1));

    // The same race left to the scheduler: close 0 to 2 ms after the request.
    TempDir dir;
    const auto take = writeTake (dir.file(), 4, 10 * 48000, 48000.0, positionSignal);
    for (int i = 0; i < 60; ++i)
    {
        Player player;
        ASSERT_EQ (player.load (dir.file(), take).size(), 0);
        player.requestStart ({ 0, 0, 0 });
        if (i % 3 > 0)
            juce::Thread::sleep (i % 3 - 1);
        player.close();
        ASSERT_FALSE (player.playing.load()) << "try " << i;
        ASSERT_FALSE (player.startRequested.load()) << "try " << i;
    }
}

// The audio side: while another thread holds the spin the chunk is refused at once, and
// pulling never allocates.
TEST (PlayerPull, RefusesWhileSpinIsHeldAndNeverAllocates)
{
    Loaded l (4, 10 * 48000);
    ASSERT_TRUE (l.startAndWait ({ 0, 0, 0 }));
    std::vector<std::vector<float>> work (4, std::vector<float> (256));
    float* dest[] = { work[0].data(), work[1].data(), work[2].data(), work[3].data() };

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&] {
        const juce::SpinLock::ScopedLockType guard (l.player.spin);
        held = true;
        waitFor ([&] { return release.load(); });
    });
    ASSERT_TRUE (waitFor ([&] { return held.load(); }));
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (l.player.pull (dest, 4, 256));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 5.0);
    EXPECT_EQ (l.player.played.load(), 0);
    release = true;
    holder.join();

    AllocationScope scope;
    int served = 0;
    for (int i = 0; i < 1000; ++i)
        served += l.player.pull (dest, 4, 256 - i % 3) ? 1 : 0;
    EXPECT_EQ (scope.count(), 0);
    EXPECT_EQ (served, 1000);
}

namespace
{
// A player with no reader: a ring of 100 samples whose next chunk starts at `readAt`, `ready`
// samples in it. The same samples every time, a NaN and a -0 among them.
struct RingOnly
{
    static constexpr int size = 100;
    Player player;

    RingOnly (int readAt, int ready)
    {
        player.ring.setSize (2, size);
        juce::Random random (3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                player.ring.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        player.ring.setSample (0, 30, std::numeric_limits<float>::quiet_NaN());
        player.ring.setSample (0, 85, std::numeric_limits<float>::quiet_NaN());
        player.ring.setSample (1, 12, -0.0f);
        player.ringChannels.assign (player.ring.getArrayOfWritePointers(), player.ring.getArrayOfWritePointers() + 2);
        player.fifo.setTotalSize (size);
        player.fifo.finishedWrite (readAt);
        player.fifo.finishedRead (readAt);
        player.fifo.finishedWrite (ready);
        player.numChannels = 2;
        player.playing = true;
    }
    ~RingOnly() { player.playing = false; }
};

// The chunk's gain as it was once applied, over the pulled chunk, and the meter's reading of it.
void rampAfterThePull (float* s, int m, ChunkGain g)
{
    if (g.from == g.to)
    {
        if (g.from == 0.0f)
            std::fill (s, s + m, 0.0f);
        else if (g.from != 1.0f)
            for (int i = 0; i < m; ++i)
                s[i] *= g.from;
        return;
    }
    const float step = (g.to - g.from) / (float) m;
    for (int i = 0; i < m; ++i)
        s[i] *= g.from + step * (float) i;
}

float meterOf (const float* s, int m)
{
    float peak = 0.0f;
    for (int i = 0; i < m; ++i)
        if (std::abs (s[i]) > peak)
            peak = std::abs (s[i]);
    return peak;
}
} // namespace

// The gains applied on the way out of the ring give, bit for bit, what the plain pull followed
// by the ramp gives, and the peak a meter would read from it: whole, wrapped, dry mid-chunk and
// fading out, for gains held at 1, at 0 or elsewhere and ramps both ways.
TEST (PlayerPull, GainsOnTheWayEqualTheRampAfterThePull)
{
    struct Layout { const char* name; int readAt, ready; bool stopping; };
    const Layout layouts[] = { { "whole", 10, 99, false },
                               { "wrapped", 80, 99, false },
                               { "dry", 80, 30, false },
                               { "fading out", 80, 99, true } };
    const ChunkGain gains[] = { { 1, 1 }, { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0.5f, 0.5f }, { 0.25f, 1 } };
    constexpr int m = 61; // neither a whole number of vectors nor of pieces

    for (const auto& layout : layouts)
        for (const auto& gain : gains)
        {
            SCOPED_TRACE (testing::Message() << layout.name << " " << gain.from << " -> " << gain.to);
            std::vector<std::vector<float>> want (2, std::vector<float> (m, 9.0f)), got = want;
            float* wantDest[] = { want[0].data(), want[1].data() };
            float* gotDest[] = { got[0].data(), got[1].data() };

            RingOnly plain (layout.readAt, layout.ready), gained (layout.readAt, layout.ready);
            plain.player.stopRequested = layout.stopping;
            gained.player.stopRequested = layout.stopping;
            ASSERT_TRUE (plain.player.pull (wantDest, 2, m));
            const ChunkGain both[] = { gain, { 1, 1 } }; // the second channel's never ramps
            float peaks[] = { -1.0f, -1.0f };
            ASSERT_TRUE (gained.player.pull (gotDest, 2, m, both, peaks));

            for (int c = 0; c < 2; ++c)
            {
                rampAfterThePull (want[(size_t) c].data(), m, both[c]);
                EXPECT_EQ (std::memcmp (want[(size_t) c].data(), got[(size_t) c].data(), sizeof (float) * m), 0)
                    << "channel " << c;
                EXPECT_EQ (peaks[c], meterOf (want[(size_t) c].data(), m)) << "channel " << c;
            }
            EXPECT_EQ (gained.player.played.load(), plain.player.played.load());
            EXPECT_EQ (gained.player.playing.load(), plain.player.playing.load());
        }
}
