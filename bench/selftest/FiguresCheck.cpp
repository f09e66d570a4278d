// Runs a few benchmarks with known times and failures through the same collector and judge as
// orv_bench, and checks which figures pass: a figure with a side that failed, errored once or
// never ran must be missed, whatever its value. Exits non-zero when any check is wrong.
#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace
{
// Manual times make every ratio exact on any machine.
void BM_OneMs (benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime (0.001);
}
BENCHMARK (BM_OneMs)->UseManualTime()->Iterations (3);

void BM_TwoMs (benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime (0.002);
}
BENCHMARK (BM_TwoMs)->UseManualTime()->Iterations (3);

// 3, 1 and 2 ms over the repetitions: the figure takes the best.
void BM_Varies (benchmark::State& state)
{
    static int repetition = 0;
    const double ms[] = { 3, 1, 2 };
    const double t = ms[repetition++ % 3] / 1000.0;
    for (auto _ : state)
        state.SetIterationTime (t);
}
BENCHMARK (BM_Varies)->UseManualTime()->Iterations (3);

void BM_FailsBeforeLoop (benchmark::State& state)
{
    state.SkipWithError ("no device");
    for (auto _ : state)
        state.SetIterationTime (0.001);
}
BENCHMARK (BM_FailsBeforeLoop)->UseManualTime()->Iterations (3);

// Only its second repetition fails: its other runs must not make it count.
void BM_FailsOnce (benchmark::State& state)
{
    static int repetition = 0;
    const bool fail = repetition++ == 1;
    for (auto _ : state)
        state.SetIterationTime (0.001);
    if (fail)
        state.SkipWithError ("lost samples");
}
BENCHMARK (BM_FailsOnce)->UseManualTime()->Iterations (3);

void BM_Counts (benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime (0.001);
    state.counters["files"] = 4;
}
BENCHMARK (BM_Counts)->UseManualTime()->Iterations (3);
} // namespace

int main (int argc, char** argv)
{
    // three repetitions, as bench/run asks of orv_bench
    std::vector<char*> args (argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=3";
    args.push_back (repetitions.data());
    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());
    orv::bench::Results results;
    orv::bench::Collector collector (results);
    benchmark::RunSpecifiedBenchmarks (&collector);
    benchmark::Shutdown();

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
        double value; // NaN: not checked
    };
    const double any = std::nan ("");
    const std::vector<Case> cases {
        { { "ratio met", "<=", "", 2.5, ratio ("BM_TwoMs", "BM_OneMs") }, true, 2.0 },
        { { "ratio missed", "<=", "", 1.5, ratio ("BM_TwoMs", "BM_OneMs") }, false, 2.0 },
        { { "at least, met", ">=", "", 0.4, ratio ("BM_OneMs", "BM_TwoMs") }, true, 0.5 },
        { { "at least, missed", ">=", "", 0.6, ratio ("BM_OneMs", "BM_TwoMs") }, false, 0.5 },
        { { "best repetition", "<=", "", 1.0, ratio ("BM_Varies", "BM_OneMs") }, true, 1.0 },
        { { "baseline failed", "<=", "", 100, ratio ("BM_OneMs", "BM_FailsBeforeLoop") }, false, any },
        { { "subject failed", "<=", "", 100, ratio ("BM_FailsBeforeLoop", "BM_OneMs") }, false, any },
        { { "subject failed once", "<=", "", 100, ratio ("BM_FailsOnce", "BM_OneMs") }, false, any },
        { { "thread time, baseline failed once", "<=", "", 100, orv::bench::cpuRatio ("BM_OneMs", "BM_FailsOnce") }, false, any },
        { { "baseline never ran", "<=", "", 100, ratio ("BM_OneMs", "BM_Absent") }, false, any },
        { { "guarded rate of a failed side", ">=", "", 0, inverse ("BM_FailsOnce") }, false, any },
        { { "guarded rate", ">=", "", 900, inverse ("BM_OneMs") }, true, 1000.0 },
        { { "counter", ">=", "", 4, counted }, true, 4.0 },
        { { "unknown comparison", "<", "", 100, ratio ("BM_OneMs", "BM_OneMs") }, false, any },
    };

    int wrong = 0;
    std::vector<Entry> figures;
    for (const auto& c : cases)
    {
        const auto v = orv::bench::judge (c.figure, results);
        const bool valueOk = std::isnan (c.value) || std::abs (v.value - c.value) < 1e-9 * c.value;
        const bool ok = v.met == c.met && valueOk;
        wrong += ok ? 0 : 1;
        std::printf ("%s %s: %s, value %g%s%s\n", ok ? "ok   " : "WRONG", c.figure.name.c_str(), v.met ? "met" : "missed",
                     v.value, v.why.empty() ? "" : ", ", v.why.c_str());
        figures.push_back (c.figure);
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
