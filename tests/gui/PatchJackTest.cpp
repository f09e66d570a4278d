/*
 * Opens the audio engine on a real JACK server and checks that the patch view's columns follow the
 * device's inputs, first with 128 channels, then after a restart with 64. openJack selects and
 * configures the device; the engine is then added as its callback, and the message loop is pumped
 * until the view catches up.
 */
#include "tests/gui/MeterPatchFixture.h"
#include "tests/support/JackServer.h"

namespace
{
using namespace orv;
using namespace orv::test;

bool openJack (Engine& engine, int channels)
{
    auto& dm = engine.deviceManager;
    dm.getAvailableDeviceTypes();
    dm.setCurrentAudioDeviceType ("JACK", true);
    if (dm.getCurrentAudioDeviceType() != "JACK")
        return false;
    // JUCE needs a device type scanned before its device names can be used.
    for (auto* type : dm.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            type->scanForDevices();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    setup.sampleRate = 48000;
    setup.bufferSize = 256;
    // Channels 0 to channels - 1. The default-channel flags must be off, or JUCE would replace
    // these ranges with its own choice.
    setup.inputChannels.setRange (0, channels, true);
    setup.outputChannels.setRange (0, channels, true);
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    // setAudioDeviceSetup returns an error text, so empty means success.
    return dm.setAudioDeviceSetup (setup, true).isEmpty() && dm.getCurrentAudioDevice() != nullptr;
}

// The matrix has a column per input of the interface, named as JACK names them, and follows a
// server that comes back with fewer inputs.
TEST (JackPatchMatrix, ColumnsFollowTheServersInputs)
{
    TempDir temp;
    const auto root = rootWithTour (temp, 8, 2);
    auto jack = std::make_unique<JackServer> (128, 128, 48000, 256);
    ASSERT_TRUE (jack->running()) << jack->log();

    MainHarness h (root);
    auto& m = *h.main;
    auto& dm = h.engine.deviceManager;
    ASSERT_TRUE (openJack (h.engine, 128));
    dm.addAudioCallback (&h.engine);
    m.togglePatch();
    auto& v = m.patch;
    ASSERT_TRUE (pumpUntil ([&] { return v.columnCount() == 128; }, 5000)) << v.columnCount();
    const auto names = dm.getCurrentAudioDevice()->getInputChannelNames();
    EXPECT_EQ (v.inputNames, names);
    // Index 127 is the last input, so the engine receives the full width.
    EXPECT_TRUE (pumpUntil ([&] { return h.engine.inputActive[127].load(); }, 5000));

    // The engine is detached and the device closed while the server still runs.
    dm.removeAudioCallback (&h.engine);
    dm.closeAudioDevice();
    jack.reset(); // gone before the next one starts: JACK holds only a few servers at a time
    jack = std::make_unique<JackServer> (64, 64, 48000, 256);
    ASSERT_TRUE (jack->running()) << jack->log();
    ASSERT_TRUE (openJack (h.engine, 64));
    dm.addAudioCallback (&h.engine);
    EXPECT_TRUE (pumpUntil ([&] { return v.columnCount() == 64; }, 5000)) << v.columnCount();
    EXPECT_EQ (v.outputNames.size(), 64);
    dm.removeAudioCallback (&h.engine);
    dm.closeAudioDevice();
}
} // namespace
