#include "tests/core/EngineFixture.h"
#include "tests/support/AllocCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orv;
using namespace orv::test;

namespace
{
constexpr float tolerance = 1.0e-5f;

float constant (int, std::int64_t) { return 0.5f; }

Take recordingTake (const std::vector<int>& slots)
{
    Take take;
    take.id = 1;
    for (int s : slots)
        take.tracks.push_back ({ s, {}, trackFilePath (1, s, {}) });
    return take;
}

// An engine on an announcing device with a take loaded and playing.
struct Playing
{
    TempDir dir;
    Engine engine;
    AnnouncingDevice device;
    Take take;

    Playing (std::vector<int> slots, std::initializer_list<int> outs, int block, std::int64_t length,
             const Signal& signal = positionSignal, int mode = 1)
        : device ({ 0, 1 }, outs, 48000.0, block)
    {
        take = writeTake (dir.file(), (int) slots.size(), length, 48000.0, signal);
        for (size_t j = 0; j < slots.size(); ++j)
            take.tracks[j].input = slots[j];
        engine.audioDeviceAboutToStart (&device);
        EXPECT_TRUE (engine.player.load (dir.file(), take).isEmpty());
        {
            const juce::SpinLock::ScopedLockType guard (engine.lock);
            engine.playTracks = slots;
        }
        engine.monitorMode = mode;
        engine.player.requestStart ({ 0, 0, 0 });
        EXPECT_TRUE (waitFor ([&] { return engine.player.playing.load(); }));
    }

    // The value track slot plays at take position p after the fade-in.
    float at (size_t channel, std::int64_t p) { return positionSignal ((int) channel, p); }
};

// Holds a spin lock on another thread for the lifetime of the object.
class Holder
{
public:
    explicit Holder (juce::SpinLock& l)
        : thread ([this, &l] {
              const juce::SpinLock::ScopedLockType guard (l);
              held = true;
              waitFor ([this] { return release.load(); }, 30000);
          })
    {
        waitFor ([this] { return held.load(); });
    }
    ~Holder()
    {
        release = true;
        thread.join();
    }

private:
    std::atomic<bool> held { false }, release { false };
    std::thread thread;
};
} // namespace

TEST (EngineDevice, StartAnnouncesChannelsAndStopClearsThem)
{
    Engine engine;
    AnnouncingDevice device ({ 0, 2, 5, 140 }, { 0, 1, 3 }, 44100.0, 32);
    engine.audioDeviceAboutToStart (&device);
    EXPECT_TRUE (engine.deviceRunning.load());
    EXPECT_EQ (engine.activeInputs, (std::vector<int> { 0, 2, 5, 140 }));
    EXPECT_EQ (engine.activeOutputs, (std::vector<int> { 0, 1, 3 }));
    EXPECT_EQ (engine.numInputs.load(), 6); // 140 is beyond the 128 channels
    EXPECT_EQ (engine.numOutputs.load(), 4);
    EXPECT_EQ (engine.sampleRate.load(), 44100.0);
    for (int c = 0; c < 128; ++c)
        EXPECT_EQ (engine.inputActive[c].load(), c == 0 || c == 2 || c == 5) << c;
    EXPECT_EQ (engine.scratch.getNumChannels(), 128);
    EXPECT_EQ (engine.scratch.getNumSamples(), 64); // at least 64

    AnnouncingDevice big ({}, {}, 48000.0, 1024);
    engine.audioDeviceAboutToStart (&big);
    EXPECT_EQ (engine.scratch.getNumSamples(), 1024);
    EXPECT_EQ (engine.numInputs.load(), 0);
    EXPECT_EQ (engine.numOutputs.load(), 0);

    engine.audioDeviceAboutToStart (&device);
    engine.audioDeviceStopped();
    EXPECT_FALSE (engine.deviceRunning.load());
    EXPECT_EQ (engine.numInputs.load(), 0);
    EXPECT_EQ (engine.numOutputs.load(), 0);
    for (int c = 0; c < 128; ++c)
        EXPECT_FALSE (engine.inputActive[c].load());
}

