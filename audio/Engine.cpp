#include "audio/Engine.h"

#include <algorithm>
#include <cmath>

#if JUCE_LINUX
    #include <pthread.h>
#endif

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orv
{
// --- audio thread: no allocation, no lock that can wait, no system call --------------------

namespace
{
bool validChannel (int c) noexcept { return c >= 0 && c < Engine::channels; }

// The largest magnitude among n samples, NaN left out: one pass of and + max per vector,
// where a minimum and a maximum cost two (the meters read 128 tracks every block).
float largestMagnitude (const float* samples, int n) noexcept
{
    int i = 0;
    float peak = 0.0f;
#if defined(__SSE2__)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto a = _mm_setzero_ps(), b = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8)
    {
        // maxps keeps its second operand when the first is NaN
        a = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), a);
        b = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 4), magnitude), b);
    }
    a = _mm_max_ps (a, b);
    a = _mm_max_ps (a, _mm_movehl_ps (a, a));
    a = _mm_max_ss (a, _mm_shuffle_ps (a, a, 1));
    peak = _mm_cvtss_f32 (a);
#endif
    for (; i < n; ++i)
        if (const float x = std::abs (samples[i]); x > peak)
            peak = x;
    return peak;
}
} // namespace

void Engine::raiseMeter (int track, const float* samples, int n) noexcept
{
    raiseMeterTo (track, largestMagnitude (samples, n));
}

void Engine::raiseMeterTo (int track, float peak) noexcept
{
    auto& meter = meters[track];
    float seen = meter.load (std::memory_order_relaxed);
    while (peak > seen && ! meter.compare_exchange_weak (seen, peak, std::memory_order_relaxed))
    {
    }
}

