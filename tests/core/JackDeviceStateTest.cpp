/*
 * Checks that the audio device in use can be stored as XML and opened again from it, against a
 * real JACK server. A first manager opens the default device and deviceState describes it; the
 * description is narrowed, turned into text and parsed back, and a second manager opens from the
 * result. The second test covers a manager with no device, where the answer is null.
 */
#include "platform/DeviceState.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

using namespace orv;

namespace
{
// The same call the program makes after the permission answer.
juce::String openDevice (juce::AudioDeviceManager& manager, const juce::XmlElement* saved)
{
    // Returns an empty string on success, otherwise JUCE's error text. The true lets JUCE fall
    // back to a default device when the saved one fails, so success alone does not prove that the
    // saved setup was used.
    return manager.initialise (128, 128, saved, true, {}, nullptr);
}
} // namespace

TEST (JackDeviceState, DefaultDeviceIsRememberedAndReopened)
{
    test::JackServer server;
    ASSERT_TRUE (server.running()) << server.log();

    std::unique_ptr<juce::XmlElement> state;
    {
        juce::AudioDeviceManager manager;
        ASSERT_EQ (openDevice (manager, nullptr), "");
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
        // Opened as the default, JUCE has nothing to save; ours still does.
        EXPECT_EQ (manager.createStateXml(), nullptr);
        state = deviceState (manager);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getTagName(), "DEVICESETUP");
        EXPECT_EQ (state->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (state->getStringAttribute ("audioInputDeviceName"), manager.getAudioDeviceSetup().inputDeviceName);
        EXPECT_EQ (state->getDoubleAttribute ("audioDeviceRate"), 48000.0);
    }

    // Through the settings file's text form, narrowed to 2 inputs and 4 outputs: exactly that reopens.
    state->setAttribute ("audioDeviceInChans", "11");
    state->setAttribute ("audioDeviceOutChans", "1111");
    const auto text = state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto parsed = juce::XmlDocument::parse (text);
    ASSERT_NE (parsed, nullptr);

    juce::AudioDeviceManager manager;
    ASSERT_EQ (openDevice (manager, parsed.get()), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    const auto setup = manager.getAudioDeviceSetup();
    // The manager was asked for up to 128 channels each way, so 2 and 4 can only come from the
    // stored masks.
    EXPECT_EQ (setup.inputChannels.countNumberOfSetBits(), 2);
    EXPECT_EQ (setup.outputChannels.countNumberOfSetBits(), 4);
    const auto again = deviceState (manager);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getStringAttribute ("audioDeviceInChans"), "11");
    EXPECT_EQ (again->getStringAttribute ("audioDeviceOutChans"), "1111");
}

TEST (JackDeviceState, NothingToStoreWithoutADevice)
{
    juce::AudioDeviceManager manager;
    EXPECT_EQ (deviceState (manager), nullptr);
}
