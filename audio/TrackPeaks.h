#pragma once
#include <juce_core/juce_core.h>

#include "model/Tour.h"

#include <cstdint>
#include <vector>

/** The waveform peak store of one take: one byte per track per 1/50 s, in three levels of detail. */
namespace orv
{
constexpr int peakColumnsPerSecond = 50;

// max(1, trunc(rate / 50)): 960 at 48 kHz, 882 at 44.1 kHz; at most 10^6 (a rate of 50 MHz).
int samplesPerPeak (double sampleRate) noexcept;

// The stored byte of a window whose largest magnitude is p: 255 * sqrt(clamp(p, 0, 1)), rounded.
std::uint8_t peakValue (float p) noexcept;

class TrackPeaks
{
public:
    // Under the lock: n tracks, no column.
    void reset (int n);

    // Appends one column of `tracks` bytes. Any thread; takes the lock.
    void append (const std::uint8_t* column);

    // Largest peak of `track` over columns [from, to), 0 when there is none. The caller holds `lock`.
    std::uint8_t maxIn (int track, std::int64_t from, std::int64_t to) const noexcept;

    // Every column in order, `tracks` bytes each (the layout of the peaks file). The caller holds `lock`.
    std::vector<std::uint8_t> columns() const;

    juce::CriticalSection lock;
    int tracks = 0;
    std::int64_t count = 0;
    // Kept by track (levelN[track][entry]) so that a look-up reads neighbouring bytes: a repaint
    // walks each track's lane from end to end.
    std::vector<std::vector<std::uint8_t>> level0; // every column
    std::vector<std::vector<std::uint8_t>> level1; // max of each run of 16 columns
    std::vector<std::vector<std::uint8_t>> level2; // max of each run of 256 columns
};

// "ondes.bin" beside the take's first track file; an invalid juce::File when the take has no
// tracks or its first track's path leads outside the date folder.
juce::File peaksFile (const juce::File& folder, const Take& take);

// Reads a whole peaks file for a take of `takeTracks` tracks. When the file is sound (regular
// file read in full, at least 8 bytes, "OVP1", its track count equal to takeTracks and > 0,
// 50 columns per second) the store is reset to that count and gets every whole column, and the
// result is true; otherwise the store is left untouched and the result is false.
bool readPeaksFile (const juce::File& file, int takeTracks, TrackPeaks& store);

// True when the store's columns cover more than the take's length minus 10 seconds, so no
// build is needed.
bool peaksCoverTake (const TrackPeaks& store, const Take& take);
} // namespace orv
