/*
 * Compares loading a large tour with merely parsing its JSON, so that the cost of building the
 * model stands apart from reading the files. benchTour writes the tour on first use and gives both
 * benchmarks the same folder. One benchmark runs Tour::load on it, the other passes the tour file
 * and the date files through readJson. The figure at the end limits the ratio of the two times,
 * and the total size of the JSON is reported beside it.
 */
#include "bench/Figures.h"
#include "model/Json.h"
#include "model/Naming.h"
#include "model/Tour.h"

#include <benchmark/benchmark.h>

using namespace orv;

namespace
{
// Together these make 256000 track entries and 40000 markers.
constexpr int dates = 200, takesPerDate = 10, tracksPerTake = 128, markersPerDate = 200;

// A long tour, written once by the program itself: 200 dates of 10 takes of 128 tracks and
// 200 markers each.
const juce::File& benchTour()
{
    // The static's initializer runs once per process, at the first call; later calls return the
    // same folder.
    static const juce::File dir = [] {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orv-bench-storage");
        // The folder name is fixed, so what an earlier run left there must go first or its dates
        // could mix with the new ones.
        root.deleteRecursively();
        auto tour = Tour::create (root, juce::String::fromUTF8 ("Tournée d'été"));
        jassert (tour != nullptr);
        tour->trackCount = tracksPerTake;
        tour->outputCount = tracksPerTake;
        for (int i = 0; i < tracksPerTake; ++i)
            tour->channels[(size_t) i].name = "Voie " + juce::String (i + 1);
        tour->save();

        // A fixed seed gives the same lengths, losses and positions in each run, which keeps the
        // results comparable.
        juce::Random random (7);
        for (int d = 0; d < dates; ++d)
        {
            // juce::Time counts months from 0. Using 28 days a month keeps every date valid and
            // distinct: d = 0 is 2024-01-01 and d = 199 is 2024-08-04.
            const auto day = juce::Time (2024, d / 28, d % 28 + 1, 20, 0).formatted ("%Y-%m-%d");
            auto* show = tour->addShow (day, "Salle " + juce::String (d));
            show->setlist = { "Intro", "Premier titre", juce::String::fromUTF8 ("Deuxième titre"), "Rappel" };
            for (int t = 1; t <= takesPerDate; ++t)
            {
                Take take;
                take.id = t;
                // Takes start one hour apart, in milliseconds, while the length below is in
                // samples: an hour at 48 kHz plus less than a second.
                take.startTime = 1718990000000LL + t * 3600000LL;
                take.length = 48000LL * 3600 + random.nextInt (48000);
                take.lost = random.nextInt (4) == 0 ? 480 : 0;
                for (int k = 0; k < tracksPerTake; ++k)
                    take.tracks.push_back ({ k, tour->channels[(size_t) k].name,
                                             "Audio/Prise " + juce::String (t) + "/" + juce::String (k + 1).paddedLeft ('0', 2)
                                                 + " " + tour->channels[(size_t) k].name + ".wav" });
                show->takes.push_back (std::move (take));
                show->songs.push_back ({ "Intro", t, random.nextInt (480000) });
            }
            // m % takesPerDate + 1 runs from 1 to 10, matching the take ids above. The random
            // position is widened to 64 bits before the multiplication by 8, as the product can
            // pass the 32-bit range.
            for (int m = 0; m < markersPerDate; ++m)
                show->markers.push_back ({ juce::String (1718990000000LL + m) + "-" + juce::String (m), "Marqueur " + juce::String (m),
                                           tour->labels[m % tour->labels.size()], m % 3 == 0 ? "trop fort" : "",
                                           m % takesPerDate + 1, (std::int64_t) random.nextInt (1 << 30) * 8,
                                           1718990000000LL + m, 0, m % 5 == 0 });
            show->save();
        }
        return tour->dir;
    }();
    return dir;
}

void BM_StorageLoad (benchmark::State& state)
{
    // Called ahead of the timed loop so that writing the tour is not measured.
    const auto& dir = benchTour();
    size_t shows = 0;
    for (auto _ : state)
    {
        juce::StringArray problems;
        auto tour = Tour::load (dir, problems);
        shows = tour != nullptr ? tour->shows.size() : 0;
        benchmark::DoNotOptimize (tour);
    }
    // A load that skipped dates would look fast, so the run fails unless the last load returned
    // all 200.
    if (shows != (size_t) dates)
        state.SkipWithError ("the tour did not load every date");
    state.counters["dates"] = (double) shows;
}

// The same files read and parsed by the program's own reader, without building the model.
void BM_StorageParse (benchmark::State& state)
{
    // The list of files is also built outside the loop; the timed part is only reading and
    // parsing.
    const auto& dir = benchTour();
    juce::Array<juce::File> files { dir.getChildFile ("tournee.json") };
    for (const auto& folder : dir.findChildFiles (juce::File::findDirectories, false, "*"))
        if (folder.getChildFile ("date.json").existsAsFile())
            files.add (folder.getChildFile ("date.json"));

    bool parsed = true;
    for (auto _ : state)
    {
        for (const auto& f : files)
        {
            juce::String error;
            auto v = readJson (f, error);
            parsed = parsed && error.isEmpty();
            benchmark::DoNotOptimize (v);
        }
        if (! parsed)
        {
            state.SkipWithError ("a file of the tour did not parse");
            break;
        }
    }
    state.counters["files"] = (double) files.size();
}
} // namespace

// A single load takes half a second and its speed varies by a quarter from one to the next on a
// shared machine: each run averages a few, on both sides.
BENCHMARK (BM_StorageLoad)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_StorageParse)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// A parse of 400 ms would allow a load of up to 600 ms.
ORV_FIGURE ("storage.load_vs_parse", "<=", 1.5, orv::bench::ratio ("BM_StorageLoad", "BM_StorageParse"));
// benchTour writes the tour here if no storage benchmark ran before. The size is in units of a
// million bytes.
ORV_INFO ("storage.tour_bytes", "MB", [] (const orv::bench::Results&) {
    juce::int64 bytes = 0;
    for (const auto& f : benchTour().findChildFiles (juce::File::findFiles, true, "*.json"))
        bytes += f.getSize();
    return (double) bytes / 1.0e6;
});
