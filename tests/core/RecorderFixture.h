#pragma once
#include "audio/Recorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

/** Feeds a recorder a known signal and keeps the samples each file must end up with. */
namespace orv::test
{
// Exact in 16 and 24-bit PCM, different for every slot; wav_check.py computes the same.
inline float testSignal (int slot, std::int64_t n)
{
    return (float) (((n * 7919 + slot * 104729) % 65536) - 32768) / 32768.0f;
}

inline bool waitUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// Slots 0 to count - 1.
inline std::vector<int> firstSlots (int count)
{
    std::vector<int> slots;
    for (int i = 0; i < count; ++i)
        slots.push_back (i);
    return slots;
}

inline Take makeTake (int id, double rate, int bits, const std::vector<int>& slots)
{
    Take take;
    take.id = id;
    take.sampleRate = rate;
    take.bits = bits;
    for (int slot : slots)
        take.tracks.push_back ({ slot, {}, trackFilePath (id, slot, {}) });
    return take;
}

class Feed
{
public:
    // silentSlots get a null pointer; slots >= numChannels lie outside the array given to push.
    Feed (Recorder& r, const Take& t, int numChannels, std::vector<int> silentSlots = {})
        : recorder (r), take (t), channels ((size_t) numChannels), pointers ((size_t) numChannels, nullptr),
          silent (std::move (silentSlots)), expected (t.tracks.size())
    {
    }

    // Pushes `count` samples; returns false when the recorder lost the block.
    bool push (int count)
    {
        for (size_t s = 0; s < channels.size(); ++s)
        {
            channels[s].resize ((size_t) count);
            for (int i = 0; i < count; ++i)
                channels[s][(size_t) i] = testSignal ((int) s, position + i);
            const bool isSilent = std::find (silent.begin(), silent.end(), (int) s) != silent.end();
            pointers[s] = isSilent ? nullptr : channels[s].data();
        }
        const auto lostBefore = recorder.lost.load();
        recorder.push (pointers.data(), (int) pointers.size(), count);
        const bool kept = recorder.lost.load() == lostBefore;
        for (size_t j = 0; j < take.tracks.size(); ++j)
        {
            const int slot = take.tracks[j].input;
            const bool hasSignal = kept && slot < (int) pointers.size() && pointers[(size_t) slot] != nullptr;
            for (int i = 0; i < count; ++i)
                expected[j].push_back (hasSignal ? testSignal (slot, position + i) : 0.0f);
        }
        position += count;
        return kept;
    }

    Recorder& recorder;
    Take take;
    std::vector<std::vector<float>> channels;
    std::vector<const float*> pointers;
    std::vector<int> silent;
    std::vector<std::vector<float>> expected; // per file
    std::int64_t position = 0;
};

// Runs wav_check.py on one file against the samples it must hold.
inline ProcessResult checkWav (const juce::File& wav, double rate, int bits, const std::vector<float>& samples)
{
    const auto raw = wav.getSiblingFile (wav.getFileNameWithoutExtension() + ".expected.f32");
    raw.replaceWithData (samples.data(), samples.size() * sizeof (float));
    auto result = runPython (supportFile ("wav_check.py").getFullPathName(),
                             { wav.getFullPathName(), "--rate", juce::String ((int) rate), "--bits", juce::String (bits),
                               "--frames", juce::String ((juce::int64) samples.size()), "--expected", raw.getFullPathName() });
    raw.deleteFile();
    return result;
}

// The columns the peak rule gives for one file's samples.
inline std::vector<std::uint8_t> expectedColumns (const std::vector<std::vector<float>>& files, int perPeak)
{
    std::vector<std::uint8_t> columns;
    if (files.empty())
        return columns;
    const auto count = files[0].size() / (size_t) perPeak;
    for (size_t c = 0; c < count; ++c)
        for (const auto& samples : files)
        {
            float peak = 0;
            for (size_t i = c * (size_t) perPeak; i < (c + 1) * (size_t) perPeak; ++i)
                peak = std::max (peak, std::abs (samples[i]));
            columns.push_back (peakValue (peak));
        }
    return columns;
}
} // namespace orv::test
