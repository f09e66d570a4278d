/*
 * Measures two costs of the waveform display: building the peaks of a recorded take, and looking
 * them up for a repaint. The build is compared with a plain read of the same files, so the figure
 * shows what the peak computation adds to the reading. The lookups run on a random store in memory
 * and are held to a share of a 33 ms tick. The recorded take is made by whichever of the first two
 * benchmarks runs first.
 */
#include "audio/PeaksBuild.h"
#include "audio/Recorder.h"
#include "bench/Figures.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

using namespace orv;

namespace
{
constexpr int tracks = 128;
constexpr double rate = 48000;
constexpr int takeSeconds = 20;

// A 128-track take of 20 s written once by the recorder, shared by the two benchmarks.
const Take& benchTake (juce::File& folder)
{
    // removed with its 370 MB when the program ends
    static const struct Folder
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orv-bench-peaks");
        ~Folder() { dir.deleteRecursively(); }
    } folderOnDisk;
    // Static, so the lambda below can use it without a capture.
    static const juce::File& dir = folderOnDisk.dir;
    static const Take take = [] {
        // Files left by a run that ended before its cleanup must not mix with the new take.
        dir.deleteRecursively();
        dir.createDirectory();
        Take t;
        t.sampleRate = rate;
        t.bits = 24;
        for (int i = 0; i < tracks; ++i)
            t.tracks.push_back ({ i, {}, trackFilePath (1, i, {}) });
        Recorder recorder;
        recorder.start (t, dir);
        // One block is 4800 samples, 0.1 s at 48 kHz. The same noise is pushed 200 times, giving
        // 960000 samples per track, or 20 s.
        std::vector<std::vector<float>> signal ((size_t) tracks, std::vector<float> (4800));
        juce::Random random (7);
        for (auto& s : signal)
            for (auto& x : s)
                x = random.nextFloat() - 0.5f;
        std::vector<const float*> channels;
        for (auto& s : signal)
            channels.push_back (s.data());
        for (int i = 0; i < takeSeconds * 10; ++i)
        {
            // Pushing is faster than real time, so the loop waits until the ring has room for a
            // whole block.
            while (recorder.fifo.getFreeSpace() < 4800)
                juce::Thread::sleep (1);
            recorder.push (channels.data(), tracks, 4800);
        }
        recorder.stop();
        // Read after stop, so the length is the recorder's final total; BM_PeaksRead uses it as
        // its end position.
        t.length = recorder.total.load();
        ::sync(); // no write-back of these files runs while the two benchmarks read them
        return t;
    }();
    folder = dir;
    return take;
}

void BM_PeaksBuild (benchmark::State& state)
{
    juce::File folder;
    // Called before the loop so that recording the take is not timed.
    const auto& take = benchTake (folder);
    for (auto _ : state)
    {
        auto store = buildPeaks (folder, take, [] (float) { return true; });
        benchmark::DoNotOptimize (store);
    }
}
BENCHMARK (BM_PeaksBuild)->Unit (benchmark::kMillisecond)->Iterations (3);

// The same files through the same reader, one second at a time, and nothing else.
void BM_PeaksRead (benchmark::State& state)
{
    juce::File folder;
    const auto& take = benchTake (folder);
    juce::WavAudioFormat wav;
    const int chunk = 50 * samplesPerPeak (rate);
    juce::AudioBuffer<float> buffer (1, chunk);
    for (auto _ : state)
    {
        // The readers are opened inside the timed loop, so the baseline includes opening all 128
        // files. Each reader owns its stream.
        std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;
        for (const auto& track : take.tracks)
            readers.emplace_back (wav.createReaderFor (new juce::FileInputStream (folder.getChildFile (track.file)), true));
        for (std::int64_t position = 0; position < take.length; position += chunk)
        {
            // The last chunk is cut to what is left of the take.
            const int len = (int) std::min<std::int64_t> (take.length - position, chunk);
            // All tracks advance together, one chunk from each file in turn, instead of one file
            // being read to its end.
            for (auto& reader : readers)
            {
                buffer.clear();
                reader->read (&buffer, 0, len, position, true, false);
                benchmark::DoNotOptimize (buffer.getReadPointer (0)[len - 1]);
            }
        }
    }
}
BENCHMARK (BM_PeaksRead)->Unit (benchmark::kMillisecond)->Iterations (3);

// One repaint of the timeline: 128 tracks by 2000 pixels over a 3-hour take.
void BM_RepaintLookups (benchmark::State& state)
{
    static const auto store = [] {
        auto s = std::make_shared<TrackPeaks>();
        s->reset (tracks);
        std::vector<std::uint8_t> column ((size_t) tracks);
        juce::Random random (3);
        // 3 x 3600 x 50 gives 540000 columns of 128 values, which is why the store is static and
        // built once.
        for (std::int64_t c = 0; c < 3 * 3600 * 50; ++c)
        {
            for (auto& b : column)
                b = (std::uint8_t) random.nextInt (256);
            s->append (column.data());
        }
        return s;
    }();
    constexpr int pixels = 2000;
    std::vector<std::int64_t> edges; // the first column of each pixel, the same for every lane
    // There is one edge more than there are pixels, to close the last one. With 540000 columns,
    // pixel 0 runs from edge 0 to edge 270, and the last edge is 540000.
    for (int x = 0; x <= pixels; ++x)
        edges.push_back (store->count * x / pixels);
    for (auto _ : state)
    {
        // The lock is held for the whole pass of 256000 lookups, and taking it is part of the
        // measured time.
        const juce::ScopedLock sl (store->lock);
        unsigned sum = 0;
        for (int t = 0; t < tracks; ++t)
            for (int x = 0; x < pixels; ++x)
                sum += store->maxIn (t, edges[(size_t) x], edges[(size_t) x + 1]);
        // Using the sum keeps the compiler from dropping the lookups; its value is irrelevant, so
        // unsigned wrap-around does no harm.
        benchmark::DoNotOptimize (sum);
    }
}
BENCHMARK (BM_RepaintLookups)->Unit (benchmark::kMillisecond);
} // namespace

// If reading takes 1 s, building may take 1.3 s.
ORV_FIGURE ("peaks.build_vs_read", "<=", 1.3, orv::bench::ratio ("BM_PeaksBuild", "BM_PeaksRead"));
// One pass over all lanes may take 3.3 ms, a tenth of 0.033 s.
ORV_FIGURE ("peaks.repaint_lookups", "<=", 0.1,
            [] (const orv::bench::Results& r) { return r.seconds ("BM_RepaintLookups") / 0.033; });
