/*
 * Tests the input watch in two halves that meet in the same three figures: peak, run of one held
 * value, and count of full-scale runs. The first half makes up those figures tenth by tenth and
 * feeds them to verdict::judge, handing the returned track state to the next call, and compares
 * the faults raised and cleared. The second half gathers real sample blocks with InputWatch and
 * reads the figures back with take, counting allocations around each gather in the case table.
 */
#include "audio/InputWatch.h"
#include "model/InputVerdict.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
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
        std::int64_t start = 0;
    };
    std::vector<Event> events;
};

TEST (InputVerdict, SignalHistories)
{
    using F = InputFault;
    // Silence: 50 tenths of tone end at sample 5000, 100 tenths of zeros later it is raised at
    // tenth 150, and the first tone after tenth 200 clears it. Clipping from tenth 11 is raised at
    // tenth 40, when 3 s are full; the last clip is tenth 41, five clean tenths do not clear it
    // and the sixth, 47, does. In the last history the pauses count toward the 3 s, so it is
    // raised at tenth 30.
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
        verdict::Track track;
        std::vector<History::Event> got;
        std::int64_t position = 0, run = 0;
        int tenth = 0;
        for (const auto& [period, count] : h.periods)
            for (int i = 0; i < count; ++i)
            {
                verdict::Reading r;
                r.peak = period == zero ? 0.0f : period == clip ? 1.0f : 0.5f;
                // The run adds up over successive frozen tenths and falls to 0 otherwise. Zeros
                // also give 0, as gather does for digital silence, and frozen has the peak of a
                // tone, so the run alone tells those two apart.
                run = period == frozen ? run + 100 : 0;
                r.constantRun = run;
                r.clipRuns = period == clip ? 4 : 0;
                const auto result = verdict::judge (track, r, position, position + 100, rate);
                position += 100;
                ++tenth;
                track = result.next;
                for (int f = 0; f < 3; ++f)
                    if (const auto& c = result.changes[(size_t) f]; c.change != 0)
                        got.push_back ({ (InputFault) f, c.change, tenth, c.start });
            }
        // A differing count has to end the test here, because the loop below indexes both lists
        // with the same i.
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

    struct Case
    {
        const char* what;
        std::function<float (int)> signal;
        int blocks;
        float peak;
        std::int64_t run;
        int clipRuns;
    };
    // The held value gives 3 x 256 = 768. Full scale gives 256 / 64 = 4 runs a block, 8 over two,
    // and -1.0 counts like 1.0. Those blocks end on 60 samples of 0.1, yet their run is 0: a value
    // held for part of a block does not count.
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
        watch.restart();
        fill (c.signal);
        std::int64_t allocations = 0;
        float returned = 0.0f;
        for (int b = 0; b < c.blocks; ++b)
        {
            const test::AllocationScope scope;
            // This keeps the last block's peak. The blocks of a case are identical, so it can be
            // compared with the peak over the whole case.
            returned = watch.gather (11, block.data(), (int) block.size());
            allocations += scope.count();
        }
        EXPECT_EQ (allocations, 0) << c.what;
        EXPECT_FLOAT_EQ (returned, c.peak) << c.what << ": the meter's peak";
        const auto r = watch.take (11);
        EXPECT_FLOAT_EQ (r.peak, c.peak) << c.what;
        EXPECT_EQ (r.constantRun, c.run) << c.what;
        EXPECT_EQ (r.clipRuns, c.clipRuns) << c.what;
        const auto again = watch.take (11);
        EXPECT_EQ (again.peak, 0.0f) << c.what << ": taken once";
        EXPECT_EQ (again.clipRuns, 0) << c.what;
        EXPECT_EQ (watch.take (12).peak, 0.0f) << c.what << ": another track is untouched";
    }

    // A held value that changes starts its run again; a restart forgets the last take's run.
    fill ([] (int) { return 0.25f; });
    watch.gather (3, block.data(), 256);
    fill ([] (int) { return 0.5f; });
    watch.gather (3, block.data(), 256);
    EXPECT_EQ (watch.take (3).constantRun, 256);
    // The block still holds 0.5, the value of the run just read, so a count of 100 shows that the
    // restart does not join the two.
    watch.restart();
    watch.gather (3, block.data(), 100);
    EXPECT_EQ (watch.take (3).constantRun, 100);
}
} // namespace
