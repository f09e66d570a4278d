// Runs a few benchmarks with known times and failures through the same collector and judge as
// orv_bench, and checks which figures pass: a figure with a side that failed, errored once or
// never ran must be missed, whatever its value. Exits non-zero when any check is wrong.
#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
// Manual times make every ratio exact on any machine.
void takes (benchmark::State& state, double seconds)
{
    for (auto _ : state)
        state.SetIterationTime (seconds);
}

void BM_OneMs (benchmark::State& state) { takes (state, 0.001); }
BENCHMARK (BM_OneMs)->UseManualTime()->Iterations (3);

void BM_TwoMs (benchmark::State& state) { takes (state, 0.002); }
BENCHMARK (BM_TwoMs)->UseManualTime()->Iterations (3);

// A machine whose load changes from round to round slows both sides of a round alike: the
// subject takes twice its baseline in every round but the fourth, where it was lucky (1.5x).
// The best of each side would give 1.5 (3 ms over 2 ms); the median of the rounds gives 2.
constexpr double load[] = { 1, 3, 2, 1.5, 4 };
constexpr double loadedRatio[] = { 2, 2, 2, 1.5, 2 };
void BM_Loaded (benchmark::State& state)
{
    static int round = 0;
    const double t = load[round % 5] * loadedRatio[round % 5] / 1000.0;
    ++round;
    takes (state, t);
}
BENCHMARK (BM_Loaded)->UseManualTime()->Iterations (3);

void BM_LoadedBaseline (benchmark::State& state)
{
    static int round = 0;
    takes (state, load[round++ % 5] / 1000.0);
}
BENCHMARK (BM_LoadedBaseline)->UseManualTime()->Iterations (3);

// Declared heavy: run in few rounds, whatever it measures.
void BM_Heavy (benchmark::State& state) { takes (state, 10); }
BENCHMARK (BM_Heavy)->UseManualTime()->Iterations (1);

// Read by no figure.
void BM_Unread (benchmark::State& state) { takes (state, 0.001); }
BENCHMARK (BM_Unread)->UseManualTime()->Iterations (3);

void BM_FailsBeforeLoop (benchmark::State& state)
{
    state.SkipWithError ("no device");
    takes (state, 0.001);
}
BENCHMARK (BM_FailsBeforeLoop)->UseManualTime()->Iterations (3);

// Only its second repetition fails: its other runs must not make it count.
void BM_FailsOnce (benchmark::State& state)
{
    static int repetition = 0;
    const bool fail = repetition++ == 1;
    takes (state, 0.001);
    if (fail)
        state.SkipWithError ("lost samples");
}
BENCHMARK (BM_FailsOnce)->UseManualTime()->Iterations (3);

