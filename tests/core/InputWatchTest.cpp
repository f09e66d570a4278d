/*
 * Feeds made-up input histories to the fault judge, and sample blocks to the watch that gathers
 * the judge's figures. The judge hands back the track's next state with its result, and the loop
 * passes that state into the next call. The watch is held against PlainWatch, a slow reading of
 * the same blocks, once with SSE2 and once with wide vectors, and must agree exactly. PlainWatch
 * is itself checked first against run counts written by hand. Taking a track's figures empties its
 * peak and clip count, but a held value's run goes on across takes.
 */
#include "audio/InputWatch.h"
#include "model/InputVerdict.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace orv;

namespace
{
constexpr double rate = 1000.0; // one period = 100 samples = 0.1 s below

// One look of the watch: what the input did over a tenth of a second.
enum Period
{
    tone,   // signal
    zero,   // digital silence
    frozen, // one non-zero value, continuing
    clip,   // signal with full-scale runs
};

// Periods are laid end to end and tenths are counted from 1 over the whole history. With 50 tenths
// of tone and then silence, the hundredth silent tenth is number 150, and the silence starts at
// sample 50 * 100 = 5000.
struct History
{
    const char* what;
    std::vector<std::pair<Period, int>> periods; // (what, how many tenths)
    // expected events: fault, +1 raised / -1 cleared, at the end of tenth number `at`, and the
    // start given when raised
    struct Event
    {
        InputFault fault;
        int change;
        int at;
        // In samples, not tenths. Cleared events leave it at 0 because the test compares it on
        // raised events alone.
        std::int64_t start = 0;
    };
    std::vector<Event> events;
};

TEST (InputVerdict, SignalHistories)
{
    using F = InputFault;
    // A fault is raised at the end of the tenth that completes its time. Clipping counts from the
    // first clip with short pauses included: in the last history it is raised at tenth 30, though
    // just 22 of those tenths clipped. It clears on the sixth tenth without a clip, so a last clip
    // in tenth 41 gives 47 and one in tenth 38 gives 44.
    const History histories[] = {
        { "signal throughout: nothing", { { tone, 300 } }, {} },
        { "an input silent from the start is a spare, never flagged", { { zero, 300 } }, {} },
        { "silent after signal: flagged after 10 s, cleared at the return",
          { { tone, 50 }, { zero, 150 }, { tone, 10 } },
          { { F::silence, 1, 150, 5000 }, { F::silence, -1, 201 } } },
        { "9.9 s of silence is not enough", { { tone, 5 }, { zero, 99 }, { tone, 5 } }, {} },
        { "frozen for 1 s: stuck, cleared when it moves",
          { { tone, 20 }, { frozen, 15 }, { tone, 5 } },
          { { F::stuck, 1, 30, 2000 }, { F::stuck, -1, 36 } } },
        { "frozen 0.9 s is not stuck", { { tone, 20 }, { frozen, 9 }, { tone, 5 } }, {} },
        { "full-scale runs for 3 s: clipping, cleared after half a second without",
          { { tone, 10 }, { clip, 31 }, { tone, 10 } },
          { { F::clipping, 1, 40, 1000 }, { F::clipping, -1, 47 } } },
        { "a few clips now and then are not", { { clip, 5 }, { tone, 10 }, { clip, 5 }, { tone, 10 }, { clip, 5 } }, {} },
        { "clips that never pause for half a second add up",
          { { clip, 10 }, { tone, 4 }, { clip, 10 }, { tone, 4 }, { clip, 10 }, { tone, 10 } },
          { { F::clipping, 1, 30, 0 }, { F::clipping, -1, 44 } } },
    };

    for (const auto& h : histories)
    {
        // A new track for each history, so that no fault or start time leaks from one row into the
        // next.
        verdict::Track track;
        std::vector<History::Event> got;
        std::int64_t position = 0, run = 0;
        int tenth = 0;
        for (const auto& [period, count] : h.periods)
            for (int i = 0; i < count; ++i)
            {
                verdict::Reading r;
                r.peak = period == zero ? 0.0f : period == clip ? 1.0f : 0.5f;
                // The run grows by 100 samples per frozen tenth, as the watch would report it over
                // successive takes, and reaches 1000 samples (1 s) on the tenth one. Zeros give no
                // run, which keeps silence apart from a stuck input.
                run = period == frozen ? run + 100 : 0;
                r.constantRun = run;
                r.clipRuns = period == clip ? 4 : 0;
                const auto result = verdict::judge (track, r, position, position + 100, rate);
                position += 100;
                ++tenth;
                // The judge sees one tenth at a time, so times such as the 10 s of silence can add
                // up only if its state is handed on.
                track = result.next;
                // The changes are indexed by the fault's enum value, so two events in the same
                // tenth would be listed in enum order.
                for (int f = 0; f < 3; ++f)
                    if (const auto& c = result.changes[(size_t) f]; c.change != 0)
                        got.push_back ({ (InputFault) f, c.change, tenth, c.start });
            }
        // An assertion rather than an expectation: the loop below indexes both lists by the same
        // i.
        ASSERT_EQ (got.size(), h.events.size()) << h.what;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].fault, h.events[i].fault) << h.what << " #" << i;
            EXPECT_EQ (got[i].change, h.events[i].change) << h.what << " #" << i;
            EXPECT_EQ (got[i].at, h.events[i].at) << h.what << " #" << i;
            if (got[i].change > 0)
                EXPECT_EQ (got[i].start, h.events[i].start) << h.what << " #" << i;
        }
    }
}

