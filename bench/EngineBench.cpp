#include "audio/Engine.h"
#include "bench/BenchFolder.h"
#include "bench/Figures.h"
#include "tests/core/PlayerFixture.h"
#include "tests/support/AnnouncingDevice.h"

#include <benchmark/benchmark.h>

#include <thread>

using namespace orv;
using orv::bench::benchFolder;

namespace
{
constexpr int tracks = 128;
constexpr int block = 256;
constexpr double rate = 48000;
constexpr double blockSeconds = block / rate;

// A device that only announces 128 inputs and 128 outputs at 48 kHz, 256-sample blocks.
struct BenchDevice : orv::test::AnnouncingDevice
{
    BenchDevice() : AnnouncingDevice ({}, {}, ::rate, ::block) // the file's constants, not the members
    {
        inputs.setRange (0, tracks, true);
        outputs.setRange (0, tracks, true);
    }
};

struct Buffers
{
    Buffers() : in (tracks, block), out (tracks, block)
    {
        juce::Random random (7);
        for (int c = 0; c < tracks; ++c)
            for (int i = 0; i < block; ++i)
                in.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
        out.clear();
    }
    juce::AudioBuffer<float> in, out;
};

// A fresh engine started on the bench device, the blocks that feed it, and a work folder that
// goes when the benchmark ends.
struct EngineRig
{
    explicit EngineRig (const char* folder) : dir (benchFolder (folder)) { engine.audioDeviceAboutToStart (&device); }
    ~EngineRig() { dir.deleteRecursively(); }

