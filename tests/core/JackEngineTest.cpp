#include "tests/core/EngineFixture.h"
#include "tests/support/JackServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace orv;
using namespace orv::test;

// A real JACK server with the dummy back-end: the engine opens it through its device manager,
// a second client feeds every input and a third captures every output.
namespace
{
constexpr int rate = 48000;

juce::AudioDeviceManager::AudioDeviceSetup jackSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = "system";
    setup.outputDeviceName = "system";
    setup.sampleRate = rate;
    setup.bufferSize = 256;
    setup.inputChannels.setRange (0, 128, true);
    setup.outputChannels.setRange (0, 128, true);
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    return setup;
}

juce::String openJack (Engine& engine)
{
    auto& dm = engine.deviceManager;
    dm.getAvailableDeviceTypes(); // creates and scans the device types
    dm.setCurrentAudioDeviceType ("JACK", true);
    if (dm.getCurrentAudioDeviceType() != "JACK")
        return "no JACK device type";
    return dm.setAudioDeviceSetup (jackSetup(), true);
}

// The engine opened on the running server, its device started.
void startOnJack (const JackServer& server, Engine& engine)
{
    ASSERT_TRUE (server.running()) << server.log();
    ASSERT_EQ (openJack (engine), "");
    ASSERT_TRUE (waitFor ([&] { return engine.deviceRunning.load(); }));
}

// A Python JACK client running beside the test; killed when it goes.
class PythonClient
{
public:
    PythonClient (const juce::String& script, juce::StringArray args, const juce::File& readyFile)
        : ready (readyFile)
    {
        args.insert (0, supportFile (script).getFullPathName());
        args.insert (0, ORV_PYTHON);
        started = process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }
    ~PythonClient() { stop(); }

    void stop()
    {
        if (process.isRunning())
            process.kill();
    }

    bool waitReady (int timeoutMs = 20000)
    {
        return started && waitFor ([&] { return ready.existsAsFile() || ! process.isRunning(); }, timeoutMs) && ready.existsAsFile();
    }

    // Waits for the script's end (bounded) and gives its exit code and output.
    ProcessResult finish (int timeoutMs)
    {
        ProcessResult r;
        r.timedOut = ! process.waitForProcessToFinish (timeoutMs);
        if (r.timedOut)
            process.kill();
        r.output = process.readAllProcessOutput();
        r.exitCode = r.timedOut ? -1 : (int) process.getExitCode();
        return r;
    }

private:
    juce::File ready;
    juce::ChildProcess process;
    bool started = false;
};

// JACK's xruns so far, as the engine's device counts them (every client's count).
int xruns (Engine& engine)
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getXRunCount() : 0;
}

// The engine's JACK client ports, whatever JACK named the client.
const juce::String engineInputs = "^JUCEJack[^:]*:in_";
const juce::String engineOutputs = "^JUCEJack[^:]*:out_";
} // namespace

