/*
 * Describes the current audio device as XML: JUCE's own saved state comes first, and only without
 * one is an element built from the open device, in the form JUCE reads back.
 */
#include "platform/DeviceState.h"

namespace orv
{
std::unique_ptr<juce::XmlElement> deviceState (const juce::AudioDeviceManager& manager)
{
    if (auto saved = manager.createStateXml())
        return saved;

    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return {};

    // The attributes JUCE itself writes for a chosen device.
    const auto setup = manager.getAudioDeviceSetup();
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
    xml->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
    xml->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
    xml->setAttribute ("audioDeviceRate", device->getCurrentSampleRate());
    // Left out when it equals the device's default, so a missing attribute stands for that
    // default.
    if (device->getDefaultBufferSize() != device->getCurrentBufferSizeSamples())
        xml->setAttribute ("audioDeviceBufferSize", device->getCurrentBufferSizeSamples());
    // Channel sets are stored as base-2 text, the highest channel first: channels 0 and 1 give
    // "11", channel 2 alone "100".
    if (! setup.useDefaultInputChannels)
        xml->setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));
    if (! setup.useDefaultOutputChannels)
        xml->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));
    return xml;
}
} // namespace orv
