// The copy of every take in a second folder: the writers' CPU for two destinations against one,
// the main's speed while the copy writes too, and the memory the copy adds.
#include "audio/Mirror.h"
#include "audio/Recorder.h"
#include "bench/BenchFolder.h"
#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

using namespace orv;
using orv::bench::benchFolder;
using orv::bench::settle;

namespace
{
constexpr int tracks = 128;
constexpr double rate = 48000;
constexpr int takeSeconds = 60;
constexpr std::int64_t takeFrames = (std::int64_t) rate * takeSeconds;
constexpr int feedBlock = 500;

Take mirrorTake()
{
    Take take;
    take.sampleRate = rate;
    take.bits = 24;
    for (int i = 0; i < tracks; ++i)
        take.tracks.push_back ({ i, {}, trackFilePath (1, i, {}) });
    return take;
}

const std::vector<std::vector<float>>& signal()
{
    static const auto data = [] {
        std::vector<std::vector<float>> d ((size_t) tracks, std::vector<float> ((size_t) rate));
        juce::Random random (7);
        for (auto& track : d)
            for (auto& s : track)
                s = random.nextFloat() * 1.6f - 0.8f;
        return d;
    }();
    return data;
}

double processCpu()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// Pushes the take as fast as the ring leaves room; with `wait`, also never faster than the
// copy writes (then both destinations get every byte).
bool feed (Recorder& recorder, const Mirror* wait)
{
    std::vector<const float*> channels ((size_t) tracks);
    for (std::int64_t position = 0; position < takeFrames; position += feedBlock)
    {
        const auto offset = (size_t) (position % (std::int64_t) rate);
        for (int t = 0; t < tracks; ++t)
            channels[(size_t) t] = signal()[(size_t) t].data() + offset;
        // what waits in the ring reaches the copy's queue in the writer's next passes
        while (recorder.fifo.getFreeSpace() < feedBlock
               || (wait != nullptr && recorder.fifo.getNumReady() + wait->backlog() > wait->queueFrames() / 2))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        recorder.push (channels.data(), tracks, feedBlock);
    }
    recorder.stop();
    return recorder.total.load() == takeFrames && recorder.lost.load() == 0 && ! recorder.writeError.load();
}

enum class Mode
{
    single,   // the main destination alone
    both,     // with the copy, paced so that it drops nothing
    mainSpeed // with the copy, the main as fast as it goes (the copy drops what it can't take)
};

// The time of one take: the process's CPU for the first two modes, real time for the last.
void takeBench (benchmark::State& state, Mode mode)
{
    Recorder recorder;
    Mirror mirror;
    for (auto _ : state)
    {
        const auto main = benchFolder ("orv-bench-mirror-main");
        const auto copy = benchFolder ("orv-bench-mirror-copy");
        settle(); // the side before left its pages dirty: each side writes from a drained disk
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processCpu();
        bool ok = true;
        recorder.mirror = nullptr;
        if (mode != Mode::single)
        {
            ok = mirror.start (mirrorTake(), copy).ok();
            recorder.mirror = &mirror;
        }
        ok = ok && recorder.start (mirrorTake(), main).ok() && feed (recorder, mode == Mode::both ? &mirror : nullptr);
        // The main's speed is its own: the copy may still be writing when the main is done.
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        if (mode != Mode::single)
        {
            mirror.finish();
            while (! mirror.finished())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        const double cpu = processCpu() - cpuStart;
        state.SetIterationTime (mode == Mode::mainSpeed ? wall : cpu);
        if (mode == Mode::mainSpeed)
            state.counters["copy_dropped_s"] = (double) mirror.dropped.load() / rate;
        if (mode == Mode::both && (mirror.failed() || mirror.dropped.load() != 0 || mirror.framesOnDisk.load() != takeFrames))
            ok = false;
        main.deleteRecursively();
        copy.deleteRecursively();
        if (! ok)
        {
            state.SkipWithError ("a destination failed, lost or dropped samples");
            break;
        }
    }
    recorder.mirror = nullptr;
    state.counters["copy_bytes"] = (double) mirror.queueBytes();
}

void BM_MirrorSingleCpu (benchmark::State& state) { takeBench (state, Mode::single); }
void BM_MirrorBothCpu (benchmark::State& state) { takeBench (state, Mode::both); }
void BM_MirrorMainSpeed (benchmark::State& state) { takeBench (state, Mode::mainSpeed); }
} // namespace

BENCHMARK (BM_MirrorSingleCpu)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_MirrorBothCpu)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_MirrorMainSpeed)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);

ORV_FIGURE ("recorder.mirror_cpu_vs_single", "<=", 2.2, orv::bench::ratio ("BM_MirrorBothCpu", "BM_MirrorSingleCpu"));
ORV_FIGURE ("recorder.mirror_main_speed", ">=", 10.0,
            [] (const orv::bench::Results& r) { return takeSeconds / r.seconds ("BM_MirrorMainSpeed"); });
ORV_INFO ("recorder.mirror_bytes", "bytes", [] (const orv::bench::Results& r) { return r.counter ("BM_MirrorBothCpu", "copy_bytes"); });