    const juce::File dir;
    Buffers b;
    BenchDevice device;
    Engine engine;
};

// The baseline: a callback that only copies the 128 input channels of a block into ring-shaped
// storage the size of the recorder's (8 s per channel), where a recording block has to go.
void BM_CallbackCopyOnly (benchmark::State& state)
{
    Buffers b;
    const int capacity = (int) (rate * 8);
    juce::AudioBuffer<float> ring (tracks, capacity + 1);
    ring.clear();
    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < tracks; ++c)
            juce::FloatVectorOperations::copy (ring.getWritePointer (c, position), b.in.getReadPointer (c), block);
        position = (position + block) % (capacity + 1 - block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_CallbackCopyOnly);

// The same copy into a buffer of one block, which stays in the cache: the cheapest callback.
void BM_CallbackCopyToCache (benchmark::State& state)
{
    Buffers b;
    juce::AudioBuffer<float> copy (tracks, block);
    for (auto _ : state)
    {
        for (int c = 0; c < tracks; ++c)
            juce::FloatVectorOperations::copy (copy.getWritePointer (c), b.in.getReadPointer (c), block);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_CallbackCopyToCache);

// The player's ring: 1.5 s per track.
constexpr int playerRing = (int) (rate * 1.5);

// The baseline of playing: each track's block copied once from a ring of the player's size into
// one block of outputs, the ring read through in order as the callback reads it.
void BM_CopyFromPlayerRing (benchmark::State& state)
{
    Buffers b;
    juce::AudioBuffer<float> ring (tracks, playerRing);
    for (int c = 0; c < tracks; ++c)
        for (int i = 0; i < playerRing; i += block)
            ring.copyFrom (c, i, b.in, c, 0, std::min (block, playerRing - i));
    int position = 0;
    for (auto _ : state)
    {
        const int first = std::min (block, playerRing - position);
        for (int c = 0; c < tracks; ++c)
        {
            float* out = b.out.getWritePointer (c);
            const float* src = ring.getReadPointer (c);
            juce::FloatVectorOperations::copy (out, src + position, first);
            if (first < block)
                juce::FloatVectorOperations::copy (out + first, src, block - first);
        }
        position = (position + block) % playerRing;
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_CopyFromPlayerRing);

// Recording 128 active inputs through the input patch, with the meters (and the input watch
// unless `watch` is false). Clipping inputs are driven past full scale, a sixth of their
// samples held there: the watch's dearest case.
void recordCallbacks (benchmark::State& state, bool watch, bool clipping = false)
{
    EngineRig rig (watch ? "orv-bench-engine-record" : "orv-bench-engine-record-unwatched");
    auto& engine = rig.engine;
    if (clipping)
        for (int c = 0; c < tracks; ++c)
            for (int i = 0; i < block; ++i)
                rig.b.in.setSample (c, i, std::clamp (rig.b.in.getSample (c, i) * 1.5f, -1.0f, 1.0f));
    engine.watchInputs = watch;
    for (int t = 0; t < tracks; ++t)
        engine.patchIn[t] = (37 * t + 11) % tracks;
    Take take;
    take.sampleRate = rate;
    for (int t = 0; t < tracks; ++t)
        take.tracks.push_back ({ t, {}, trackFilePath (1, t, {}) });
    engine.recorder.writerAllowance = 0; // the writer stays out of it: this thread empties the ring
    if (! engine.recorder.start (take, rig.dir).ok())
    {
        state.SkipWithError ("the take could not start");
        return;
    }
    for (auto _ : state)
    {
        engine.audioDeviceIOCallbackWithContext (rig.b.in.getArrayOfReadPointers(), tracks,
                                                 rig.b.out.getArrayOfWritePointers(), tracks, block, {});
        engine.recorder.fifo.finishedRead (block);
    }
    if (engine.recorder.lost.load() != 0)
        state.SkipWithError ("blocks were lost");
    engine.recorder.stop();
}
void BM_EngineRecord (benchmark::State& state) { recordCallbacks (state, true); }
void BM_EngineRecordWithoutWatch (benchmark::State& state) { recordCallbacks (state, false); }
void BM_EngineRecordClipping (benchmark::State& state) { recordCallbacks (state, true, true); }
void BM_EngineRecordClippingWithoutWatch (benchmark::State& state) { recordCallbacks (state, false, true); }
BENCHMARK (BM_EngineRecord);
BENCHMARK (BM_EngineRecordWithoutWatch);
BENCHMARK (BM_EngineRecordClipping);
BENCHMARK (BM_EngineRecordClippingWithoutWatch);

// Playing 128 tracks in virtual soundcheck, a solo toggled at every block so that 127 tracks
// ramp. The take is read to its end into the ring; this thread then hands every consumed block
// back to the ring, so the ring never runs dry and the reader thread stays idle.
void BM_EnginePlaySoundcheck (benchmark::State& state)
{
    EngineRig rig ("orv-bench-engine-play");
    auto& engine = rig.engine;
    const auto take = orv::test::writeTake (rig.dir, tracks, 60000, rate, orv::test::positionSignal);
    engine.player.load (rig.dir, take);
    {
        const juce::SpinLock::ScopedLockType guard (engine.lock);
        for (auto& t : take.tracks)
            engine.playTracks.push_back (t.input);
    }
    engine.monitorMode = 1;
    engine.player.requestStart ({ 0, 0, 0 });
    if (! orv::test::waitFor ([&] { return engine.player.playing.load() && engine.player.endRead.load(); }))
    {
        state.SkipWithError ("playback did not start");
        return;
    }
    if (engine.player.ringSize() != playerRing)
    {
        state.SkipWithError ("the player's ring is not the size its baseline reads from");
        return;
    }
    bool solo = false;
    for (auto _ : state)
    {
        solo = ! solo;
        engine.solo[5] = solo;
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, rig.b.out.getArrayOfWritePointers(), tracks, block, {});
        int s1, n1, s2, n2;
        engine.player.fifo.prepareToWrite (block, s1, n1, s2, n2);
        engine.player.fifo.finishedWrite (n1 + n2);
    }
    if (! engine.player.playing.load())
        state.SkipWithError ("playback stopped");
    engine.player.close();
}
BENCHMARK (BM_EnginePlaySoundcheck);

// From a start request to the callback playing, 128 tracks (the 0.375 s pre-fill from disk).
void BM_PlayerStartToPlaying (benchmark::State& state)
{
    const auto dir = benchFolder ("orv-bench-player-start");
    const auto take = orv::test::writeTake (dir, tracks, 48000, rate, orv::test::positionSignal);
    Player player;
    player.load (dir, take);
    std::vector<std::vector<float>> work ((size_t) tracks, std::vector<float> (block));
    std::vector<float*> dest;
    for (auto& w : work)
        dest.push_back (w.data());
    for (auto _ : state)
    {
        player.requestStart ({ 0, 0, 0 });
        while (! player.playing.load())
            std::this_thread::yield();
        state.PauseTiming();
        std::thread pauser ([&] { player.pause(); });
        while (player.playing.load())
            player.pull (dest.data(), tracks, block); // the callback's side of the stop
        pauser.join();
        state.ResumeTiming();
    }
    player.close();
    dir.deleteRecursively();
}
BENCHMARK (BM_PlayerStartToPlaying)->UseRealTime()->Unit (benchmark::kMillisecond);
} // namespace

ORV_FIGURE ("engine.record_vs_copy", "<=", 3.0, orv::bench::cpuRatio ("BM_EngineRecord", "BM_CallbackCopyOnly"));
ORV_FIGURE ("engine.record_watch_vs_record", "<=", 1.1, orv::bench::cpuRatio ("BM_EngineRecord", "BM_EngineRecordWithoutWatch"));
ORV_FIGURE ("engine.record_watch_clipping_vs_record", "<=", 1.5,
            orv::bench::cpuRatio ("BM_EngineRecordClipping", "BM_EngineRecordClippingWithoutWatch"));
ORV_FIGURE ("engine.play_vs_copy", "<=", 2.0, orv::bench::cpuRatio ("BM_EnginePlaySoundcheck", "BM_CopyFromPlayerRing"));
ORV_INFO ("engine.record_callback_load", "of the block period",
          [] (const orv::bench::Results& r) { return r.seconds ("BM_EngineRecord") / blockSeconds; });
ORV_INFO ("engine.play_callback_load", "of the block period",
          [] (const orv::bench::Results& r) { return r.seconds ("BM_EnginePlaySoundcheck") / blockSeconds; });
ORV_INFO ("engine.record_vs_cached_copy", "x", orv::bench::ratio ("BM_EngineRecord", "BM_CallbackCopyToCache"));
ORV_INFO ("engine.play_vs_cached_copy", "x", orv::bench::ratio ("BM_EnginePlaySoundcheck", "BM_CallbackCopyToCache"));
ORV_INFO ("player.start_to_playing_128", "ms",
          [] (const orv::bench::Results& r) { return r.seconds ("BM_PlayerStartToPlaying") * 1000.0; });
