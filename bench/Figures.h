#pragma once
#include <functional>
#include <map>
#include <string>

/** The figures a benchmark run ends with: ratios between benchmarks measured in the same run. */
namespace orv::bench
{
class Results
{
public:
    // Real time of one iteration of the named benchmark, in seconds (0 when it did not run).
    double seconds (const std::string& benchmark) const;
    // A user counter of the named benchmark (0 when absent).
    double counter (const std::string& benchmark, const std::string& name) const;

    std::map<std::string, double> times;
    std::map<std::string, std::map<std::string, double>> counters;
};

using Compute = std::function<double (const Results&)>;

// Registers "figure <name> <value> <op> <goal>" for the end of the run; op is "<=" or ">=".
bool figure (const std::string& name, const std::string& op, double goal, Compute compute);
// Registers "info <name> <value> <unit>", printed before the figures.
bool info (const std::string& name, const std::string& unit, Compute compute);

// The common case: time of `subject` divided by time of `baseline`.
inline Compute ratio (std::string subject, std::string baseline)
{
    return [=] (const Results& r) { return r.seconds (baseline) > 0 ? r.seconds (subject) / r.seconds (baseline) : 0.0; };
}
} // namespace orv::bench

#define ORV_BENCH_JOIN2(a, b) a##b
#define ORV_BENCH_JOIN(a, b) ORV_BENCH_JOIN2 (a, b)
#define ORV_FIGURE(...) static const bool ORV_BENCH_JOIN (orvFigure, __LINE__) = orv::bench::figure (__VA_ARGS__)
#define ORV_INFO(...) static const bool ORV_BENCH_JOIN (orvInfo, __LINE__) = orv::bench::info (__VA_ARGS__)
