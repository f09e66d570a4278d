#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include "audio/Engine.h"
#include "tests/core/PlayerFixture.h"
#include "tests/support/AnnouncingDevice.h"
#include "tests/support/TestSupport.h"

#include <initializer_list>
#include <algorithm>
#include <vector>

/** The blocks a test hands the engine. */
namespace orv::test
{
// Channel buffers for one callback, with the pointer arrays the engine takes.
struct Block
{
    Block (int channels, int samples) : data ((size_t) channels, std::vector<float> ((size_t) samples))
    {
        for (auto& d : data)
            pointers.push_back (d.data());
    }
    float* const* out() { return pointers.data(); }
    const float* const* in() const { return pointers.data(); }
    int channels() const { return (int) data.size(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// The outputs hold a stale block first, as a device's buffers do: every sample the engine
// leaves unwritten shows.
inline void callback (Engine& engine, const Block* inputs, Block* outputs, int n)
{
    if (outputs != nullptr)
        for (auto& d : outputs->data)
            std::fill (d.begin(), d.end(), 0.75f);
    engine.audioDeviceIOCallbackWithContext (inputs != nullptr ? inputs->in() : nullptr,
                                             inputs != nullptr ? inputs->channels() : 0,
                                             outputs != nullptr ? outputs->out() : nullptr,
                                             outputs != nullptr ? outputs->channels() : 0, n, {});
}
} // namespace orv::test