// The input patch picks each track's input among the active ones; an inactive, missing or
// out-of-range input gives no signal and a meter at 0. Outputs stay silent.
TEST (EngineInput, RoutesThroughThePatchAndMeters)
{
    Engine engine;
    AnnouncingDevice device ({ 1, 3, 4 }, { 0, 1 });
    engine.audioDeviceAboutToStart (&device);
    const int patch[] = { 3, 1, 0, -1, 200, 4 };
    for (int t = 0; t < 6; ++t)
        engine.patchIn[t] = patch[t];

    for (int n : { 1, 37, 1031 }) // 1031 is more than the announced block
    {
        Block in (3, n), out (2, n);
        for (auto& d : out.data)
            std::fill (d.begin(), d.end(), 9.0f);
        std::fill (in.data[0].begin(), in.data[0].end(), 0.1f);
        in.data[0][(size_t) n / 2] = -0.6f; // input 1: the negative peak counts
        std::fill (in.data[1].begin(), in.data[1].end(), 0.3f);
        std::fill (in.data[2].begin(), in.data[2].end(), 0.2f);
        callback (engine, &in, &out, n);

        EXPECT_EQ (engine.trackInput[0], in.pointers[1]);
        EXPECT_EQ (engine.trackInput[1], in.pointers[0]);
        EXPECT_EQ (engine.trackInput[2], nullptr);
        EXPECT_EQ (engine.trackInput[3], nullptr);
        EXPECT_EQ (engine.trackInput[4], nullptr);
        EXPECT_EQ (engine.trackInput[5], in.pointers[2]);
        const float expected[] = { 0.3f, 0.6f, 0, 0, 0, 0.2f, 0 };
        for (int t = 0; t < 7; ++t)
            EXPECT_FLOAT_EQ (engine.meters[t].exchange (0.0f), expected[t]) << n << " " << t;
        for (auto& d : out.data)
            EXPECT_TRUE (std::all_of (d.begin(), d.end(), [] (float v) { return v == 0.0f; }));
    }

    // A meter keeps the largest value until it is read.
    Block loud (3, 8), quiet (3, 8);
    std::fill (loud.data[1].begin(), loud.data[1].end(), 0.8f);
    std::fill (quiet.data[1].begin(), quiet.data[1].end(), 0.1f);
    callback (engine, &loud, nullptr, 8);
    callback (engine, &quiet, nullptr, 8);
    EXPECT_FLOAT_EQ (engine.meters[0].exchange (0.0f), 0.8f);

    // Fewer channels than the device announced, then none at all.
    callback (engine, &loud, nullptr, 8);
    engine.audioDeviceIOCallbackWithContext (loud.in(), 1, nullptr, 0, 8, {});
    EXPECT_EQ (engine.trackInput[0], nullptr);
    EXPECT_EQ (engine.trackInput[1], loud.pointers[0]);
    engine.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, 8, {});
    for (int t = 0; t < 128; ++t)
        EXPECT_EQ (engine.trackInput[t], nullptr);
}

// While a device start or a take opening holds the lock, the callback returns at once and
// the take still grows by each block, as silence.
TEST (EngineInput, HeldLockRecordsSilenceAndKeepsTime)
{
    TempDir dir;
    Engine engine;
    AnnouncingDevice device ({ 0, 1 }, {});
    engine.audioDeviceAboutToStart (&device);
    ASSERT_TRUE (engine.recorder.start (recordingTake ({ 0, 1 }), dir.file()).ok());
    Block in (2, 100);
    std::fill (in.data[0].begin(), in.data[0].end(), 0.5f);
    {
        Holder held (engine.lock);
        AllocationScope scope;
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < 10; ++i)
            callback (engine, &in, nullptr, 100);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 20.0);
        EXPECT_EQ (scope.count(), 0);
        EXPECT_EQ (engine.recorder.total.load(), 1000);
        EXPECT_EQ (engine.meters[0].load(), 0.0f);
    }
    callback (engine, &in, nullptr, 100);
    EXPECT_EQ (engine.recorder.total.load(), 1100);
    EXPECT_FLOAT_EQ (engine.meters[0].load(), 0.5f);
    engine.recorder.stop();

    // libsndfile, sndfile-info and sox judge the file: 1000 samples of silence, then the input.
    std::vector<float> expected (1100, 0.0f);
    std::fill (expected.begin() + 1000, expected.end(), 0.5f);
    const auto raw = dir / "expected.f32";
    raw.replaceWithData (expected.data(), expected.size() * sizeof (float));
    auto judged = runPython (supportFile ("wav_check.py").getFullPathName(),
                             { dir.file().getChildFile (trackFilePath (1, 0, {})).getFullPathName(), "--rate", "48000",
                               "--bits", "24", "--frames", "1100", "--expected", raw.getFullPathName() });
    EXPECT_EQ (judged.exitCode, 0) << judged.output;
}

