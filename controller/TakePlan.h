#pragma once
#include "audio/Recorder.h"
#include "model/Tour.h"

#include <array>
#include <cstdint>
#include <functional>

namespace orv
{
/** Decides, from the state alone, whether a take can start and what it holds: its number, its
    tracks and their files. Nothing is touched on disk. */
struct TakePlan
{
    struct Input
    {
        const Tour* tour = nullptr;
        const Show* show = nullptr;
        bool deviceRunning = false;
        double sampleRate = 48000.0;
        int bits = 24;
        std::int64_t startTime = 0;
        std::array<int, maxTracks> patchIn {};
        std::array<bool, maxTracks> inputActive {};
        // The take being played back while the recording starts (its track names win), or null.
        const Take* playingTake = nullptr;
        // Free bytes on the date folder's volume; 0 or less when unknown.
        std::int64_t freeBytes = 0;
        // Whether "Audio/Prise <id>" already exists in the date folder (a file or a folder).
        std::function<bool (int id)> takeFolderExists;
    };

    juce::String refusal; // the reason after "Enregistrement impossible. ", empty when it can start
    Take take;

    bool ok() const noexcept { return refusal.isEmpty(); }

    static TakePlan make (const Input& in);
    // The reason for a refusal of the recorder's file stage; empty when it started.
    static juce::String startRefusal (const Recorder::StartResult& result, double sampleRate);
    // Bytes needed for five minutes of `tracks` tracks (64-bit: 128 tracks at 192 kHz overflow an int).
    static double fiveMinutes (int tracks, int bits, double sampleRate);
};
} // namespace orv