// 128 known inputs through a non-trivial input patch into 128 files, judged by libsndfile; then
// the take played back through a non-trivial output patch, then summed in stereo, captured and
// judged against the files.
TEST (JackEngine, RecordsEveryInputAndPlaysBackThroughThePatches)
{
    JackServer server;
    TempDir dir;
    Engine engine;
    ASSERT_NO_FATAL_FAILURE (startOnJack (server, engine));
    ASSERT_EQ (engine.numInputs.load(), 128);
    ASSERT_EQ (engine.numOutputs.load(), 128);
    EXPECT_EQ (engine.sampleRate.load(), (double) rate);

    // The checkers excuse a block JACK spoiled, skipped or repeated only at the time of an xrun
    // the clients logged; the feed logs them in the signal's own frames.
    const auto feedXruns = dir / "feed.xruns";
    PythonClient feed ("jack_feed.py", { "--target", engineInputs, "--channels", "128", "--ready",
                                         (dir / "feed.ready").getFullPathName(), "--seconds", "120", "--xruns",
                                         feedXruns.getFullPathName() },
                       dir / "feed.ready");
    ASSERT_TRUE (feed.waitReady()) << feed.finish (1000).output;

    // Track t records input (37 t + 11) mod 128: every input once, none in its own slot order.
    Take take;
    take.id = 1;
    take.sampleRate = rate;
    take.bits = 24;
    for (int t = 0; t < 128; ++t)
    {
        engine.patchIn[t] = (37 * t + 11) % 128;
        take.tracks.push_back ({ t, "T" + juce::String (t), trackFilePath (1, t, "T" + juce::String (t)) });
    }
    const int xrunsBefore = xruns (engine);
    ASSERT_TRUE (engine.recorder.start (take, dir.file()).ok());
    // About 10 s of audio, counted in samples: a slow (sanitizer) build runs the server's
    // synchronous cycle slower than the wall clock.
    EXPECT_TRUE (waitFor ([&] { return engine.recorder.total.load() >= 10 * rate; }, 60000));
    engine.recorder.stop();
    feed.stop(); // one client less to be late while the outputs are captured
    take.length = engine.recorder.total.load();
    EXPECT_EQ (engine.recorder.lost.load(), 0);
    ASSERT_GT (take.length, 9 * rate);

    const int xrunsWhileRecording = xruns (engine) - xrunsBefore;
    juce::StringArray checkArgs { "--rate", juce::String (rate), "--frames", juce::String (take.length), "--block", "256",
                                  "--xruns", feedXruns.getFullPathName() };
    for (int t = 0; t < 128; ++t)
        checkArgs.add (dir.file().getChildFile (take.tracks[(size_t) t].file).getFullPathName() + "="
                       + juce::String ((37 * t + 11) % 128));
    auto checked = runPython (supportFile ("jack_check_take.py").getFullPathName(), checkArgs, 120000);
    EXPECT_EQ (checked.exitCode, 0) << checked.output;
    EXPECT_TRUE (checked.output.contains ("OK 128 files")) << checked.output;
    EXPECT_TRUE (checked.output.contains ("unexcused=0")) << checked.output;
    std::printf ("recording: %s (engine's count %d)\n", checked.output.trim().toRawUTF8(), xrunsWhileRecording);

    // Playback: output o plays track (5 o + 3) mod 128, every 16th output is unpatched. The
    // captured seconds are in the ring before a start plays: what is judged here is the path
    // from the ring to JACK, not whether the reader keeps up on a loaded or sanitizer build
    // (the player's benchmark measures that).
    engine.player.ringSeconds = 4;
    engine.player.prefillWhole = true;
    ASSERT_EQ (engine.player.load (dir.file(), take).size(), 0);
    {
        const juce::SpinLock::ScopedLockType guard (engine.lock);
        engine.playTracks.clear();
        for (auto& track : take.tracks)
            engine.playTracks.push_back (track.input);
    }
    juce::StringArray soundcheck { "--source", engineOutputs, "--channels", "128", "--seconds", "3",
                                   "--fade", juce::String (engine.player.fadeLength), "--ready",
                                   (dir / "capture.ready").getFullPathName(), "--soundcheck" };
    for (int o = 0; o < 128; ++o)
    {
        const int t = o % 16 == 0 ? -1 : (5 * o + 3) % 128;
        engine.patchOut[o] = t;
        if (t >= 0)
            soundcheck.add (juce::String (o) + "=" + dir.file().getChildFile (take.tracks[(size_t) t].file).getFullPathName());
    }
    // Plays the take from its start while jack_capture.py records the outputs and judges them.
    const auto playAndCapture = [&] (const char* what, const juce::StringArray& args, const juce::File& ready,
                                     const char* verdict) {
        PythonClient capture ("jack_capture.py", args, ready);
        ASSERT_TRUE (capture.waitReady()) << capture.finish (1000).output;
        const int before = xruns (engine);
        const auto dryBefore = engine.player.dryChunks.load();
        engine.player.requestStart ({ 0, 0, 0 });
        auto r = capture.finish (60000);
        // A ring run dry is the player's own fault (its reader fell behind), never JACK's.
        const auto dry = engine.player.dryChunks.load() - dryBefore;
        EXPECT_EQ (r.exitCode, 0) << r.output << "the player's ring ran dry " << dry << " times";
        EXPECT_TRUE (r.output.contains (verdict)) << r.output;
        EXPECT_TRUE (r.output.contains ("unexcused=0")) << r.output;
        EXPECT_EQ (dry, 0) << "the player's reader fell behind the callback";
        std::printf ("%s: %s (engine's count %d, ring dry %d)\n", what, r.output.trim().toRawUTF8(), xruns (engine) - before,
                     (int) dry);
    };
    engine.monitorMode = 1;
    ASSERT_NO_FATAL_FAILURE (playAndCapture ("soundcheck", soundcheck, dir / "capture.ready", "OK 120 outputs carry their tracks"));
    engine.player.cue (0);

    // Stereo: the sum of all 128 tracks at the default listenGain, often past the clip level.
    engine.monitorMode = 0;
    ASSERT_EQ (engine.listenGain.load(), 0.25f);
    juce::StringArray stereo { "--source", engineOutputs, "--channels", "128", "--seconds", "2",
                               "--fade", juce::String (engine.player.fadeLength), "--ready",
                               (dir / "stereo.ready").getFullPathName(), "--stereo", "0.25" };
    for (auto& track : take.tracks)
        stereo.add (dir.file().getChildFile (track.file).getFullPathName());
    ASSERT_NO_FATAL_FAILURE (playAndCapture ("stereo", stereo, dir / "stereo.ready", "OK stereo sum"));
    engine.player.close();
}

