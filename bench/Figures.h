#pragma once
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

/** The figures a benchmark run ends with: ratios between benchmarks measured in the same run. */
namespace orv::bench
{
class Results
{
public:
    // Real time of one iteration of the named benchmark's best run, in seconds. NaN when it did
    // not run or when any of its runs failed: a figure never reads a time that was not measured.
    double seconds (const std::string& benchmark) const;
    // CPU time of the benchmark's thread for one iteration of its least costly run, in seconds
    // (NaN as above). For work on the benchmark's own thread that never waits, such as an audio
    // callback: it runs at real-time priority in the program, where a benchmark thread on a shared
    // machine is preempted and its real time counts the other programs' share too.
    double cpuSeconds (const std::string& benchmark) const;
    // A user counter of the named benchmark's best run (NaN when absent).
    double counter (const std::string& benchmark, const std::string& name) const;

    std::map<std::string, double> times, cpuTimes;
    std::map<std::string, std::map<std::string, double>> counters;
    std::map<std::string, std::string> failures; // benchmark -> its error message

    // Every benchmark read through seconds() or counter(): what a figure depends on.
    mutable std::set<std::string> used;
};

using Compute = std::function<double (const Results&)>;

struct Entry
{
    std::string name, op, unit;
    double goal = 0;
    Compute compute;
};

struct Verdict
{
    double value = 0;
    bool met = false;
    std::string why; // empty when met
};

// A figure is met only when every benchmark it read ran without failure, its value is a
// positive number, and the value meets the goal.
Verdict judge (const Entry& figure, const Results& results);

// Keeps each benchmark's best run (the one least disturbed on a busy machine) and remembers
// every benchmark with a failed run, while printing the runs as the console reporter does.
class Collector : public benchmark::ConsoleReporter
{
public:
    explicit Collector (Results& r) : results (r) {}
    void ReportRuns (const std::vector<Run>& runs) override;

private:
    Results& results;
};

// Prints the info lines, the reasons of the missed figures (on stderr) and then one line per
// figure, "figure <name> <value> <op> <goal>". Returns the number of figures missed.
int report (const Results& results, std::vector<Entry> infos, std::vector<Entry> figures);

// Registers "figure <name> <value> <op> <goal>" for the end of the run; op is "<=" or ">=".
bool figure (const std::string& name, const std::string& op, double goal, Compute compute);
// Registers "info <name> <value> <unit>", printed before the figures.
bool info (const std::string& name, const std::string& unit, Compute compute);
const std::vector<Entry>& registeredFigures();
const std::vector<Entry>& registeredInfos();

// The common case: time of `subject` divided by time of `baseline`.
inline Compute ratio (std::string subject, std::string baseline)
{
    return [=] (const Results& r) { return r.seconds (subject) / r.seconds (baseline); };
}

// The same with the thread's CPU time on both sides (see Results::cpuSeconds).
inline Compute cpuRatio (std::string subject, std::string baseline)
{
    return [=] (const Results& r) { return r.cpuSeconds (subject) / r.cpuSeconds (baseline); };
}
} // namespace orv::bench

#define ORV_BENCH_JOIN2(a, b) a##b
#define ORV_BENCH_JOIN(a, b) ORV_BENCH_JOIN2 (a, b)
#define ORV_FIGURE(...) static const bool ORV_BENCH_JOIN (orvFigure, __LINE__) = orv::bench::figure (__VA_ARGS__)
#define ORV_INFO(...) static const bool ORV_BENCH_JOIN (orvInfo, __LINE__) = orv::bench::info (__VA_ARGS__)
