/*
 * Compares parsing a large Reaper project with merely loading it from disk. Both benchmarks use
 * one generated file, written on first use: one times the load, the other loads it beforehand and
 * times only the parse. The figure is the parse time over the read time, so it depends less on the
 * machine's speed than a time in seconds would.
 */
#include "bench/BenchFolder.h"
#include "bench/Figures.h"
#include "model/TrackNames.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr std::size_t projectBytes = 100u << 20;

// A 100 MB Reaper project written by the benchmark: 96 tracks, each with a long list of items
// (what years of takes in one project look like), the kind of file the import reads whole.
const juce::File& bigProject()
{
    // Google Benchmark may call a benchmark function several times to settle its iteration count;
    // the static keeps the file from being written again.
    static const juce::File file = [] {
        const auto f = orv::bench::benchFolder ("orv-bench-names").getChildFile ("Concert.RPP");
        std::string items;
        for (int k = 0; k < 200; ++k)
            items += "    <ITEM\n      POSITION " + std::to_string (k * 12.5) + "\n      LENGTH 12.5\n      NAME \"Prise "
                     + std::to_string (k) + "\"\n      <SOURCE WAVE\n        FILE \"Audio/prise_" + std::to_string (k)
                     + ".wav\"\n      >\n    >\n";
        std::string text = "<REAPER_PROJECT 0.1 \"7.0/linux64\" 1700000000\n  RIPPLE 0\n";
        text.reserve (projectBytes + (1u << 20));
        // The size decides when to stop: whole tracks are added until the text reaches 100 MiB,
        // and the extra 1 MiB reserved holds the last one without a reallocation. Names and record
        // inputs cycle from 0 to 95.
        for (int i = 0; text.size() < projectBytes; ++i)
            text += "  <TRACK {" + std::to_string (i) + "}\n    NAME \"Voie " + std::to_string (i % 96)
                    + "\"\n    PEAKCOL 16576\n    REC 1 " + std::to_string (i % 96) + " 1 0 0 0 0\n" + items + "  >\n";
        text += ">\n";
        f.replaceWithData (text.data(), text.size());
        return f;
    }();
    return file;
}

// The baseline: the file read into memory, as the import starts.
void BM_NamesRead (benchmark::State& state)
{
    const auto& f = bigProject();
    for (auto _ : state)
    {
        // A new block for each iteration, since loadFileAsData appends to what the block already
        // holds.
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        benchmark::DoNotOptimize (data.getData());
        // This also catches a project that could not be written in full, for instance on a full
        // disk.
        if (data.getSize() < projectBytes)
            state.SkipWithError ("the project file was not read whole");
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) f.getSize());
}

void BM_NamesParse (benchmark::State& state)
{
    juce::MemoryBlock data;
    // Loaded before the loop, so the parse time contains no disk access.
    bigProject().loadFileAsData (data);
    std::size_t found = 0;
    for (auto _ : state)
    {
        const auto tracks = orv::readProjectTracks (data);
        found = tracks.size();
        benchmark::DoNotOptimize (tracks.data());
    }
    if (found != 128)
        state.SkipWithError ("the project's tracks were not all read");
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) data.getSize());
}
} // namespace

BENCHMARK (BM_NamesRead)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NamesParse)->Unit (benchmark::kMillisecond);

// If the read takes 50 ms, the parse may take up to 100 ms.
ORV_FIGURE ("names.rpp_parse", "<=", 2.0, orv::bench::ratio ("BM_NamesParse", "BM_NamesRead"));
