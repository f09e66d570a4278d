#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orv
{
/** The device set-up to store under "audioDevice": the manager's own saved state, or, when the
    device was opened as the default and never chosen, the same "DEVICESETUP" element built from
    the open device, so that the next start reopens this device and not whatever is default then.
    Empty when no device is open and nothing was ever chosen. */
std::unique_ptr<juce::XmlElement> deviceState (const juce::AudioDeviceManager&);
} // namespace orv
