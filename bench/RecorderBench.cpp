#include "audio/Recorder.h"
#include "bench/BenchFolder.h"
#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>

using namespace orv;
using orv::bench::benchFolder;

namespace
{
constexpr int tracks = 128;
constexpr double rate = 48000;

Take benchTake()
{
    Take take;
    take.sampleRate = rate;
    take.bits = 24;
    for (int i = 0; i < tracks; ++i)
        take.tracks.push_back ({ i, {}, trackFilePath (1, i, {}) });
    return take;
}

// One second of a different signal per track.
const std::vector<std::vector<float>>& signal()
{
    static const auto data = [] {
        std::vector<std::vector<float>> d ((size_t) tracks, std::vector<float> ((size_t) rate));
        juce::Random random (42);
        for (auto& track : d)
            for (auto& s : track)
                s = random.nextFloat() * 1.6f - 0.8f;
        return d;
    }();
    return data;
}

void BM_RecorderPush (benchmark::State& state)
{
    const auto dir = benchFolder ("orv-bench-push");
    Recorder recorder;
    recorder.writerAllowance = 0; // the writer stays out of it: this thread empties the ring
    recorder.start (benchTake(), dir);
    std::vector<const float*> channels;
    for (const auto& track : signal())
        channels.push_back (track.data());

    for (auto _ : state)
    {
        recorder.push (channels.data(), tracks, 256);
        recorder.fifo.finishedRead (256);
    }
    if (recorder.lost.load() != 0)
        state.SkipWithError ("blocks were lost");
    recorder.stop();
    dir.deleteRecursively();
}
BENCHMARK (BM_RecorderPush);

// Two copies of every track's block into ring-shaped storage of the same size.
void BM_MemcpyTwice (benchmark::State& state)
{
    const int capacity = (int) (rate * 8);
    juce::AudioBuffer<float> first (tracks, capacity + 1), second (tracks, capacity + 1);
    first.clear();
    second.clear();
    int position = 0;
    for (auto _ : state)
    {
        for (int t = 0; t < tracks; ++t)
        {
            std::memcpy (first.getWritePointer (t, position), signal()[(size_t) t].data(), 256 * sizeof (float));
            std::memcpy (second.getWritePointer (t, position), signal()[(size_t) t].data(), 256 * sizeof (float));
        }
        benchmark::ClobberMemory();
        position = (position + 256) % (capacity + 1 - 256);
    }
}
BENCHMARK (BM_MemcpyTwice);

constexpr int benchSeconds = 60;

// The writer alone: the ring is filled while the writer is held, then timed while it drains,
// eight times 7.5 s, and the final stop (last flushes and headers) is timed too.
void BM_RecorderWriter (benchmark::State& state)
{
    std::vector<const float*> channels ((size_t) tracks);
    constexpr int block = 500;
    constexpr int roundSamples = (int) rate * benchSeconds / 8;
    for (auto _ : state)
    {
        const auto dir = benchFolder ("orv-bench-writer");
        Recorder recorder;
        recorder.writerAllowance = 0;
        recorder.start (benchTake(), dir);
        double seconds = 0;
        std::int64_t position = 0;
        for (int round = 0; round < 8; ++round)
        {
            for (int i = 0; i < roundSamples; i += block, position += block)
            {
                const auto offset = (size_t) (position % (std::int64_t) rate);
                for (int t = 0; t < tracks; ++t)
                    channels[(size_t) t] = signal()[(size_t) t].data() + offset;
                recorder.push (channels.data(), tracks, block);
            }
            const auto start = std::chrono::steady_clock::now();
            recorder.writerAllowance = -1;
            while (recorder.fifo.getNumReady() > 0)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            recorder.writerAllowance = 0;
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        }
        const auto start = std::chrono::steady_clock::now();
        recorder.stop();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        if (recorder.lost.load() != 0 || recorder.writeError.load() || recorder.total.load() != position)
            state.SkipWithError ("lost samples or write error");
        dir.deleteRecursively();
    }
}
BENCHMARK (BM_RecorderWriter)->UseManualTime()->Iterations (2)->Unit (benchmark::kSecond);

// libsndfile, reached at run time so the benchmark needs no development package.
struct Sndfile
{
    struct Info
    {
        std::int64_t frames;
        int samplerate, channels, format, sections, seekable;
    };
    void* (*open) (const char*, int, Info*) = nullptr;
    std::int64_t (*writefFloat) (void*, const float*, std::int64_t) = nullptr;
    int (*close) (void*) = nullptr;

    Sndfile()
    {
        if (void* lib = dlopen ("libsndfile.so.1", RTLD_NOW))
        {
            open = reinterpret_cast<decltype (open)> (dlsym (lib, "sf_open"));
            writefFloat = reinterpret_cast<decltype (writefFloat)> (dlsym (lib, "sf_writef_float"));
            close = reinterpret_cast<decltype (close)> (dlsym (lib, "sf_close"));
        }
    }
    bool ok() const { return open && writefFloat && close; }
};

void BM_SndfileWrite (benchmark::State& state)
{
    static const Sndfile sf;
    if (! sf.ok())
    {
        state.SkipWithError ("libsndfile.so.1 not found");
        return;
    }
    // The same signal, laid out as the recorder's ring: as much memory to read from.
    const std::int64_t ringSamples = (std::int64_t) rate * 8;
    juce::AudioBuffer<float> ring (tracks, (int) ringSamples);
    for (int t = 0; t < tracks; ++t)
        for (int i = 0; i < ring.getNumSamples(); i += (int) rate)
            ring.copyFrom (t, i, signal()[(size_t) t].data(), std::min ((int) rate, ring.getNumSamples() - i));

    for (auto _ : state)
    {
        const auto dir = benchFolder ("orv-bench-sndfile");
        const auto start = std::chrono::steady_clock::now();
        std::vector<void*> files;
        for (int t = 0; t < tracks; ++t)
        {
            Sndfile::Info info { 0, (int) rate, 1, 0x010000 | 0x0003, 0, 0 }; // WAV, PCM 24
            files.push_back (sf.open (dir.getChildFile (juce::String (t) + ".wav").getFullPathName().toRawUTF8(), 0x20, &info));
        }
        constexpr int block = 8192; // as the writer's passes
        for (std::int64_t position = 0; position < (std::int64_t) rate * benchSeconds; position += block)
        {
            const auto offset = (size_t) (position % ringSamples);
            const int count = (int) std::min<std::int64_t> (block, ringSamples - (std::int64_t) offset);
            for (int t = 0; t < tracks; ++t)
                if (files[(size_t) t] != nullptr)
                    sf.writefFloat (files[(size_t) t], ring.getReadPointer (t, (int) offset), count);
        }
        for (auto* f : files)
            if (f != nullptr)
                sf.close (f);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        dir.deleteRecursively();
    }
}
BENCHMARK (BM_SndfileWrite)->UseManualTime()->Iterations (2)->Unit (benchmark::kSecond);
} // namespace

ORV_FIGURE ("recorder.push_vs_memcpy", "<=", 2.0, orv::bench::ratio ("BM_RecorderPush", "BM_MemcpyTwice"));
ORV_FIGURE ("recorder.write_vs_sndfile", "<=", 1.0, orv::bench::ratio ("BM_RecorderWriter", "BM_SndfileWrite"));
ORV_INFO ("recorder.writer_speed", "x real time", [] (const orv::bench::Results& r) {
    const double s = r.seconds ("BM_RecorderWriter");
    return s > 0 ? benchSeconds / s : 0.0;
});
