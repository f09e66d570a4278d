#pragma once
#include <juce_audio_devices/juce_audio_devices.h>

#include "audio/InputWatch.h"
#include "audio/MidiReceiver.h"
#include "audio/Player.h"
#include "audio/PreRoll.h"
#include "audio/Recorder.h"

#include <atomic>
#include <functional>
#include <vector>

/** The audio device's callback: inputs through the patch to the recorder and meters, playback to the outputs. */
namespace orv
{
class Engine : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    static constexpr int channels = 128;

    Engine();
    ~Engine() override;

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                           float* const* outputs, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // Message thread: opens the MIDI inputs that appeared, closes those that went away.
    void refreshMidi();
    // The same against a given list of the inputs present; an input that fails to open is
    // tried again at the next refresh.
    void refreshMidi (const juce::Array<juce::MidiDeviceInfo>& available);

    // Message thread: the next overrun the device counted during a take, as {the recording
    // position of the block after it, one block per overrun}; false when none waits.
    bool nextOverrun (Recorder::Loss& overrun);

    // Message thread: names the thread that calls back "ORV audio" once it is seen, so that its
    // share of the CPU can be read apart from the others (/proc/PID/task).
    void nameAudioThread();

    juce::AudioDeviceManager deviceManager;
    Recorder recorder;
    Player player;
    PreRoll preRoll; // fed the blocks no take takes
    std::atomic<bool> mute[channels] {};
    std::atomic<bool> solo[channels] {};
    std::atomic<float> meters[channels] {};
    std::atomic<int> monitorMode { 0 };
    InputWatch watch;                        // fed while recording when watchInputs is on
    std::atomic<bool> watchInputs { true };
    std::atomic<float> listenGain { 0.25f };
    std::atomic<bool> deviceRunning { false };
    MidiReceiver onMidi; // set and cleared safely while MIDI inputs stay open
    std::vector<int> activeInputs;
    std::vector<int> activeOutputs;
    std::vector<int> playTracks;
    const float* inputByChannel[channels] {};
    const float* trackInput[channels] {};
    int trackPatch[channels] {};
    std::atomic<int> patchIn[channels];
    std::atomic<int> patchOut[channels];
    int channelOfTrack[channels] {};
    // Virtual soundcheck, per block: the player slot each output carries, the first output
    // carrying each slot, and where each slot is pulled to.
    int slotOfOutput[channels] {};
    int firstOutputOfSlot[channels] {};
    float* dest[channels] {};
    juce::AudioBuffer<float> scratch;
    float gains[channels] {};
    float pendingGains[channels] {};
    ChunkGain chunkGains[channels] {}; // per slot, this chunk's ramp
    float peaks[channels] {};          // per slot, what the chunk gives its meter
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> numInputs { 0 };
    std::atomic<int> numOutputs { 0 };
    std::atomic<bool> inputActive[channels] {};
    juce::SpinLock lock;
    juce::StringArray midiInputs;
    juce::AudioIODevice* runningDevice = nullptr; // under `lock`: the device calling back
    int xrunsSeen = 0;                            // audio thread
    juce::Thread::ThreadID callingThread = nullptr; // audio thread: the last thread seen calling back
    std::atomic<juce::Thread::ThreadID> threadToName { nullptr };
    juce::AbstractFifo overrunFifo { 256 };
    std::array<Recorder::Loss, 256> overruns {};

private:
    void raiseMeter (int track, const float* samples, int n) noexcept;
    void raiseMeterTo (int track, float peak) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Engine)
};
} // namespace orv
