/*
 * Runs the selected benchmarks in shuffled rounds and turns their times into pass-or-miss figures.
 * Figures, infos and heavy names gather in static lists before main; runRounds then probes each
 * figure to learn which benchmarks it reads, groups those, and runs them through a Collector that
 * files each run in Results under the current round. report judges afterwards: summarize replays a
 * figure's function once per round, moving the mutable round, gap and used fields of a const
 * Results, so one Results must not be read from two threads at once. A missing measurement travels
 * as NaN and ends as a missed figure, not as a number.
 */
#include "bench/Figures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

namespace orv::bench
{
namespace
{
// NaN passes through a ratio unchanged and fails std::isfinite, so one absent side is enough to
// spoil the whole value.
constexpr double missing = std::numeric_limits<double>::quiet_NaN();

// The list is built on first call, so registrations made by static initialisers in other source
// files find it ready whatever order those files initialise in.
std::vector<Entry>& figureList()
{
    static std::vector<Entry> list;
    return list;
}

std::vector<Entry>& infoList()
{
    static std::vector<Entry> list;
    return list;
}

// Works on its own copy, since sorting would disturb the caller's order. 3, 1, 2 gives 2; 1, 2, 3,
// 10 gives (2 + 3) / 2 = 2.5. The input must hold no NaN, which has no place in a sort order;
// summarize drops those first.
double median (std::vector<double> v)
{
    if (v.empty())
        return missing;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Google Benchmark 1.8 replaced the flag by a kind of skip.
template <class R>
auto runFailed (const R& run, int) -> decltype (run.error_occurred, bool())
{
    return run.error_occurred;
}
// Callers pass 0, an int, so the overload above wins wherever error_occurred exists. Where it does
// not, its return type cannot be formed, the compiler discards it, and 0 converts to long to land
// here.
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
// Chosen by the same int-before-long preference as runFailed.
template <class R>
auto runMessage (const R& run, long) -> decltype (run.skip_message, std::string())
{
    return run.skip_message;
}
} // namespace

const Sample* Results::sample (const std::string& benchmark) const
{
    // Noted before any early return, so that judge can name a benchmark that failed or did not
    // run, and so that probing works without any runs.
    used.insert (benchmark);
    // One failure hides the benchmark's runs in every round. gap stays unset here: a failure is
    // not a round to skip quietly.
    if (failures.count (benchmark) != 0)
        return nullptr;
    if (auto it = runs.find (benchmark); it != runs.end())
        if (auto s = it->second.find (round); s != it->second.end())
            return &s->second;
    gap = true;
    return nullptr;
}

double Results::seconds (const std::string& benchmark) const
{
    const auto* s = sample (benchmark);
    // The sample call comes first even when probing, because its side effect on used is what the
    // probe is after.
    return probing ? 1.0 : s == nullptr ? missing : s->seconds;
}

double Results::cpuSeconds (const std::string& benchmark) const
{
    const auto* s = sample (benchmark);
    return probing ? 1.0 : s == nullptr ? missing : s->cpuSeconds;
}

double Results::counter (const std::string& benchmark, const std::string& name) const
{
    const auto* s = sample (benchmark);
    if (probing)
        return 1.0;
    if (s == nullptr)
        return missing;
    auto c = s->counters.find (name);
    // An absent counter gives NaN without setting gap, so summarize counts the round as bad
    // instead of skipping it.
    return c == s->counters.end() ? missing : c->second;
}

Summary summarize (const Compute& compute, const Results& results)
{
    // Rounds of all benchmarks, including those this value does not read; gap weeds out the ones
    // where it has nothing to read.
    std::set<int> rounds;
    for (const auto& [name, byRound] : results.runs)
        for (const auto& [round, sample] : byRound)
            rounds.insert (round);
    Summary s;
    std::vector<double> values;
    for (const int round : rounds)
    {
        results.round = round;
        results.gap = false;
        results.used.clear();
        const double v = compute (results);
        // Gathered over the rounds, since a function may read different benchmarks depending on
        // what it finds.
        s.used.insert (results.used.begin(), results.used.end());
        if (results.gap) // a side did not run in this round: nothing to pair
            continue;
        // Must follow the gap test: a round where a side was not scheduled also yields NaN and
        // would be taken for a bad one.
        if (! std::isfinite (v) || v <= 0)
        {
            if (s.badRound < 0)
                s.badRound = round;
            continue;
        }
        values.push_back (v);
    }
    results.used = s.used;
    s.rounds = (int) values.size();
    s.median = median (values);
    // Values of 2, 2.5 and 3 give 3 / 2 = 1.5. Only positive values got this far, so the division
    // is sound.
    s.spread = values.size() < 2 ? missing : *std::max_element (values.begin(), values.end()) / *std::min_element (values.begin(), values.end());
    return s;
}

Verdict judge (const Entry& figure, const Results& results)
{
    const auto s = summarize (figure.compute, results);
    Verdict v;
    v.value = s.median;
    v.spread = s.spread;
    v.rounds = s.rounds;
    for (const auto& name : s.used)
    {
        // Failure is looked up first: a benchmark that failed in every round has no entry in runs
        // either, and its message tells more than "did not run".
        if (auto f = results.failures.find (name); f != results.failures.end())
            v.why += (v.why.empty() ? "" : "; ") + name + " failed: " + f->second;
        else if (results.runs.count (name) == 0)
            v.why += (v.why.empty() ? "" : "; ") + name + " did not run";
    }
    if (! v.why.empty())
        return v;
    // one bad round is a fault of the code measured: the median must not hide it
    if (s.badRound >= 0)
        v.why = "no measured value in round " + std::to_string (s.badRound);
    else if (s.rounds == 0 || ! std::isfinite (v.value) || v.value <= 0)
        v.why = "no measured value";
    else if (figure.op != "<=" && figure.op != ">=")
        v.why = "unknown comparison " + figure.op;
    else if (! (figure.op == "<=" ? v.value <= figure.goal : v.value >= figure.goal))
        v.why = "goal missed";
    v.met = v.why.empty();
    return v;
}

// Returning true tells the library to go on; false would make it skip the benchmarks.
bool Collector::ReportContext (const Context& context)
{
    // the runner starts the library once per benchmark run: one header is enough
    if (! contextShown)
        ConsoleReporter::ReportContext (context);
    contextShown = true;
    return true;
}

void Collector::ReportRuns (const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns (runs);
    for (const auto& run : runs)
    {
        // Aggregates such as a mean over repetitions arrive as runs too, and would overwrite the
        // measured one under the same name.
        if (run.run_type != Run::RT_Iteration)
            continue;
        // Must spell the name as shortName does, for example "BM_X/64": figures, heavy names and
        // Results are all matched by this text.
        const auto name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        if (runFailed (run, 0))
        {
            // a failed run reports no time: it must not pass for a measured one
            auto& message = results.failures[name];
            // The first message is kept over later rounds. Indexing the map has already recorded
            // the failure, even if the library gave no text.
            if (message.empty())
                message = runMessage (run, 0).empty() ? std::string ("failed") : runMessage (run, 0);
            continue;
        }
        // The adjusted times are per iteration in the benchmark's own unit: 12 ms with a
        // multiplier of 1000 becomes 0.012 s.
        const double perSecond = benchmark::GetTimeUnitMultiplier (run.time_unit);
        Sample s;
        s.seconds = run.GetAdjustedRealTime() / perSecond;
        s.cpuSeconds = run.GetAdjustedCPUTime() / perSecond;
        for (const auto& [key, c] : run.counters)
            s.counters[key] = c.value;
        // A second run of the same name in the same round replaces the first.
        results.add (name, round, std::move (s));
    }
}

namespace
{
// The name figures read a benchmark by: the library's full name without the options it adds.
std::string shortName (const std::string& full)
{
    static const char* const options[] = { "min_time:", "min_warmup_time:", "iterations:", "repeats:", "threads:",
                                            "manual_time", "real_time", "process_time" };
    std::string name;
    size_t from = 0;
    for (bool first = true; from <= full.size(); first = false)
    {
        const auto to = std::min (full.find ('/', from), full.size());
        const auto part = full.substr (from, to - from);
        // Options are recognised by prefix, and the first part is exempt as it is the benchmark's
        // own name. "BM_X/64/min_time:2.000/real_time" becomes "BM_X/64".
        const bool option = ! first && std::any_of (std::begin (options), std::end (options), [&] (const char* o) { return part.rfind (o, 0) == 0; });
        if (! option)
            name += (name.empty() ? "" : "/") + part;
        // After the last part, to equals the length, so from passes it and the loop ends.
        from = to + 1;
    }
    return name;
}

// The filter is a regular expression that matches anywhere in a name. Without the anchors, asking
// for BM_EngineRecord would also run BM_EngineRecordClipping.
std::string exactly (const std::string& name)
{
    std::string pattern = "^";
    for (const char c : name)
    {
        if (std::string (R"(\.^$|()[]{}*+?)").find (c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// The result points into the strings of flags, which must outlive it unchanged. The extra flags
// come last so that they override the same flags on the command line. The closing null mirrors
// argv, which is why callers count size() - 1. Each call builds a fresh array, as Initialize
// removes the arguments it recognises from the one it is given.
std::vector<char*> withFlags (int argc, char** argv, std::vector<std::string>& flags)
{
    std::vector<char*> args (argv, argv + argc);
    for (auto& f : flags)
        args.push_back (f.data());
    args.push_back (nullptr);
    return args;
}

// Benchmarks that must run back to back because figures link them, directly or through a shared
// one.
struct Group
{
    std::vector<size_t> members; // indices into the benchmarks, in the order they were registered
    bool few = false;
};
} // namespace

bool runRounds (int argc, char** argv, Results& results, const std::vector<Entry>& figures, const Plan& plan, std::vector<std::string>* order)
{
    // The benchmarks the command line's filter selects, as the library lists them.
    std::vector<std::string> listFlags { "--benchmark_list_tests=true" };
    auto listArgs = withFlags (argc, argv, listFlags);
    int listCount = (int) listArgs.size() - 1;
    benchmark::Initialize (&listCount, listArgs.data());
    if (benchmark::ReportUnrecognizedArguments (listCount, listArgs.data()))
        return false;
    std::ostringstream listed;
    {
        benchmark::ConsoleReporter lister;
        // In listing mode the library writes one name per line to the reporter's stream, captured
        // here instead of printed.
        lister.SetOutputStream (&listed);
        benchmark::RunSpecifiedBenchmarks (&lister);
    }
    // Parallel arrays: full[i] is what the library's filter matches, names[i] what figures read.
    std::vector<std::string> full, names;
    std::istringstream lines (listed.str());
    for (std::string line; std::getline (lines, line);)
        if (! line.empty())
        {
            full.push_back (line);
            names.push_back (shortName (line));
        }

    // One run per benchmark and round, in the order given here.
    std::vector<std::string> runFlags { "--benchmark_list_tests=false", "--benchmark_repetitions=1",
                                        "--benchmark_enable_random_interleaving=false" };
    auto runArgs = withFlags (argc, argv, runFlags);
    int runCount = (int) runArgs.size() - 1;
    // Initialised again because the listing flag is still on from the first call, and nothing
    // would be measured.
    benchmark::Initialize (&runCount, runArgs.data());

    // Union of the benchmarks each figure reads.
    std::vector<size_t> parent (names.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    // Follows parents up to the set's representative and shortens the path on the way.
    const std::function<size_t (size_t)> root = [&] (size_t i) { return parent[i] == i ? i : parent[i] = root (parent[i]); };
    std::vector<bool> read (names.size(), false);
    Results probe;
    probe.probing = true;
    for (const auto& f : figures)
    {
        probe.used.clear();
        // The value is thrown away; only the names left in used matter.
        f.compute (probe);
        std::vector<size_t> sides;
        for (size_t i = 0; i < names.size(); ++i)
            if (probe.used.count (names[i]) != 0)
                sides.push_back (i);
        for (const auto i : sides)
        {
            read[i] = true;
            // If one figure reads 0 and 1 and another 1 and 4, both 1 and 4 end up under 0: one
            // group of three. A figure with no selected benchmark never enters this loop, so
            // front() has an element.
            parent[root (i)] = root (sides.front());
        }
    }
    std::vector<Group> groups;
    std::map<size_t, size_t> groupOf;
    for (size_t i = 0; i < names.size(); ++i)
    {
        // emplace adds only for a root not seen yet, and the size taken is the index of the group
        // pushed just below.
        auto [at, added] = groupOf.emplace (root (i), groups.size());
        if (added)
            groups.push_back ({ {}, false });
        groups[at->second].members.push_back (i);
        // One heavy member holds back the whole group; otherwise its partners would run in rounds
        // where they have nothing to pair with.
        groups[at->second].few = groups[at->second].few || ! read[i] || plan.heavy.count (names[i]) != 0;
    }

    // The rounds a group of few rounds runs in: the first, the last, and spread between.
    std::set<int> spreadRounds;
    // With 9 rounds and 3 few ones: 0, 4, 8. A single few round takes 0, avoiding a division by
    // zero. When more are asked for than there are rounds, duplicates merge in the set.
    for (int k = 0; k < plan.fewRounds; ++k)
        spreadRounds.insert (plan.fewRounds < 2 ? 0 : (int) std::lround ((double) k * (plan.rounds - 1) / (plan.fewRounds - 1)));

    Collector collector (results);
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < plan.rounds; ++round)
    {
        std::vector<size_t> turn (groups.size());
        for (size_t g = 0; g < turn.size(); ++g)
            turn[g] = g;
        // Seeded by the round, so the order differs between rounds but repeats from one execution
        // of the program to the next.
        std::mt19937 shuffle ((unsigned) round + 1);
        std::shuffle (turn.begin(), turn.end(), shuffle);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        collector.GetOutputStream() << "round " << round + 1 << " of " << plan.rounds << " at " << (int) seconds << " s\n";
        for (const auto g : turn)
        {
            auto& group = groups[g];
            if (group.few && spreadRounds.count (round) == 0)
                continue;
            // ReportRuns files what it receives under this number, so it has to be set before the
            // runs.
            collector.round = round;
            const auto n = group.members.size();
            for (size_t k = 0; k < n; ++k)
            {
                // forwards, then backwards: each side of a figure runs first in turn, and sides
                // that run back to back stay back to back
                const auto i = group.members[round % 2 == 0 ? k : n - 1 - k];
                benchmark::RunSpecifiedBenchmarks (&collector, exactly (full[i]));
                if (order != nullptr)
                    order->push_back (names[i]);
            }
        }
    }
    return true;
}

int report (const Results& results, std::vector<Entry> infos, std::vector<Entry> figures)
{
    auto byName = [] (auto& list) { std::sort (list.begin(), list.end(), [] (auto& a, auto& b) { return a.name < b.name; }); };
    byName (figures);
    // verdicts[k] belongs to figures[k], so figures must not be reordered after this point.
    std::vector<Verdict> verdicts;
    for (const auto& f : figures)
        verdicts.push_back (judge (f, results));

    // each figure's spread over its rounds, unless it tells its own
    std::vector<std::pair<std::string, std::string>> lines;
    std::set<std::string> named;
    char text[256];
    for (const auto& i : infos)
    {
        named.insert (i.name);
        // Infos are summarised but not judged: one without values prints nan and does not count as
        // missed.
        std::snprintf (text, sizeof (text), "info %s %.4g %s", i.name.c_str(), summarize (i.compute, results).median, i.unit.c_str());
        lines.push_back ({ i.name, text });
    }
    for (size_t k = 0; k < figures.size(); ++k)
        if (const auto name = figures[k].name + ".spread"; named.count (name) == 0)
        {
            std::snprintf (text, sizeof (text), "info %s %.4g max/min of %d rounds", name.c_str(), verdicts[k].spread, verdicts[k].rounds);
            lines.push_back ({ name, text });
        }
    std::sort (lines.begin(), lines.end());
    for (const auto& l : lines)
        std::printf ("%s\n", l.second.c_str());

    int missed = 0;
    for (size_t k = 0; k < figures.size(); ++k)
        if (! verdicts[k].met)
        {
            ++missed;
            std::fprintf (stderr, "missed %s: %s\n", figures[k].name.c_str(), verdicts[k].why.c_str());
        }
    std::fflush (stderr);
    // Printed for missed figures too, with their median.
    for (size_t k = 0; k < figures.size(); ++k)
        std::printf ("figure %s %.4g %s %g\n", figures[k].name.c_str(), verdicts[k].value, figures[k].op.c_str(), figures[k].goal);
    std::fflush (stdout);
    return missed;
}

// Returns true only so that ORV_FIGURE can initialise a static bool with the call, which makes it
// run before main.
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

std::set<std::string>& heavyList()
{
    static std::set<std::string> list;
    return list;
}

// The name must be the short one, as runRounds compares it with names[i]. Registering it twice
// changes nothing.
bool heavy (const std::string& benchmark)
{
    heavyList().insert (benchmark);
    return true;
}

const std::set<std::string>& registeredHeavy()
{
    return heavyList();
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
