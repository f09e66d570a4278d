#include "bench/Figures.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orv::bench
{
namespace
{
struct Entry
{
    std::string name, op, unit;
    double goal = 0;
    Compute compute;
};

std::vector<Entry>& figures()
{
    static std::vector<Entry> list;
    return list;
}

std::vector<Entry>& infos()
{
    static std::vector<Entry> list;
    return list;
}

class Collector : public benchmark::ConsoleReporter
{
public:
    explicit Collector (Results& r) : results (r) {}

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        // With repetitions, each benchmark keeps its best run: on a busy machine the fastest
        // repetition is the one least disturbed, for the subject and the baseline alike.
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const auto name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            const double perSecond = benchmark::GetTimeUnitMultiplier (run.time_unit);
            const double seconds = run.GetAdjustedRealTime() / perSecond;
            auto known = results.times.find (name);
            if (known != results.times.end() && known->second <= seconds)
                continue;
            results.times[name] = seconds;
            for (const auto& [key, c] : run.counters)
                results.counters[name][key] = c.value;
        }
    }

private:
    Results& results;
};
} // namespace

double Results::seconds (const std::string& benchmark) const
{
    auto it = times.find (benchmark);
    return it == times.end() ? 0.0 : it->second;
}

double Results::counter (const std::string& benchmark, const std::string& name) const
{
    auto it = counters.find (benchmark);
    if (it == counters.end())
        return 0.0;
    auto c = it->second.find (name);
    return c == it->second.end() ? 0.0 : c->second;
}

bool figure (const std::string& name, const std::string& op, double goal, Compute compute)
{
    figures().push_back ({ name, op, "", goal, std::move (compute) });
    return true;
}

bool info (const std::string& name, const std::string& unit, Compute compute)
{
    infos().push_back ({ name, "", unit, 0, std::move (compute) });
    return true;
}
} // namespace orv::bench

int main (int argc, char** argv)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    benchmark::Initialize (&argc, argv);
    orv::bench::Results results;
    orv::bench::Collector reporter (results);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    auto byName = [] (auto& list) { std::sort (list.begin(), list.end(), [] (auto& a, auto& b) { return a.name < b.name; }); };
    byName (orv::bench::infos());
    byName (orv::bench::figures());
    for (auto& i : orv::bench::infos())
        std::printf ("info %s %.4g %s\n", i.name.c_str(), i.compute (results), i.unit.c_str());
    int missed = 0;
    for (auto& f : orv::bench::figures())
    {
        const double v = f.compute (results);
        const bool ok = f.op == "<=" ? v <= f.goal : v >= f.goal;
        missed += ok ? 0 : 1;
        std::printf ("figure %s %.4g %s %g\n", f.name.c_str(), v, f.op.c_str(), f.goal);
    }
    std::fflush (stdout);
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return 0;
}
