/*
 * Answers an audio device's questions from a few stored values and does no audio work. The
 * constructor turns channel lists into bit masks, and the getters hand back those masks, the rate
 * and the block size. Opening, starting and stopping change nothing: the device reads as open and
 * playing from the moment it exists.
 */
#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include <initializer_list>

/** A device that only announces its channels, rate and block size: the engine's callback is driven by hand. */
namespace orv::test
{
class AnnouncingDevice : public juce::AudioIODevice
{
public:
    AnnouncingDevice (std::initializer_list<int> ins, std::initializer_list<int> outs, double r = 48000.0, int block = 256)
        : juce::AudioIODevice ("announcing", "test"), rate (r), blockSize (block)
    {
        // Channels are zero-based bit positions and may leave gaps: { 0, 3 } gives two active
        // channels with 3 as the highest. A channel listed twice still counts once.
        for (int c : ins)
            inputs.setBit (c);
        for (int c : outs)
            outputs.setBit (c);
    }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    // In JUCE an empty string means that opening succeeded. The channels, rate and block asked for
    // are ignored, and the constructor's stay.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    // The callback is dropped, so no block ever comes from this object.
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    int getXRunCount() const noexcept override { return xruns; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Public and not const, so a test can change what the device announces after it is built.
    juce::BigInteger inputs, outputs;
    double rate;
    int blockSize;
    int xruns = 0; // the overruns the device says it had
};
} // namespace orv::test