void BM_Counts (benchmark::State& state)
{
    takes (state, 0.001);
    state.counters["files"] = 4;
}
BENCHMARK (BM_Counts)->UseManualTime()->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    using orv::bench::Compute;
    using orv::bench::Entry;
    using orv::bench::ratio;
    const auto inverse = [] (std::string name) -> Compute {
        // a guard like this once turned a failed side into a passing 0
        return [=] (const orv::bench::Results& r) {
            const double s = r.seconds (name);
            return s > 0 ? 1.0 / s : 0.0;
        };
    };
    const auto counted = [] (const orv::bench::Results& r) { return r.counter ("BM_Counts", "files"); };

    struct Case
    {
        Entry figure;
        bool met;
        double value;  // NaN: not checked
        double spread; // NaN: not checked
    };
    const double any = std::nan ("");
    const std::vector<Case> cases {
        { { "ratio met", "<=", "", 2.5, ratio ("BM_TwoMs", "BM_OneMs") }, true, 2.0, 1.0 },
        { { "ratio missed", "<=", "", 1.5, ratio ("BM_TwoMs", "BM_OneMs") }, false, 2.0, any },
        { { "at least, met", ">=", "", 0.4, ratio ("BM_OneMs", "BM_TwoMs") }, true, 0.5, any },
        { { "at least, missed", ">=", "", 0.6, ratio ("BM_OneMs", "BM_TwoMs") }, false, 0.5, any },
        { { "paired rounds, missed", "<=", "", 1.6, ratio ("BM_Loaded", "BM_LoadedBaseline") }, false, 2.0, 2.0 / 1.5 },
        { { "paired rounds, met", ">=", "", 1.9, ratio ("BM_Loaded", "BM_LoadedBaseline") }, true, 2.0, any },
        { { "heavy", "<=", "", 10.0, [] (const orv::bench::Results& r) { return r.seconds ("BM_Heavy"); } }, true, 10.0, 1.0 },
        { { "baseline failed", "<=", "", 100, ratio ("BM_OneMs", "BM_FailsBeforeLoop") }, false, any, any },
        { { "subject failed", "<=", "", 100, ratio ("BM_FailsBeforeLoop", "BM_OneMs") }, false, any, any },
        { { "subject failed once", "<=", "", 100, ratio ("BM_FailsOnce", "BM_OneMs") }, false, any, any },
        { { "thread time, baseline failed once", "<=", "", 100, orv::bench::cpuRatio ("BM_OneMs", "BM_FailsOnce") }, false, any, any },
        { { "baseline never ran", "<=", "", 100, ratio ("BM_OneMs", "BM_Absent") }, false, any, any },
        { { "guarded rate of a failed side", ">=", "", 0, inverse ("BM_FailsOnce") }, false, any, any },
        { { "guarded rate", ">=", "", 900, inverse ("BM_OneMs") }, true, 1000.0, any },
        { { "counter", ">=", "", 4, counted }, true, 4.0, any },
        { { "unknown comparison", "<", "", 100, ratio ("BM_OneMs", "BM_OneMs") }, false, any, any },
    };
    std::vector<Entry> figures;
    for (const auto& c : cases)
        figures.push_back (c.figure);

    // five rounds, three for the heavy group and the benchmarks no figure reads
    orv::bench::Plan plan;
    plan.rounds = 5;
    plan.fewRounds = 3;
    plan.heavy = { "BM_Heavy" };
    orv::bench::Results results;
    std::vector<std::string> ran;
    if (! orv::bench::runRounds (argc, argv, results, figures, plan, &ran))
        return 2;
    benchmark::Shutdown();

    int wrong = 0;
    for (const auto& c : cases)
    {
        const auto v = orv::bench::judge (c.figure, results);
        const bool valueOk = std::isnan (c.value) || std::abs (v.value - c.value) < 1e-9 * c.value;
        const bool spreadOk = std::isnan (c.spread) || std::abs (v.spread - c.spread) < 1e-9 * c.spread;
        const bool ok = v.met == c.met && valueOk && spreadOk;
        wrong += ok ? 0 : 1;
        std::printf ("%s %s: %s, value %g, spread %g%s%s\n", ok ? "ok   " : "WRONG", c.figure.name.c_str(), v.met ? "met" : "missed",
                     v.value, v.spread, v.why.empty() ? "" : ", ", v.why.c_str());
    }

    // The order they ran in: the sides of a figure back to back, each side first in turn; the
    // heavy and the unread ones in the first, middle and last rounds only.
    std::vector<size_t> pairs;
    for (size_t i = 0; i + 1 < ran.size(); ++i)
        if ((ran[i] == "BM_Loaded" && ran[i + 1] == "BM_LoadedBaseline") || (ran[i] == "BM_LoadedBaseline" && ran[i + 1] == "BM_Loaded"))
            pairs.push_back (i++);
    bool turns = pairs.size() == 5;
    for (size_t k = 0; turns && k < pairs.size(); ++k)
        turns = ran[pairs[k]] == (k % 2 == 0 ? "BM_Loaded" : "BM_LoadedBaseline");
    const auto roundsOf = [&] (const std::string& name) {
        std::set<int> rounds;
        for (const auto& [round, sample] : results.runs[name])
            rounds.insert (round);
        return rounds;
    };
    const std::set<int> spreadOut { 0, 2, 4 }, every { 0, 1, 2, 3, 4 };
    const std::pair<const char*, bool> order[] = {
        { "the sides of a figure run back to back, each first in turn", turns },
        { "a heavy benchmark runs in few rounds, spread out", roundsOf ("BM_Heavy") == spreadOut },
        { "a benchmark no figure reads runs in few rounds", roundsOf ("BM_Unread") == spreadOut },
        { "a light figure's benchmark runs in every round", roundsOf ("BM_OneMs") == every && roundsOf ("BM_Counts") == every },
    };
    for (const auto& [what, ok] : order)
    {
        std::printf ("%s %s\n", ok ? "ok   " : "WRONG", what);
        wrong += ok ? 0 : 1;
    }

    // the whole report: a run holding any missed figure must not end in success
    const int missed = orv::bench::report (results, {}, figures);
    int expected = 0;
    for (const auto& c : cases)
        expected += c.met ? 0 : 1;
    if (missed != expected)
    {
        std::printf ("WRONG report counts %d missed figures, expected %d\n", missed, expected);
        ++wrong;
    }
    std::printf ("%s\n", wrong == 0 ? "figure checks passed" : "figure checks FAILED");
    return wrong == 0 ? 0 : 1;
}
