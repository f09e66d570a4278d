/*
 * Turns the runs of a Google Benchmark session into pass or fail figures. Static initialisers
 * first fill two registries through figure and info; during the run, Collector reduces the
 * reported runs to best times, counters and failures in a Results; at the end, report evaluates
 * the registered formulas against it. The read methods of Results also record which benchmarks
 * were asked for, and judge uses that record to explain a miss.
 */
#include "bench/Figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace orv::bench
{
namespace
{
constexpr double missing = std::numeric_limits<double>::quiet_NaN();

std::vector<Entry>& figureList()
{
    // A function-local static is built on first call, so a registration from another source file's
    // static initialiser works whichever file is initialised first.
    static std::vector<Entry> list;
    return list;
}

std::vector<Entry>& infoList()
{
    static std::vector<Entry> list;
    return list;
}

// Google Benchmark 1.8 replaced the flag by a kind of skip.
template <class R>
auto runFailed (const R& run, int) -> decltype (run.error_occurred, bool())
{
    return run.error_occurred;
}
// The literal 0 passed by the caller is an exact match for the int overload, so that one wins when
// Run has error_occurred. Otherwise its return type fails to substitute and only this one is left.
template <class R>
auto runFailed (const R& run, long) -> decltype (run.skipped, bool())
{
    return run.skipped != 0;
}
template <class R>
auto runMessage (const R& run, int) -> decltype (run.error_message, std::string())
{
    return run.error_message;
}
template <class R>
auto runMessage (const R& run, long) -> decltype (run.skip_message, std::string())
{
    return run.skip_message;
}
} // namespace

double Results::seconds (const std::string& benchmark) const
{
    // The name goes in before the lookup, so judge can also report a benchmark that is absent from
    // the maps.
    used.insert (benchmark);
    auto it = times.find (benchmark);
    return it == times.end() || failures.count (benchmark) != 0 ? missing : it->second;
}

double Results::cpuSeconds (const std::string& benchmark) const
{
    used.insert (benchmark);
    auto it = cpuTimes.find (benchmark);
    return it == cpuTimes.end() || failures.count (benchmark) != 0 ? missing : it->second;
}

double Results::counter (const std::string& benchmark, const std::string& name) const
{
    used.insert (benchmark);
    auto it = counters.find (benchmark);
    if (it == counters.end() || failures.count (benchmark) != 0)
        return missing;
    // A benchmark that ran but lacks this counter gives NaN, which judge reports as "no measured
    // value", not as "did not run".
    auto c = it->second.find (name);
    return c == it->second.end() ? missing : c->second;
}

Verdict judge (const Entry& figure, const Results& results)
{
    // The set still holds what earlier formulas read; without the clear, their failures would be
    // blamed on this figure.
    results.used.clear();
    Verdict v;
    v.value = figure.compute (results);
    for (const auto& name : results.used)
    {
        // Failures are tested first because a benchmark whose runs all failed has no time either
        // and would be reported as not run.
        if (auto f = results.failures.find (name); f != results.failures.end())
            v.why += (v.why.empty() ? "" : "; ") + name + " failed: " + f->second;
        else if (results.times.count (name) == 0)
            v.why += (v.why.empty() ? "" : "; ") + name + " did not run";
    }
    if (! v.why.empty())
        return v;
    // A ratio over a zero baseline is infinite, and a zero or negative value would meet a "<="
    // goal without a real measurement.
    if (! std::isfinite (v.value) || v.value <= 0)
        v.why = "no measured value";
    else if (figure.op != "<=" && figure.op != ">=")
        v.why = "unknown comparison " + figure.op;
    else if (! (figure.op == "<=" ? v.value <= figure.goal : v.value >= figure.goal))
        v.why = "goal missed";
    v.met = v.why.empty();
    return v;
}

void Collector::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    for (const auto& run : runs)
    {
        // Aggregates such as the mean or median of repetitions are not runs and must not compete
        // for the best time.
        if (run.run_type != Run::RT_Iteration)
            continue;
        // Suffixes such as "/iterations:3" are left out, so a formula finds BM_PeaksBuild by its
        // plain name.
        const auto name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        if (runFailed (run, 0))
        {
            // a failed repetition reports no time: it must not pass for the fastest one
            auto& message = results.failures[name];
            if (message.empty())
                message = runMessage (run, 0).empty() ? std::string ("failed") : runMessage (run, 0);
            continue;
        }
        // Adjusted times are in the benchmark's display unit: 12.5 with kMillisecond is divided by
        // 1000 and stored as 0.0125 s.
        const double perSecond = benchmark::GetTimeUnitMultiplier (run.time_unit);
        const double cpu = run.GetAdjustedCPUTime() / perSecond;
        // The least CPU time is kept apart from the best real time, so the two may come from
        // different repetitions.
        if (auto c = results.cpuTimes.find (name); c == results.cpuTimes.end() || cpu < c->second)
            results.cpuTimes[name] = cpu;
        const double seconds = run.GetAdjustedRealTime() / perSecond;
        auto known = results.times.find (name);
        if (known != results.times.end() && known->second <= seconds)
            continue;
        results.times[name] = seconds;
        // Counters belong to the fastest run by real time; clearing drops any that only the
        // previous best had set.
        results.counters[name].clear();
        for (const auto& [key, c] : run.counters)
            results.counters[name][key] = c.value;
    }
}

int report (const Results& results, std::vector<Entry> infos, std::vector<Entry> figures)
{
    auto byName = [] (auto& list) { std::sort (list.begin(), list.end(), [] (auto& a, auto& b) { return a.name < b.name; }); };
    byName (infos);
    byName (figures);
    for (const auto& i : infos)
        std::printf ("info %s %.4g %s\n", i.name.c_str(), i.compute (results), i.unit.c_str());

    // All figures are judged before one is printed, so the reasons on stderr are flushed ahead of
    // the figure lines. The index k pairs each verdict with its figure in the sorted order.
    std::vector<Verdict> verdicts;
    int missed = 0;
    for (const auto& f : figures)
    {
        verdicts.push_back (judge (f, results));
        if (! verdicts.back().met)
        {
            ++missed;
            std::fprintf (stderr, "missed %s: %s\n", f.name.c_str(), verdicts.back().why.c_str());
        }
    }
    std::fflush (stderr);
    for (size_t k = 0; k < figures.size(); ++k)
        std::printf ("figure %s %.4g %s %g\n", figures[k].name.c_str(), verdicts[k].value, figures[k].op.c_str(), figures[k].goal);
    std::fflush (stdout);
    return missed;
}

// The result lets ORV_FIGURE initialise a static bool, which is what runs the registration before
// main. The operator is not checked here: judge misses a figure with an unknown one.
bool figure (const std::string& name, const std::string& op, double goal, Compute compute)
{
    figureList().push_back ({ name, op, "", goal, std::move (compute) });
    return true;
}

bool info (const std::string& name, const std::string& unit, Compute compute)
{
    infoList().push_back ({ name, "", unit, 0, std::move (compute) });
    return true;
}

const std::vector<Entry>& registeredFigures()
{
    return figureList();
}

const std::vector<Entry>& registeredInfos()
{
    return infoList();
}
} // namespace orv::bench