// Stereo listening: every playing track summed to outputs 1 and 2 at listenGain, clipped to
// -1..1; the other outputs silent; with no outputs nothing is written but playback goes on.
TEST (EnginePlayback, StereoSumAtListenGainIsClipped)
{
    Playing p ({ 0, 1, 2 }, { 0, 1, 2 }, 256, 10 * 48000, constant, 0);
    Block out (3, 256);
    callback (p.engine, nullptr, &out, 256);
    for (int i = 0; i < 240; i += 11)
        EXPECT_NEAR (out.data[0][(size_t) i], 1.5f * 0.25f * (float) i / 240.0f, tolerance) << i;
    callback (p.engine, nullptr, &out, 256);
    for (size_t o : { 0u, 1u })
        EXPECT_NEAR (out.data[o][100], 0.375f, tolerance);
    EXPECT_EQ (out.data[2][100], 0.0f);
    EXPECT_NEAR (p.engine.meters[1].exchange (0.0f), 0.5f, tolerance);

    p.engine.listenGain = 1.0f; // 1.5 before the clip
    callback (p.engine, nullptr, &out, 256);
    for (size_t o : { 0u, 1u })
        EXPECT_EQ (*std::max_element (out.data[o].begin(), out.data[o].end()), 1.0f);

    Block mono (1, 256);
    callback (p.engine, nullptr, &mono, 256);
    EXPECT_EQ (mono.data[0][10], 1.0f);

    const auto before = p.engine.player.played.load();
    p.engine.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, 256, {});
    EXPECT_EQ (p.engine.player.played.load(), before + 256);
    EXPECT_NEAR (p.engine.meters[2].load(), 0.5f, tolerance);
}

// Virtual soundcheck: each output carries the track its patch names, as a copy, across a block
// larger than the scratch buffer; a track not in the take and an unpatched output stay silent.
TEST (EnginePlayback, SoundcheckFollowsTheOutputPatchAcrossChunks)
{
    Playing p ({ 5, 9, 2 }, { 0, 1, 2, 4, 6, 7 }, 64, 10 * 48000);
    const int patch[] = { 9, 9, 3, -1, -1, 0, 5, 2 };
    for (int o = 0; o < 8; ++o)
        p.engine.patchOut[o] = patch[o];
    const int channelOf[] = { 1, 1, -1, -1, 0, 2 }; // per output index, the take's channel

    const int n = 1000; // the device announced 64
    Block out (6, n);
    callback (p.engine, nullptr, &out, n);
    for (size_t i = 0; i < 6; ++i)
    {
        for (int s : { 240, 255, 256, 511, 512, 640, 999 })
        {
            const float want = channelOf[i] < 0 ? 0.0f : p.at ((size_t) channelOf[i], s);
            EXPECT_NEAR (out.data[i][(size_t) s], want, tolerance) << "output " << i << " sample " << s;
        }
        if (channelOf[i] < 0)
        {
            EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out.data[i].data(), n), 0.0f);
        }
    }

    // A patch change takes effect at the next block.
    p.engine.patchOut[2] = 2;
    callback (p.engine, nullptr, &out, 100);
    EXPECT_NEAR (out.data[2][50], p.at (2, n + 50), tolerance);
}

