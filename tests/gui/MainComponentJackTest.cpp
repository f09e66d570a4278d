/*
 * Opens a real audio device through a JACK server and checks the texts the main component derives
 * from it. The order matters: the summary is read without a device, the device is opened and the
 * engine attached, and the texts are read once the engine reports that it runs. Closing the device
 * must bring the first text back.
 */
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// The displays with a real interface: a JACK server with the dummy back-end, 128 x 128 at 48 kHz.
TEST (JackMainDisplays, DeviceSummaryAndInformationLines)
{
    JackServer jack (128, 128, 48000, 256);
    ASSERT_TRUE (jack.running()) << jack.log();

    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root); // Alpha: 4 tracks on inputs 3, 2, 1, 0
    auto& m = *h.main;
    EXPECT_EQ (m.deviceSummary(), "Aucune interface audio");

    auto& dm = h.engine.deviceManager;
    // This call makes the manager scan for device types; before that it has no JACK type to switch
    // to.
    dm.getAvailableDeviceTypes();
    dm.setCurrentAudioDeviceType ("JACK", true);
    ASSERT_EQ (dm.getCurrentAudioDeviceType(), "JACK");
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    setup.sampleRate = 48000;
    setup.bufferSize = 256;
    setup.inputChannels.setRange (0, 128, true);
    setup.outputChannels.setRange (0, 128, true);
    // With the default flags left on, the manager would choose the channels itself and ignore the
    // two masks of 128.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    ASSERT_EQ (dm.setAudioDeviceSetup (setup, true), "");
    dm.addAudioCallback (&h.engine);
    ASSERT_TRUE (pumpUntil ([&] { return h.engine.deviceRunning.load(); }, 5000));

    auto* device = dm.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (m.deviceSummary(), device->getName() + juce::String::fromUTF8 (", 48.0 kHz, 128 entrées, 128 sorties"));

    m.updateInfo();
    EXPECT_TRUE (m.infoSystem.endsWith ("%  " + juce::String (device->getCurrentBufferSizeSamples()) + " smp  48 kHz  WAV24"))
        << m.infoSystem;
    // Four armed tracks on active inputs: the time left is shown.
    if (m.tour->dir.getBytesFreeOnVolume() > 0)
    {
        EXPECT_TRUE (m.infoDisk.contains (" h")) << m.infoDisk;
    }

    dm.removeAudioCallback (&h.engine);
    dm.closeAudioDevice();
    EXPECT_EQ (m.deviceSummary(), "Aucune interface audio");
}
} // namespace