// The interface vanishes mid-take: the engine sees the device stop, the take still ends cleanly
// with files of one length, and once the server is back the device opens again (the dead device
// stays current, closed: it has to be closed before the same setup can be applied again).
TEST (JackEngine, ServerLossEndsTheTakeCleanlyAndTheDeviceReopens)
{
    JackServer server;
    TempDir dir;
    Engine engine;
    ASSERT_NO_FATAL_FAILURE (startOnJack (server, engine));

    Take take;
    take.id = 1;
    take.sampleRate = rate;
    for (int t : { 0, 5, 127 })
        take.tracks.push_back ({ t, {}, trackFilePath (1, t, {}) });
    ASSERT_TRUE (engine.recorder.start (take, dir.file()).ok());
    ASSERT_TRUE (waitFor ([&] { return engine.recorder.total.load() > rate; }));

    server.stop();
    ASSERT_TRUE (waitFor ([&] { return ! engine.deviceRunning.load(); }, 10000));
    EXPECT_EQ (engine.numInputs.load(), 0);
    for (int c = 0; c < 128; ++c)
        EXPECT_FALSE (engine.inputActive[c].load());

    const auto t0 = juce::Time::getMillisecondCounter();
    engine.recorder.stop();
    EXPECT_LT (juce::Time::getMillisecondCounter() - t0, 5000u);
    const auto total = engine.recorder.total.load();
    EXPECT_GT (total, rate);
    for (auto& track : take.tracks)
    {
        auto info = runProcess ({ "sndfile-info", dir.file().getChildFile (track.file).getFullPathName() });
        EXPECT_TRUE (info.output.contains ("Frames      : " + juce::String (total))) << info.output;
    }

    ASSERT_TRUE (server.start()) << server.log();
    EXPECT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr); // dead but still current
    engine.deviceManager.closeAudioDevice();
    ASSERT_EQ (engine.deviceManager.setAudioDeviceSetup (jackSetup(), true), "");
    ASSERT_TRUE (waitFor ([&] { return engine.deviceRunning.load(); }, 10000));
    EXPECT_EQ (engine.numInputs.load(), 128);
    // A new take records from the reopened device.
    take.id = 2;
    take.tracks = { { 0, {}, trackFilePath (2, 0, {}) } };
    ASSERT_TRUE (engine.recorder.start (take, dir.file()).ok());
    EXPECT_TRUE (waitFor ([&] { return engine.recorder.total.load() > 4800; }, 10000));
    engine.recorder.stop();
}
