#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include "audio/Player.h"
#include "model/Tour.h"

#include <functional>
#include <vector>

/** Takes written to disk for the player and engine tests, and a stand-in for the audio callback. */
namespace orv::test
{
using Signal = std::function<float (int track, std::int64_t position)>;

// Track t at position p of the usual test signal: a ramp that tells positions and tracks apart.
inline float positionSignal (int track, std::int64_t p)
{
    return 0.01f * (float) (track + 1) + 0.5f * (float) (p % 1000) / 1000.0f;
}

// Writes one 24-bit mono WAV per track under folder/Audio/Prise 1/ and returns the take.
inline Take writeTake (const juce::File& folder, int tracks, std::int64_t length, double rate, const Signal& signal)
{
    Take take;
    take.id = 1;
    take.length = length;
    take.sampleRate = rate;
    juce::WavAudioFormat wav;
    std::vector<float> block (4096);
    for (int t = 0; t < tracks; ++t)
    {
        TakeTrack track;
        track.input = t;
        track.name = "T" + juce::String (t + 1);
        track.file = "Audio/Prise 1/" + juce::String (t + 1).paddedLeft ('0', 2) + ".wav";
        auto file = folder.getChildFile (track.file);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
        for (std::int64_t p = 0; p < length; p += (std::int64_t) block.size())
        {
            const int n = (int) std::min<std::int64_t> ((std::int64_t) block.size(), length - p);
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = signal (t, p + i);
            const float* channels[] = { block.data() };
            writer->writeFromFloatArrays (channels, 1, n);
        }
        take.tracks.push_back (track);
    }
    return take;
}

inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// Plays the part of the audio callback: pulls chunks of `chunk` samples until `total` samples
// per channel are collected or playback ends (bounded in time). Dry chunks are not kept.
inline std::vector<std::vector<float>> collect (Player& player, int count, std::int64_t total, int chunk = 256)
{
    std::vector<std::vector<float>> out ((size_t) count);
    std::vector<std::vector<float>> work ((size_t) count, std::vector<float> ((size_t) chunk));
    std::vector<float*> ptrs;
    for (auto& w : work)
        ptrs.push_back (w.data());
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while ((std::int64_t) out[0].size() < total && juce::Time::getMillisecondCounter() < deadline)
    {
        const auto before = player.played.load();
        if (! player.pull (ptrs.data(), count, chunk))
        {
            if (! player.playing && ! player.startRequested)
                break;
            juce::Thread::sleep (1);
            continue;
        }
        const auto got = player.played.load() - before;
        for (int j = 0; j < count; ++j)
            out[(size_t) j].insert (out[(size_t) j].end(), work[(size_t) j].begin(), work[(size_t) j].begin() + got);
        if (got < chunk)
            juce::Thread::sleep (1); // the reader is behind: give it time, as a real device would
    }
    return out;
}
} // namespace orv::test