void Engine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputChannels,
                                               float* const* outputs, int numOutputChannels, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&)
{
    const int n = numSamples;
    if (outputs == nullptr)
        numOutputChannels = 0;
    if (inputs == nullptr)
        numInputChannels = 0;
    if (n <= 0)
        return;
    if (const auto self = juce::Thread::getCurrentThreadId(); self != callingThread)
    {
        callingThread = self;
        threadToName.store (self, std::memory_order_relaxed);
    }
    // Every output is written once: cleared here on the ways out that play nothing, and in
    // virtual soundcheck copied or cleared chunk by chunk (a clear first would be a pass more).
    const auto clearOutputs = [&] (int from) {
        for (int i = 0; i < numOutputChannels; ++i)
            if (outputs[i] != nullptr)
                juce::FloatVectorOperations::clear (outputs[i] + from, n - from);
    };

    const juce::SpinLock::ScopedTryLockType guard (lock);
    if (! guard.isLocked())
    {
        // A device start or a take opening holds the lock: the take still grows by n samples.
        clearOutputs (0);
        if (! recorder.push (nullptr, 0, n))
            preRoll.skip (n);
        return;
    }

    std::fill (std::begin (inputByChannel), std::end (inputByChannel), nullptr);
    const int inCount = std::min ((int) activeInputs.size(), numInputChannels);
    for (int i = 0; i < inCount; ++i)
        if (const int c = activeInputs[(size_t) i]; validChannel (c))
            inputByChannel[c] = inputs[i];
    for (int t = 0; t < channels; ++t)
    {
        const int p = patchIn[t].load (std::memory_order_relaxed);
        trackPatch[t] = p;
        trackInput[t] = validChannel (p) ? inputByChannel[p] : nullptr;
    }

    if (runningDevice != nullptr)
    {
        // An overrun the device counted since the last block happened just before this one;
        // those counted before the take are no part of it.
        const int xruns = runningDevice->getXRunCount();
        if (recorder.recording.load() && xruns != xrunsSeen && overrunFifo.getFreeSpace() > 0)
        {
            const auto entry = overrunFifo.write (1);
            overruns[(size_t) entry.startIndex1] = { recorder.total.load (std::memory_order_relaxed),
                                                     (std::int64_t) n * std::max (1, xruns - xrunsSeen) };
        }
        xrunsSeen = xruns;
    }

    if (! recorder.push (trackInput, channels, n))
        preRoll.keep (trackInput, trackPatch, channels, n);

    const bool recording = recorder.recording.load();
    if (recording && watchInputs.load (std::memory_order_relaxed))
    {
        // The watch's pass gives the meter its peak.
        for (int t = 0; t < channels; ++t)
            if (trackInput[t] != nullptr)
                raiseMeterTo (t, watch.gather (t, trackInput[t], n));
    }
    else if (recording || ! (player.playing.load() || player.startRequested.load()))
        for (int t = 0; t < channels; ++t)
            if (trackInput[t] != nullptr)
                raiseMeter (t, trackInput[t], n);
    // Outputs stay silent while recording or when nothing plays: there is no input monitoring.
    if (recording || ! player.playing.load())
        return clearOutputs (0);

    std::fill (std::begin (channelOfTrack), std::end (channelOfTrack), -1);
    const int tracks = (int) playTracks.size();
    bool anySolo = false;
    for (int j = 0; j < tracks; ++j)
        if (const int t = playTracks[(size_t) j]; validChannel (t))
        {
            channelOfTrack[t] = j;
            anySolo = anySolo || solo[t].load (std::memory_order_relaxed);
        }

    const int mode = monitorMode.load (std::memory_order_relaxed);
    const float level = listenGain.load (std::memory_order_relaxed);
    const int stereoOuts = std::min (numOutputChannels, 2);
    const int chunk = scratch.getNumSamples();
    float* const* work = scratch.getArrayOfWritePointers();
    const int slots = std::min (scratch.getNumChannels(), (int) channels);
    if (mode != 1)
        clearOutputs (0);

    // Virtual soundcheck: each played track goes straight into the first output that carries it
    // (one copy from the ring, not two); a further output of the same track copies from there.
    // Outputs past the engine's channels carry nothing (cleared below).
    std::fill (std::begin (firstOutputOfSlot), std::end (firstOutputOfSlot), -1);
    if (mode == 1)
    {
        const int outCount = std::min ((int) activeOutputs.size(), numOutputChannels);
        for (int i = 0; i < std::min (numOutputChannels, (int) channels); ++i)
        {
            const int o = i < outCount ? activeOutputs[(size_t) i] : -1;
            const int t = validChannel (o) ? patchOut[o].load (std::memory_order_relaxed) : -1;
            const int c = validChannel (t) && outputs[i] != nullptr ? channelOfTrack[t] : -1;
            slotOfOutput[i] = c;
            if (c >= 0 && c < slots && firstOutputOfSlot[c] < 0)
                firstOutputOfSlot[c] = i;
        }
    }

    int w = 0;
    while (chunk > 0 && w < n)
    {
        const int m = std::min (chunk, n - w);
        // Nothing played yet since the start: mute and solo set while stopped apply at once,
        // where a ramp from the last gains would let a muted track through for a chunk.
        const bool starting = player.played.load() == 0;
        // Slots past the take's tracks are never heard: they are not pulled.
        const int pulled = std::min (tracks, slots);
        const int count = std::min (pulled, player.numChannels.load());
        // A track the take names twice ramps in its first slot only. The gains are kept once
        // the chunk has played.
        std::copy (std::begin (gains), std::end (gains), std::begin (pendingGains));
        for (int j = 0; j < pulled; ++j)
        {
            dest[j] = firstOutputOfSlot[j] >= 0 ? outputs[firstOutputOfSlot[j]] + w : work[j];
            const int t = playTracks[(size_t) j];
            if (j >= count || ! validChannel (t))
            {
                chunkGains[j] = {};
                continue;
            }
            // Mute wins over solo.
            const bool audible = ! mute[t].load (std::memory_order_relaxed)
                                 && (! anySolo || solo[t].load (std::memory_order_relaxed));
            const float g = audible ? 1.0f : 0.0f;
            chunkGains[j] = { starting ? g : pendingGains[t], g };
            pendingGains[t] = g;
        }
        // The gains and the meters' peaks are taken in the same pass as the ring's samples.
        if (! player.pull (dest, pulled, m, chunkGains, peaks))
            break;

        for (int j = 0; j < count; ++j)
        {
            const int t = playTracks[(size_t) j];
            if (! validChannel (t))
                continue;
            gains[t] = chunkGains[j].to;
            if (! chunkGains[j].silent()) // a track held at 0 cannot raise its meter
                raiseMeterTo (t, peaks[j]);
            if (mode == 0)
                for (int o = 0; o < stereoOuts; ++o)
                    if (outputs[o] != nullptr)
                        juce::FloatVectorOperations::addWithMultiply (outputs[o] + w, dest[j], level, m);
        }

        if (mode == 1)
            for (int i = 0; i < numOutputChannels; ++i)
            {
                if (outputs[i] == nullptr)
                    continue;
                const int c = i < channels ? slotOfOutput[i] : -1;
                // One track per output: a copy, never a sum.
                if (c >= 0 && c < count)
                {
                    if (firstOutputOfSlot[c] != i)
                        juce::FloatVectorOperations::copy (outputs[i] + w, dest[c], m);
                }
                else
                    juce::FloatVectorOperations::clear (outputs[i] + w, m);
            }
        w += m;
    }
    if (mode == 1 && w < n)
        clearOutputs (w); // the ring ran dry: the rest of the block is silence

    if (mode == 0)
        for (int o = 0; o < stereoOuts; ++o)
            if (outputs[o] != nullptr)
                juce::FloatVectorOperations::clip (outputs[o], outputs[o], -1.0f, 1.0f, n);
}

