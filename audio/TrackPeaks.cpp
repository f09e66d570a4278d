/*
 * Window peaks become bytes through peakValue and enter the store one column at a time through
 * append, which keeps three levels in step so that maxIn can answer a wide range from few entries.
 * readPeaksFile rebuilds the same store from disk by replaying append, and peaksCoverTake tells
 * whether it reaches far enough. Tracks, count and lanes change under the store's lock; maxIn and
 * columns rely on the caller holding it.
 */
#include "audio/TrackPeaks.h"

#include <algorithm>
#include <cmath>

namespace orv
{
int samplesPerPeak (double sampleRate) noexcept
{
    // a rate read from a file may be absurd or NaN: the window stays within what an int holds
    const double window = sampleRate / peakColumnsPerSecond;
    // NaN fails the comparison, so it gives 1 like zero and negative rates; the result is never 0.
    return window >= 1.0 ? (int) std::min (window, 1.0e6) : 1;
}

std::uint8_t peakValue (float p) noexcept
{
    const float clamped = p > 0.0f ? std::min (p, 1.0f) : 0.0f; // NaN falls to 0 too
    // The square root lifts quiet signals: 0.25 gives 127.5, stored as 128 rather than 64.
    const long v = std::lround (255.0 * std::sqrt ((double) clamped));
    return (std::uint8_t) std::clamp (v, 0L, 255L);
}

void TrackPeaks::reset (int n)
{
    const juce::ScopedLock sl (lock);
    tracks = std::max (0, n);
    count = 0;
    for (auto* level : { &level0, &level1, &level2 })
    {
        level->clear();
        level->resize ((size_t) tracks);
    }
}

void TrackPeaks::append (const std::uint8_t* column)
{
    const juce::ScopedLock sl (lock);
    // Taken before count moves: column 16 opens entry 1 of level1, and columns 17 to 31 only raise
    // it.
    const bool run16 = count % 16 == 0, run256 = count % 256 == 0;
    for (int t = 0; t < tracks; ++t)
    {
        const auto value = column[t];
        level0[(size_t) t].push_back (value);
        auto& l1 = level1[(size_t) t];
        if (run16)
            l1.push_back (0);
        l1.back() = std::max (l1.back(), value);
        auto& l2 = level2[(size_t) t];
        if (run256)
            l2.push_back (0);
        l2.back() = std::max (l2.back(), value);
    }
    // Without tracks nothing was pushed, so count stays 0 and keeps matching the lane lengths.
    if (tracks > 0)
        ++count;
}

std::uint8_t TrackPeaks::maxIn (int track, std::int64_t from, std::int64_t to) const noexcept
{
    from = std::max<std::int64_t> (from, 0);
    to = std::min (to, count);
    if (from >= to || track < 0 || track >= tracks)
        return 0;

    const auto span = to - from;
    // Coarse levels read whole runs, so the result may include peaks just outside the range but
    // never misses one inside. Columns [10, 50) span 40, so level1 entries 0 to 3 are read,
    // covering columns 0 to 63.
    const int shift = span < 32 ? 0 : (span < 512 ? 4 : 8);
    const auto& level = (shift == 0 ? level0 : (shift == 4 ? level1 : level2))[(size_t) track];
    const auto* first = level.data() + (from >> shift);
    const auto* last = level.data() + ((to - 1) >> shift);

    std::uint8_t best = 0;
    for (const auto* p = first; p <= last; ++p)
        best = std::max (best, *p);
    return best;
}

std::vector<std::uint8_t> TrackPeaks::columns() const
{
    std::vector<std::uint8_t> out ((size_t) (count * tracks));
    for (int t = 0; t < tracks; ++t)
    {
        const auto& lane = level0[(size_t) t];
        for (std::int64_t c = 0; c < count; ++c)
            out[(size_t) (c * tracks + t)] = lane[(size_t) c];
    }
    return out;
}

juce::File peaksFile (const juce::File& folder, const Take& take)
{
    if (take.tracks.empty())
        return {};
    const auto first = fileInside (folder, take.tracks.front().file);
    if (first == juce::File())
        return {};
    return first.getSiblingFile ("ondes.bin");
}

static int readInt16 (const std::uint8_t* p) noexcept
{
    // Little-endian and signed: bytes FF FF give -1, which the track count check rejects.
    return (std::int16_t) (std::uint16_t) (p[0] | (p[1] << 8));
}

static bool readWholePeaksFile (const juce::File& file, int takeTracks, TrackPeaks& store)
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    juce::MemoryBlock data;
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;
    const auto size = in.getTotalLength();
    if (size < 8 || (std::uint64_t) size > (std::uint64_t) std::numeric_limits<size_t>::max())
        return false;
    data.setSize ((size_t) size);
    if (in.read (data.getData(), (size_t) size) != (int) size) // read in full, or not at all
        return false;

    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    const int tracks = readInt16 (bytes + 4);
    if (std::memcmp (bytes, "OVP1", 4) != 0 || tracks <= 0 || tracks != takeTracks
        || readInt16 (bytes + 6) != peakColumnsPerSecond)
        return false;

    // Built aside, so that running out of memory half-way leaves the store as it was.
    const auto columns = (size - 8) / tracks;
    TrackPeaks loaded;
    loaded.reset (tracks);
    for (int t = 0; t < tracks; ++t)
    {
        loaded.level0[(size_t) t].reserve ((size_t) columns);
        loaded.level1[(size_t) t].reserve ((size_t) (columns / 16 + 1));
        loaded.level2[(size_t) t].reserve ((size_t) (columns / 256 + 1));
    }
    // Bytes after the last whole column are ignored: 10 bytes for 4 tracks make 2 columns.
    for (std::int64_t c = 0; c < columns; ++c)
        loaded.append (bytes + 8 + c * tracks);

    // Held only for the swap, so readers don't wait for the load; the old lanes are freed after
    // the lock is released.
    const juce::ScopedLock sl (store.lock);
    store.tracks = loaded.tracks;
    store.count = loaded.count;
    store.level0.swap (loaded.level0);
    store.level1.swap (loaded.level1);
    store.level2.swap (loaded.level2);
    return true;
}

bool readPeaksFile (const juce::File& file, int takeTracks, TrackPeaks& store)
{
    // The file holds any size; a store it cannot fit in memory is a failure, not an exception.
    try
    {
        return readWholePeaksFile (file, takeTracks, store);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

bool peaksCoverTake (const TrackPeaks& store, const Take& take)
{
    const juce::ScopedLock sl (store.lock);
    const double rate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
    // A 60 s take needs at least 2501 columns; one shorter than 10 s passes even with an empty
    // store.
    return (double) store.count / peakColumnsPerSecond > (double) take.length / rate - 10.0;
}
} // namespace orv