// Solo one track: the others ramp to 0 over one chunk; mute wins over solo; clearing both
// ramps back up. JUCE's ramp: gain g0 + (g1 - g0) * i / m at sample i.
TEST (EnginePlayback, MuteAndSoloRampOverOneChunk)
{
    Playing p ({ 0, 1, 2 }, { 0, 1, 2 }, 64, 10 * 48000, constant);
    Block out (3, 64);
    for (int b = 0; b < 5; ++b) // past the fade-in
        callback (p.engine, nullptr, &out, 64);
    auto expectRamp = [&] (size_t o, float from, float to) {
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR (out.data[o][(size_t) i], 0.5f * (from + (to - from) * (float) i / 64.0f), tolerance)
                << "output " << o << " sample " << i;
    };

    p.engine.solo[1] = true;
    callback (p.engine, nullptr, &out, 64);
    expectRamp (0, 1, 0);
    expectRamp (1, 1, 1);
    expectRamp (2, 1, 0);
    callback (p.engine, nullptr, &out, 64);
    expectRamp (0, 0, 0);
    p.engine.meters[0] = 0.0f;
    callback (p.engine, nullptr, &out, 64);
    EXPECT_EQ (p.engine.meters[0].load(), 0.0f); // metered after the gain

    p.engine.mute[1] = true;
    callback (p.engine, nullptr, &out, 64);
    expectRamp (1, 1, 0);
    expectRamp (0, 0, 0);

    p.engine.mute[1] = false;
    p.engine.solo[1] = false;
    callback (p.engine, nullptr, &out, 64);
    expectRamp (0, 0, 1);
    expectRamp (1, 0, 1);
    callback (p.engine, nullptr, &out, 64);
    expectRamp (2, 1, 1);
}

// Mute and solo set while stopped hold from the first sample of the next start: no ramp from
// the gains the last playback ended with.
TEST (EnginePlayback, MuteAndSoloSetWhileStoppedHoldFromTheStart)
{
    Playing p ({ 0, 1, 2 }, { 0, 1, 2 }, 64, 10 * 48000, constant);
    Block out (3, 64);
    for (int b = 0; b < 5; ++b)
        callback (p.engine, nullptr, &out, 64);
    auto restart = [&] {
        p.engine.player.cue (0);
        p.engine.player.requestStart ({ 0, 0, 0 });
        return waitFor ([&] { return p.engine.player.playing.load(); });
    };
    auto fadeIn = [] (std::int64_t at) { return 0.5f * (float) std::min<std::int64_t> (at, 240) / 240.0f; };

    p.engine.mute[0] = true;
    p.engine.solo[2] = true;
    ASSERT_TRUE (restart());
    for (int b = 0; b < 3; ++b)
    {
        callback (p.engine, nullptr, &out, 64);
        for (size_t o : { 0u, 1u })
            EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out.data[o].data(), 64), 0.0f) << "output " << o << " block " << b;
        for (int i = 0; i < 64; i += 9)
            EXPECT_NEAR (out.data[2][(size_t) i], fadeIn (b * 64 + i), tolerance) << "block " << b << " sample " << i;
    }

    // Cleared while stopped: heard from the first chunk, only the fade-in shapes it.
    p.engine.mute[0] = false;
    p.engine.solo[2] = false;
    ASSERT_TRUE (restart());
    callback (p.engine, nullptr, &out, 64);
    for (size_t o = 0; o < 3; ++o)
        for (int i = 0; i < 64; i += 7)
            EXPECT_NEAR (out.data[o][(size_t) i], fadeIn (i), tolerance) << "output " << o << " sample " << i;
}