void Engine::audioDeviceStopped()
{
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        runningDevice = nullptr;
    }
    deviceRunning = false;
    preRoll.empty();
    for (auto& a : inputActive)
        a = false;
    numInputs = 0;
    numOutputs = 0;
}

bool Engine::nextOverrun (Recorder::Loss& overrun)
{
    if (overrunFifo.getNumReady() == 0)
        return false;
    int s1, n1, s2, n2;
    overrunFifo.prepareToRead (1, s1, n1, s2, n2);
    overrun = overruns[(size_t) s1];
    overrunFifo.finishedRead (1);
    return true;
}

void Engine::nameAudioThread()
{
#if JUCE_LINUX
    // glibc names another thread through /proc/self/task/TID/comm: nothing runs on the audio thread.
    if (const auto id = threadToName.exchange (nullptr, std::memory_order_relaxed); id != nullptr && deviceRunning.load())
        pthread_setname_np ((pthread_t) id, "ORV audio");
#endif
}

// --- MIDI input thread: the receiver hands the message on to the message thread ------------

void Engine::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (onMidi)
        onMidi (message);
}

// --- message thread ------------------------------------------------------------------------

namespace
{
std::vector<int> channelList (const juce::BigInteger& bits)
{
    std::vector<int> list;
    for (int c = bits.findNextSetBit (0); c >= 0; c = bits.findNextSetBit (c + 1))
        list.push_back (c);
    return list;
}
} // namespace

Engine::Engine()
{
    for (int i = 0; i < channels; ++i)
    {
        patchIn[i] = i;
        patchOut[i] = i;
        gains[i] = 1.0f;
        channelOfTrack[i] = -1;
    }
    scratch.setSize (channels, 64);
    deviceManager.addAudioCallback (this);
}

Engine::~Engine()
{
    deviceManager.removeAudioCallback (this);
    for (const auto& id : midiInputs)
        deviceManager.removeMidiInputDeviceCallback (id, this);
    deviceManager.closeAudioDevice();
    recorder.stop();
    player.close();
}

void Engine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();
    auto ins = channelList (device->getActiveInputChannels());
    auto outs = channelList (device->getActiveOutputChannels());
    {
        const juce::SpinLock::ScopedLockType guard (lock);
        activeInputs.swap (ins);
        activeOutputs.swap (outs);
        const int length = std::max (blockSize, 64);
        if (scratch.getNumChannels() != channels || scratch.getNumSamples() != length)
            scratch.setSize (channels, length);

        for (auto& a : inputActive)
            a = false;
        int highestIn = -1;
        for (int c : activeInputs)
            if (validChannel (c))
            {
                inputActive[c] = true;
                highestIn = c;
            }
        numInputs = highestIn + 1;
        numOutputs = activeOutputs.empty() ? 0 : activeOutputs.back() + 1;
        sampleRate = rate;
        runningDevice = device;
        xrunsSeen = device->getXRunCount();
        preRoll.empty(); // what was kept came from another start of the device
    }
    deviceRunning = true;
}

void Engine::refreshMidi()
{
    refreshMidi (juce::MidiInput::getAvailableDevices());
}

void Engine::refreshMidi (const juce::Array<juce::MidiDeviceInfo>& available)
{
    for (const auto& info : available)
    {
        if (midiInputs.contains (info.identifier))
            continue;
        deviceManager.setMidiInputDeviceEnabled (info.identifier, true);
        if (deviceManager.isMidiInputDeviceEnabled (info.identifier))
        {
            deviceManager.addMidiInputDeviceCallback (info.identifier, this);
            midiInputs.add (info.identifier);
        }
    }

    for (int i = midiInputs.size(); --i >= 0;)
    {
        const auto id = midiInputs[i];
        const bool present = std::any_of (available.begin(), available.end(),
                                          [&] (const juce::MidiDeviceInfo& info) { return info.identifier == id; });
        if (present)
            continue;
        deviceManager.removeMidiInputDeviceCallback (id, this);
        deviceManager.setMidiInputDeviceEnabled (id, false);
        midiInputs.remove (i);
    }
}
} // namespace orv