TEST (InputWatch, GathersEachBlocksFiguresWithoutAllocating)
{
    InputWatch watch;
    std::vector<float> block (256);
    const auto fill = [&] (auto f) {
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = f ((int) i);
    };

    // The signal gets the index within the block, so every block of a case is alike. The run and
    // the clip count are totals over all blocks: 3 * 256 = 768 held samples, and 256 / 64 = 4
    // full-scale runs in each of 2 blocks, 8 in all.
    struct Case
    {
        const char* what;
        std::function<float (int)> signal;
        int blocks;
        float peak;
        std::int64_t run;
        int clipRuns;
    };
    // Held zeros must give a run of 0 while a held -0.25 counts, with its peak taken as a
    // magnitude. The lone NaN must neither become the peak nor spread into it.
    const Case cases[] = {
        { "a changing signal", [] (int i) { return i % 4 == 0 ? 0.5f : -0.25f * (float) (i % 3); }, 3, 0.5f, 0, 0 },
        { "digital silence", [] (int) { return 0.0f; }, 3, 0.0f, 0, 0 },
        { "one value held over blocks", [] (int) { return -0.25f; }, 3, 0.25f, 768, 0 },
        { "full scale in runs of 4 every 64 samples", [] (int i) { return i % 64 < 4 ? -1.0f : 0.1f; }, 2, 1.0f, 0, 8 },
        { "two full-scale samples are no run", [] (int i) { return i % 64 < 2 ? 1.0f : 0.1f; }, 1, 1.0f, 0, 0 },
        { "NaN is left out", [] (int i) { return i == 7 ? NAN : 0.125f * (float) (i % 2); }, 1, 0.125f, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // One watch serves all cases, so what the previous case left on track 11 has to go first.
        watch.restart();
        fill (c.signal);
        std::int64_t allocations = 0;
        float returned = 0.0f;
        for (int b = 0; b < c.blocks; ++b)
        {
            // The scope covers the gathering alone. Filling the block and the test's own messages
            // lie outside it and may allocate.
            const test::AllocationScope scope;
            returned = watch.gather (11, block.data(), (int) block.size());
            allocations += scope.count();
        }
        EXPECT_EQ (allocations, 0) << c.what;
        EXPECT_FLOAT_EQ (returned, c.peak) << c.what << ": the meter's peak";
        const auto r = watch.take (11);
        EXPECT_FLOAT_EQ (r.peak, c.peak) << c.what;
        EXPECT_EQ (r.constantRun, c.run) << c.what;
        EXPECT_EQ (r.clipRuns, c.clipRuns) << c.what;
        // The second take must find the peak and the clip count emptied. The run is not compared
        // here, since it outlives a take for as long as the value is held.
        const auto again = watch.take (11);
        EXPECT_EQ (again.peak, 0.0f) << c.what << ": taken once";
        EXPECT_EQ (again.clipRuns, 0) << c.what;
        EXPECT_EQ (watch.take (12).peak, 0.0f) << c.what << ": another track is untouched";
    }

    // A held value that changes starts its run again; a restart forgets the last take's run
    // and the runs at full scale not yet taken.
    fill ([] (int) { return 0.25f; });
    // 256 samples at 0.25 and then 256 at 0.5 must read 256, not 512: the run belongs to the
    // newest value.
    watch.gather (3, block.data(), 256);
    fill ([] (int) { return 0.5f; });
    watch.gather (3, block.data(), 256);
    EXPECT_EQ (watch.take (3).constantRun, 256);
    fill ([] (int i) { return i < 3 ? 1.0f : 0.5f; });
    // The three full-scale samples make one clip run that is still waiting to be taken when the
    // restart comes.
    watch.gather (3, block.data(), 256);
    watch.restart();
    fill ([] (int) { return 0.5f; });
    watch.gather (3, block.data(), 100);
    const auto afterRestart = watch.take (3);
    EXPECT_EQ (afterRestart.constantRun, 100);
    EXPECT_EQ (afterRestart.clipRuns, 0);
}
} // namespace