// A recording started while a take plays: in both modes the outputs stay silent, nothing is
// taken from the player and the meters show the inputs, not the take. Once the recording ends
// the take is heard again.
TEST (EnginePlayback, RecordingSilencesTheOutputsAndMetersTheInputs)
{
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode == 0 ? "stereo" : "soundcheck");
        Playing p ({ 0, 1, 2 }, { 0, 1, 2 }, 64, 10 * 48000, constant, mode);
        TempDir rec;
        ASSERT_TRUE (p.engine.recorder.start (recordingTake ({ 0, 1, 2 }), rec.file()).ok());
        Block in (2, 256), out (3, 256);
        std::fill (in.data[0].begin(), in.data[0].end(), 0.2f);
        std::fill (in.data[1].begin(), in.data[1].end(), -0.3f);
        for (auto& m : p.engine.meters)
            m = 0.0f;
        const auto playedBefore = p.engine.player.played.load();
        for (int b = 0; b < 4; ++b)
        {
            for (auto& d : out.data)
                std::fill (d.begin(), d.end(), 9.0f);
            callback (p.engine, &in, &out, 256);
            for (size_t o = 0; o < 3; ++o)
                EXPECT_TRUE (std::all_of (out.data[o].begin(), out.data[o].end(), [] (float v) { return v == 0.0f; }))
                    << "output " << o << " block " << b;
        }
        EXPECT_TRUE (p.engine.player.playing.load());
        EXPECT_EQ (p.engine.player.played.load(), playedBefore);
        EXPECT_FLOAT_EQ (p.engine.meters[0].exchange (0.0f), 0.2f);
        EXPECT_FLOAT_EQ (p.engine.meters[1].exchange (0.0f), 0.3f);
        EXPECT_EQ (p.engine.meters[2].exchange (0.0f), 0.0f); // no input: the take's 0.5 is not shown
        p.engine.recorder.stop();
        EXPECT_EQ (p.engine.recorder.total.load(), 4 * 256);

        for (int b = 0; b < 8; ++b) // past the fade-in
            callback (p.engine, &in, &out, 256);
        EXPECT_NEAR (p.engine.meters[2].exchange (0.0f), 0.5f, tolerance);
        EXPECT_GT (juce::FloatVectorOperations::findMaximum (out.data[0].data(), 256), 0.1f);
    }
}

// A stop request fades exactly one chunk (the scratch length) and the rest of the block is silent.
TEST (EnginePlayback, StopFadesOneChunk)
{
    Playing p ({ 0 }, { 0 }, 64, 10 * 48000, constant);
    Block out (1, 200);
    for (int b = 0; b < 3; ++b)
        callback (p.engine, nullptr, &out, 200);
    std::thread pauser ([&] { p.engine.player.pause(); });
    ASSERT_TRUE (waitFor ([&] { return p.engine.player.stopRequested.load(); }));
    callback (p.engine, nullptr, &out, 200);
    pauser.join();
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (out.data[0][(size_t) i], 0.5f * (1.0f - (float) i / 64.0f), tolerance) << i;
    for (int i = 64; i < 200; ++i)
        EXPECT_EQ (out.data[0][(size_t) i], 0.0f) << i;
    EXPECT_FALSE (p.engine.player.playing.load());
}

// A dry ring before the end of the take is silence and playback goes on; once the end has
// been read, the first dry chunk ends playback.
TEST (EnginePlayback, DryRingBeforeAndAfterTheEnd)
{
    {
        Playing p ({ 0 }, { 0 }, 256, 30 * 48000);
        // The reader passes through requestLock on every step: holding it stalls the disk side.
        std::unique_lock<std::mutex> stalled (p.engine.player.requestLock);
        for (int ready = -1; ready != p.engine.player.fifo.getNumReady();)
        {
            ready = p.engine.player.fifo.getNumReady();
            juce::Thread::sleep (30);
        }
        const int n = p.engine.player.ringSize() + 5000; // more than the ring can hold
        Block out (1, n);
        callback (p.engine, nullptr, &out, n);
        const auto got = p.engine.player.played.load();
        ASSERT_LT (got, n);
        EXPECT_NEAR (out.data[0][(size_t) got - 1], p.at (0, got - 1), tolerance);
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out.data[0].data() + got, n - (int) got), 0.0f);
        EXPECT_TRUE (p.engine.player.playing.load());
        stalled.unlock();

        // Once the reader catches up, playback goes on from where the ring ran dry.
        ASSERT_TRUE (waitFor ([&] { return p.engine.player.fifo.getNumReady() > 1000; }));
        Block more (1, 256);
        callback (p.engine, nullptr, &more, 256);
        EXPECT_NEAR (more.data[0][100], p.at (0, got + 100), tolerance);
    }
    {
        const std::int64_t length = 10000; // read to its end before playing starts
        Playing p ({ 0 }, { 0 }, 256, length, constant);
        Block out (1, 12000);
        callback (p.engine, nullptr, &out, 12000);
        EXPECT_EQ (p.engine.player.played.load(), length);
        EXPECT_FALSE (p.engine.player.playing.load());
        EXPECT_NEAR (out.data[0][(size_t) length - 1], 0.5f / 240.0f, tolerance);
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out.data[0].data() + length, 12000 - (int) length), 0.0f);
    }
}

