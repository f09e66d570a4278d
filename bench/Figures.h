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
// One run of one benchmark: the times are per iteration, in seconds.
struct Sample
{
    double seconds = 0, cpuSeconds = 0;
    std::map<std::string, double> counters;
};

// Every run of every benchmark, by round. A figure is computed once per round from that round's
// runs only, so that its sides, run back to back, share the same moment of a shared machine's
// load; its value is the median over the rounds.
class Results
{
public:
    // Real time of one iteration of the named benchmark in the round read, in seconds. NaN when it
    // did not run in that round or when any of its runs failed: a figure never reads a time that
    // was not measured.
    double seconds (const std::string& benchmark) const;
    // CPU time of the benchmark's thread for one iteration (NaN as above). For work on the
    // benchmark's own thread that never waits, such as an audio callback: it runs at real-time
    // priority in the program, where a benchmark thread on a shared machine is preempted and its
    // real time counts the other programs' share too.
    double cpuSeconds (const std::string& benchmark) const;
    // A user counter of the named benchmark in the round read (NaN when absent).
    double counter (const std::string& benchmark, const std::string& name) const;

    void add (const std::string& benchmark, int inRound, Sample sample) { runs[benchmark][inRound] = std::move (sample); }

    std::map<std::string, std::map<int, Sample>> runs; // benchmark -> round -> its run
    std::map<std::string, std::string> failures;       // benchmark -> its error message

    // The round that seconds(), cpuSeconds() and counter() read.
    mutable int round = 0;
    // Set by a read that found no run of the benchmark in the round read.
    mutable bool gap = false;
    // Every read answers 1: what a figure reads, without any run.
    bool probing = false;
    // Every benchmark read since it was last cleared: what a figure depends on.
    mutable std::set<std::string> used;

private:
    const Sample* sample (const std::string& benchmark) const;
};

using Compute = std::function<double (const Results&)>;

struct Entry
{
    std::string name, op, unit;
    double goal = 0;
    Compute compute;
};

// A value computed in every round where all it read was measured.
struct Summary
{
    double median = 0;
    double spread = 0;   // largest over smallest value of the rounds; NaN with fewer than 2
    int rounds = 0;      // the rounds the values come from
    int badRound = -1;   // a round whose value is not a positive number, -1 when none
    std::set<std::string> used;
};
Summary summarize (const Compute& compute, const Results& results);

struct Verdict
{
    double value = 0;
    double spread = 0;
    int rounds = 0;
    bool met = false;
    std::string why; // empty when met
};

// A figure is met only when every benchmark it read ran without failure, its value is a
// positive number in every round, and the median of those values meets the goal.
Verdict judge (const Entry& figure, const Results& results);

// Keeps every run by round (the round the runner sets before each run) and remembers every
// benchmark with a failed run, while printing the runs as the console reporter does.
class Collector : public benchmark::ConsoleReporter
{
public:
    explicit Collector (Results& r) : results (r) {}
    bool ReportContext (const Context& context) override;
    void ReportRuns (const std::vector<Run>& runs) override;

    int round = 0;

private:
    Results& results;
    bool contextShown = false;
};

struct Plan
{
    int rounds = 9;                // of every figure's benchmarks
    int fewRounds = 3;             // of the heavy ones and of those no figure reads
    std::set<std::string> heavy;   // benchmarks too long to run in every round
};

// Runs the benchmarks that match the command line's filter in rounds: every round runs each
// figure's benchmarks back to back, forwards and backwards in turn, the groups shuffled. The
// benchmarks of a figure form one group (figures that share a benchmark share the group); a
// group holding a heavy benchmark, and any benchmark no figure reads, run fewRounds rounds
// spread over the others (named, not timed: a slow first round must not change the plan). Adds the order the benchmarks ran in to `order`
// (by name, one entry per run) and returns false when the command line had an unknown flag.
bool runRounds (int argc, char** argv, Results& results, const std::vector<Entry>& figures, const Plan& plan,
                std::vector<std::string>* order = nullptr);

// Prints the info lines, a spread line per figure, the reasons of the missed figures (on stderr)
// and then one line per figure, "figure <name> <value> <op> <goal>". Returns the number missed.
int report (const Results& results, std::vector<Entry> infos, std::vector<Entry> figures);

// Registers "figure <name> <value> <op> <goal>" for the end of the run; op is "<=" or ">=".
bool figure (const std::string& name, const std::string& op, double goal, Compute compute);
// Registers "info <name> <value> <unit>", printed before the figures.
bool info (const std::string& name, const std::string& unit, Compute compute);
// Registers a benchmark too long to run in every round (see Plan::heavy).
bool heavy (const std::string& benchmark);
const std::vector<Entry>& registeredFigures();
const std::vector<Entry>& registeredInfos();
const std::set<std::string>& registeredHeavy();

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
#define ORV_HEAVY(...) static const bool ORV_BENCH_JOIN (orvHeavy, __LINE__) = orv::bench::heavy (__VA_ARGS__)