// The figures of one block as a sample-by-sample reading gives them, NaN left out.
struct PlainWatch
{
    // The held value and its run so far, kept from block to block. A value of 0 stands for no run
    // and cannot match a later block by mistake, because zero blocks are turned away before the
    // comparison.
    float value = 0.0f;
    std::int64_t length = 0;

    verdict::Reading gather (const std::vector<float>& block)
    {
        bool any = false, one = true;
        float peak = 0.0f, first = 0.0f;
        // The full-scale counter is local, so a run that spans two blocks is not joined: two
        // samples at the end of one and one at the start of the next count as none.
        int runs = 0, fullScale = 0;
        for (const float x : block)
        {
            // This comes before NaN is skipped: a comparison with NaN is false, so NaN sets the
            // counter back and breaks the run.
            fullScale = std::abs (x) >= InputWatch::fullScale ? fullScale + 1 : 0;
            // Equality counts a run once, at the moment it becomes long enough, however long it
            // goes on.
            if (fullScale == InputWatch::clipRun)
                ++runs;
            if (std::isnan (x))
                continue;
            if (! any)
                first = x;
            // Zeros of both signs compare equal, so a block that mixes them is one value, and that
            // value is zero.
            one = one && x == first;
            any = true;
            peak = std::max (peak, std::abs (x));
        }
        // A block of NaN alone says nothing about the value and leaves the run as it was. Held
        // blocks of 256, then 21 NaN, then 19 give runs of 256, 256 and 275.
        if (! any)
            return { 0.0f, length, 0 };
        if (one && first != 0.0f)
        {
            // The whole block is added, its NaN samples included. Runs are counted in whole
            // blocks: 19 samples of which the last differs give 0, not 18.
            length = first == value ? length + (std::int64_t) block.size() : (std::int64_t) block.size();
            value = first;
        }
        else
        {
            length = 0;
            value = 0.0f;
        }
        return { peak, length, runs };
    }
};

// Both readers live through all the blocks, so runs carry over, while a take after each block
// keeps peak and clip count to that block. A difference is thus reported at the block where it
// arises.
void expectSameAsPlain (const char* what, const std::vector<std::vector<float>>& blocks)
{
    InputWatch watch;
    PlainWatch plain;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto& block = blocks[b];
        const auto expected = plain.gather (block);
        const float returned = watch.gather (5, block.data(), (int) block.size());
        const auto got = watch.take (5);
        EXPECT_EQ (returned, expected.peak) << what << ", block " << b;
        EXPECT_EQ (got.peak, expected.peak) << what << ", block " << b;
        EXPECT_EQ (got.constantRun, expected.constantRun) << what << ", block " << b;
        EXPECT_EQ (got.clipRuns, expected.clipRuns) << what << ", block " << b;
    }
}

