/*
 * Times the engine's audio callback on one repeated block of noise with the pre-roll configured,
 * then bounds its CPU time by a ratio to the recording benchmark's.
 */
#include "audio/Engine.h"
#include "bench/Figures.h"
#include "tests/support/AnnouncingDevice.h"

#include <benchmark/benchmark.h>

using namespace orv;

namespace
{
constexpr int tracks = 128;
constexpr int block = 256;
constexpr double rate = 48000;

struct PreRecordDevice : orv::test::AnnouncingDevice
{
    PreRecordDevice() : AnnouncingDevice ({}, {}, ::rate, ::block)
    {
        inputs.setRange (0, tracks, true);
        outputs.setRange (0, tracks, true);
    }
};

// Keeping 30 s of 128 active inputs while nothing records, through the input patch, with the
// meters: the callback's work between takes when pre-record is on (BM_EngineRecord's setup).
void BM_EnginePreRecord (benchmark::State& state)
{
    juce::AudioBuffer<float> in (tracks, block), out (tracks, block);
    juce::Random random (7);
    for (int c = 0; c < tracks; ++c)
        for (int i = 0; i < block; ++i)
            in.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
    out.clear();
    PreRecordDevice device;
    Engine engine;
    engine.audioDeviceAboutToStart (&device);
    std::vector<int> all;
    for (int t = 0; t < tracks; ++t)
    {
        // 37 shares no factor with 128, so each input feeds exactly one track, out of order: track
        // 0 takes input 11, track 4 takes 159 % 128 = 31.
        engine.patchIn[t] = (37 * t + 11) % tracks;
        all.push_back (t);
    }
    if (! engine.preRoll.configure (all, PreRoll::framesFor (30, rate), tracks, engine.lock))
    {
        state.SkipWithError ("the span could not be had");
        return;
    }
    // One iteration is one callback of 256 frames, about 5.3 ms of audio at 48 kHz.
    for (auto _ : state)
        engine.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), tracks, out.getArrayOfWritePointers(),
                                                 tracks, block, {});
    // Without this check, a callback that kept nothing would still yield a time, and the ratio
    // below would look better than the work deserves.
    if (engine.preRoll.kept.load() == 0)
        state.SkipWithError ("nothing was kept");
}
BENCHMARK (BM_EnginePreRecord);
} // namespace

ORV_FIGURE ("engine.prerecord_vs_record", "<=", 1.2, orv::bench::cpuRatio ("BM_EnginePreRecord", "BM_EngineRecord"));
