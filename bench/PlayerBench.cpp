#include "audio/Player.h"
#include "bench/Figures.h"
#include "tests/core/PlayerFixture.h"

#include <benchmark/benchmark.h>

#include <thread>

using namespace orv;

namespace
{
constexpr int tracks = 128;
constexpr double rate = 48000;

// The reader thread filling the ring for 128 tracks: this thread empties the ring as fast as it
// fills, so the reader never waits. One iteration is one second of audio of every track; the
// take loops over its two seconds (the files stay in the page cache: this is the CPU side).
void BM_PlayerReadahead (benchmark::State& state)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orv-bench-readahead");
    dir.deleteRecursively();
    dir.createDirectory();
    const auto take = orv::test::writeTake (dir, tracks, 2 * (std::int64_t) rate, rate, orv::test::positionSignal);
    Player player;
    player.load (dir, take);
    player.requestStart ({ 0, 0, take.length });
    if (! orv::test::waitFor ([&] { return player.playing.load(); }))
    {
        state.SkipWithError ("playback did not start");
        return;
    }
    constexpr int chunk = 8192;
    std::vector<std::vector<float>> work ((size_t) tracks, std::vector<float> (chunk));
    std::vector<float*> dest;
    for (auto& w : work)
        dest.push_back (w.data());

    // What the start decoded before playing (a quarter of the ring) is no work of the clock's:
    // empty the ring first, so that every second counted is one the reader decodes while timed.
    for (int empty = 0; empty < 3;)
    {
        const int ready = player.fifo.getNumReady();
        empty = ready == 0 ? empty + 1 : 0;
        if (ready == 0)
            std::this_thread::yield();
        else
            player.pull (dest.data(), tracks, std::min (ready, chunk));
    }

    for (auto _ : state)
    {
        const auto target = player.played.load() + (std::int64_t) rate;
        while (player.played.load() < target)
        {
            const int ready = player.fifo.getNumReady();
            if (ready == 0)
            {
                std::this_thread::yield();
                continue;
            }
            player.pull (dest.data(), tracks, std::min (ready, chunk));
        }
    }
    if (! player.playing.load())
        state.SkipWithError ("playback stopped");
    player.close();
    dir.deleteRecursively();
}
BENCHMARK (BM_PlayerReadahead)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

// Seconds of audio read per second of time.
ORV_FIGURE ("player.readahead_realtime", ">=", 20.0, [] (const orv::bench::Results& r) {
    return 1.0 / r.seconds ("BM_PlayerReadahead");
});