TEST (InputWatch, GathersWhatASampleBySampleReadingGives)
{
    // One float step under the threshold, to catch a comparison that is too generous. The denormal
    // is not zero, so a block of it must count as a held value.
    const float below = std::nextafter (InputWatch::fullScale, 0.0f), tiny = 1e-40f; // a denormal
    // n samples of `fill`, with `at` set to `value` at the given positions
    const auto block = [] (int n, float fill, std::vector<int> at = {}, float value = 1.0f) {
        std::vector<float> v ((size_t) n, fill);
        for (const int i : at)
            v[(size_t) i] = value;
        return v;
    };
    // block (n, fill, span (from, to), value) sets samples [from, to)
    const auto span = [] (int from, int to) {
        std::vector<int> at;
        for (int i = from; i < to; ++i)
            at.push_back (i);
        return at;
    };
    // For each group of 4 lanes in turn: its smallest sample early, NaN later in the same lanes.
    const auto lowThenNaN = [&] {
        // The -0.7 is the block's peak, against 0.5 elsewhere. The NaN comes 64 samples later, a
        // multiple of 32 and so in the same lanes: for lane 4 the low samples are 4 to 7 and the
        // NaN 68 to 71. A minimum that NaN overwrites would show as a peak of 0.5.
        std::vector<std::vector<float>> blocks;
        for (int lane = 0; lane < 32; lane += 4)
        {
            auto v = block (256, 0.5f, span (lane, lane + 4), -0.7f);
            for (const int i : span (64 + lane, 64 + lane + 4))
                v[(size_t) i] = NAN;
            blocks.push_back (std::move (v));
        }
        return blocks;
    };
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> blocks;
        std::vector<int> clipRuns; // what the plain reading must give, so that it is not wrong alike
    };
    // Positions are chosen around multiples of 64 and at the block's ends. In the 40 full-scale
    // samples, NaN at 2 and 20 leaves pieces of 2, 17 and 19, and the first is too short, so two
    // runs remain.
    const Case cases[] = {
        { "a run across two words of bits", { block (256, 0.1f, { 62, 63, 64 }) }, { 1 } },
        { "two samples either side of a word's end", { block (256, 0.1f, { 63, 64 }) }, { 0 } },
        { "a long run over several words counts once", { block (256, 0.1f, { 60, 61, 62, 63, 64, 65, 66, 127, 128, 129 }) }, { 2 } },
        { "a run is not carried into the next block",
          { block (256, 0.1f, { 254, 255 }), block (256, 0.1f, { 0 }), block (256, 0.1f, { 0, 1, 2 }) }, { 0, 0, 1 } },
        { "runs in the samples after the last whole vector", { block (67, 0.1f, { 64, 65, 66 }), block (7, -1.0f) }, { 1, 1 } },
        { "NaN breaks a run", { block (40, 1.0f, { 2, 20 }, NAN) }, { 2 } },
        { "full scale exactly, and just below", { block (9, 0.1f, { 0, 1, 2 }, -InputWatch::fullScale), block (9, below) }, { 1, 0 } },
        { "infinities are full scale and the loudest", { block (5, 0.1f, { 1, 3 }, -INFINITY), block (3, INFINITY) }, { 0, 1 } },
        { "one value over blocks of odd lengths", { block (5, 0.3f), block (17, 0.3f), block (33, 0.3f), block (1, 0.3f) }, { 0, 0, 0, 0 } },
        { "one value with NaN among it, and a block of NaN alone",
          { block (256, 0.3f, { 0, 100, 255 }, NAN), block (21, NAN), block (19, 0.3f, { 18 }, NAN) }, { 0, 0, 0 } },
        { "a value that differs in the last or the first sample only",
          { block (19, 0.3f), block (19, 0.3f, { 18 }, 0.30001f), block (19, 0.3f), block (35, 0.3f, { 0 }, -0.3f) }, { 0, 0, 0, 0 } },
        { "denormals and zeros of both signs",
          { block (24, tiny), block (24, tiny), block (24, 0.0f, { 3, 22 }, -0.0f), block (24, -0.0f), block (24, tiny, { 23 }, 0.0f) },
          { 0, 0, 0, 0, 0 } },
        { "NaN in the lanes after their smallest sample", lowThenNaN(), std::vector<int> (8, 0) },
        { "blocks of one sample", { block (1, 0.5f), block (1, 0.5f), block (1, NAN), block (1, 1.0f), block (1, 0.0f) }, { 0, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        PlainWatch plain;
        for (size_t b = 0; b < c.blocks.size(); ++b)
            EXPECT_EQ (plain.gather (c.blocks[b]).clipRuns, c.clipRuns[b]) << c.what << ", block " << b;
    }

    // Every length up to past a block of 256, of samples drawn from the values that matter,
    // held blocks among them so that runs of one value go on.
    const float values[] = { 0.0f, -0.0f, 0.3f, -0.3f, InputWatch::fullScale, -1.0f, below, NAN, tiny, INFINITY };
    constexpr size_t count = std::size (values);
    // A fixed seed gives the same samples on every run, so a failure can be repeated.
    std::mt19937 random (11);
    std::vector<std::vector<float>> blocks;
    for (int n = 1; n <= 300; ++n)
    {
        std::vector<float> v ((size_t) n);
        // drawn, one value held, or held with one sample in 16 drawn
        const auto kind = random() % 3;
        // The held value comes from the same list, so blocks of nothing but NaN, infinity or a
        // denormal can occur too.
        const float hold = values[random() % count];
        for (auto& x : v)
            x = kind == 1 || (kind == 2 && random() % 16 != 0) ? hold : values[random() % count];
        blocks.push_back (std::move (v));
    }

    for (const bool wide : { false, true })
    {
        SCOPED_TRACE (wide ? "wide vectors" : "SSE2");
        // The choice is static and shared by every watch, so the previous one is kept and put back
        // after the loop's work. The checks in between are expectations, which do not return early
        // and skip that.
        const bool before = InputWatch::useWideVectors (wide);
        for (const auto& c : cases)
            expectSameAsPlain (c.what, c.blocks);
        expectSameAsPlain ("drawn samples", blocks);
        InputWatch::useWideVectors (before);
    }
}
