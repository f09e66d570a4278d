#pragma once
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <vector>

/** A main component recording from a JACK dummy server (128 x 128 at 48 kHz, 256-sample
    periods) on a fresh storage root, with a log of the recording position against the wall
    clock taken while the test serves the message thread. */
namespace orv::test
{
struct ConsoleJackRig
{
    static constexpr int block = 256;

    explicit ConsoleJackRig (int tracks) : jack (128, 128, 48000, block), harness (temp / "racine"), m (*harness.main)
    {
        if (! jack.running())
            return;
        auto& dm = harness.engine.deviceManager;
        dm.getAvailableDeviceTypes();
        dm.setCurrentAudioDeviceType ("JACK", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.inputDeviceName = setup.outputDeviceName = "system";
        setup.sampleRate = 48000;
        setup.bufferSize = block;
        setup.inputChannels.setRange (0, 128, true);
        setup.outputChannels.setRange (0, 128, true);
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        if (dm.setAudioDeviceSetup (setup, true).isNotEmpty())
            return;
        dm.addAudioCallback (&harness.engine);
        opened = pumpUntil ([this] { return harness.engine.deviceRunning.load(); }, 5000);
        m.tour->trackCount = tracks;
        m.applyPatch();
        m.saveTour();
        m.presentDialog = [] (const juce::String&, juce::Component* c) { delete c; };
    }

    ~ConsoleJackRig()
    {
        if (m.isRecording())
        {
            m.stopClicked();
            m.stopClicked();
        }
        m.console.start ({});
        auto& dm = harness.engine.deviceManager;
        dm.removeAudioCallback (&harness.engine);
        dm.closeAudioDevice();
    }

    std::int64_t recorded() const { return harness.engine.recorder.total.load(); }

    // Serves the message thread until the condition holds or the time is up, logging
    // (wall-clock ms, recorded samples) and every status text shown.
    template <typename Condition>
    bool serveUntil (Condition done, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
        {
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
            clock.push_back ({ juce::Time::currentTimeMillis(), recorded() });
            if (m.status != lastStatus)
                statuses.add (lastStatus = m.status);
        }
        return done();
    }

    // Recorded samples seen last at or before wall time `ms`, and first at or after it.
    std::int64_t recordedBefore (std::int64_t ms) const
    {
        std::int64_t value = 0;
        for (const auto& [wall, total] : clock)
            if (wall <= ms)
                value = total;
        return value;
    }
    std::int64_t recordedAfter (std::int64_t ms) const
    {
        for (const auto& [wall, total] : clock)
            if (wall >= ms)
                return total;
        return clock.empty() ? 0 : clock.back().second;
    }

    TempDir temp;
    JackServer jack;
    MainHarness harness;
    MainComponent& m;
    bool opened = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> clock;
    juce::StringArray statuses;
    juce::String lastStatus;
};
} // namespace orv::test