// Across many callbacks in every situation the callback allocates nothing, and with the player's
// spin held it plays nothing and returns at once.
TEST (EngineRealtime, NoAllocationInAnyModeAndHeldSpinPlaysNothing)
{
    Playing p ({ 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 256, 30 * 48000);
    Block in (2, 2048), out (4, 2048);
    int last = 0; // the length of the last block
    auto run = [&] (int count) {
        for (int i = 0; i < count; ++i)
            callback (p.engine, &in, &out, last = 1 + (i * 97) % 1031);
    };

    std::int64_t allocations = 0;
    {
        AllocationScope scope;
        run (200); // soundcheck
        p.engine.monitorMode = 0;
        run (200); // stereo
        p.engine.solo[2] = true;
        p.engine.mute[0] = true;
        run (100);
        allocations += scope.count();
    }
    {
        Holder held (p.engine.player.spin); // starting the holder's thread allocates here
        AllocationScope scope;
        const auto before = p.engine.player.played.load();
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        run (100);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 50.0);
        EXPECT_EQ (p.engine.player.played.load(), before);
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (out.data[0].data(), last), 0.0f);
        allocations += scope.count();
    }
    {
        Holder held (p.engine.lock);
        AllocationScope scope;
        run (100);
        allocations += scope.count();
    }
    EXPECT_EQ (allocations, 0);

    p.engine.player.close();
    TempDir rec;
    ASSERT_TRUE (p.engine.recorder.start (recordingTake ({ 0, 1, 5 }), rec.file()).ok());
    ASSERT_TRUE (p.engine.watchInputs.load()) << "the input watch gathers while recording";
    AllocationScope recording;
    run (300); // recording and idle meters
    EXPECT_EQ (recording.count(), 0);
    p.engine.recorder.stop();
    AllocationScope idle;
    run (100);
    EXPECT_EQ (idle.count(), 0);
}

// The inputs kept follow the list of those present: one that went away is closed and dropped,
// one still there is kept once, one that cannot be opened is not kept and is tried again later.
TEST (EngineMidi, RefreshFollowsTheInputsPresent)
{
    Engine engine;
    const juce::MidiDeviceInfo kept ("Pedalier", "orv-test-kept"), gone ("Clavier", "orv-test-gone"),
        broken ("Fantome", "orv-test-broken");
    for (const auto& info : { kept, gone })
    {
        engine.deviceManager.addMidiInputDeviceCallback (info.identifier, &engine);
        engine.midiInputs.add (info.identifier);
    }

    engine.refreshMidi ({ kept, broken });
    EXPECT_EQ (engine.midiInputs, juce::StringArray ({ kept.identifier }));
    EXPECT_FALSE (engine.deviceManager.isMidiInputDeviceEnabled (broken.identifier));

    engine.refreshMidi ({ kept, broken });
    EXPECT_EQ (engine.midiInputs, juce::StringArray ({ kept.identifier }));

    engine.refreshMidi ({});
    EXPECT_TRUE (engine.midiInputs.isEmpty());

    // The system's own list: whatever it holds here, every input kept is an open one.
    engine.refreshMidi();
    for (auto& id : engine.midiInputs)
        EXPECT_TRUE (engine.deviceManager.isMidiInputDeviceEnabled (id));
}

TEST (EngineMidi, MessagesReachOnMidi)
{
    Engine engine;

    // Without a receiver a message is simply dropped.
    engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

    std::vector<juce::MidiMessage> seen;
    engine.onMidi = [&] (const juce::MidiMessage& m) { seen.push_back (m); };
    const juce::MidiMessage sent[] = { juce::MidiMessage::noteOn (3, 64, (juce::uint8) 127),
                                       juce::MidiMessage::programChange (16, 5),
                                       juce::MidiMessage::controllerEvent (1, 64, 0) };
    for (auto& m : sent)
        engine.handleIncomingMidiMessage (nullptr, m);
    ASSERT_EQ (seen.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ (seen[i].getRawDataSize(), sent[i].getRawDataSize());
        EXPECT_EQ (std::memcmp (seen[i].getRawData(), sent[i].getRawData(), (size_t) sent[i].getRawDataSize()), 0);
    }
}
