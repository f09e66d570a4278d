/*
 * Turns a take's WAV files into one peak byte per track and column, kept in a TrackPeaks store and
 * in a cache file. A full build reads the tracks piece by piece, appends whole columns to the
 * store and then replaces the file. The repair path instead keeps the file's usable columns, cuts
 * the rest off and computes the missing ones from the audio. Both lay the bytes out column by
 * column with the tracks side by side, and both leave out a last column that is not full.
 */
#include "audio/PeaksBuild.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace orv
{
static bool writePeaksFile (const juce::File& file, TrackPeaks& store)
{
    // The old file has to go first, because FileOutputStream opens an existing file at its end and
    // would append to it.
    if (file == juce::File() || ! file.deleteFile())
        return false;
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return false;
    const juce::ScopedLock sl (store.lock);
    // The header takes 8 bytes, 4 for the tag and 2 for each number; completePeaksFile() counts on
    // that size when it seeks.
    out.write ("OVP1", 4);
    out.writeShort ((short) store.tracks);
    out.writeShort ((short) peakColumnsPerSecond);
    const auto columns = store.columns();
    // closing hands the rest to the system; no fsync: a lost cache is only rebuilt
    return (columns.empty() || out.write (columns.data(), columns.size())) && out.getStatus().wasOk();
}

namespace
{
std::shared_ptr<TrackPeaks> build (const juce::File& folder, const Take& take, const PeaksProgress& progress)
{
    const int n = (int) take.tracks.size();
    auto store = std::make_shared<TrackPeaks>();
    store->reset (n);

    juce::WavAudioFormat wav;
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers ((size_t) n);
    // The length in date.json may be anything: no more than the longest file holds is read.
    std::int64_t longest = 0;
    for (int t = 0; t < n; ++t)
    {
        const auto file = fileInside (folder, take.tracks[(size_t) t].file);
        if (! file.existsAsFile())
            continue;
        auto in = std::make_unique<juce::FileInputStream> (file);
        // The reader takes over the stream, and the true flag has it deleted if no reader can be
        // made.
        if (in->openedOk())
            readers[(size_t) t].reset (wav.createReaderFor (in.release(), true));
        if (readers[(size_t) t] != nullptr)
            longest = std::max<std::int64_t> (longest, readers[(size_t) t]->lengthInSamples);
    }
    const std::int64_t length = std::clamp<std::int64_t> (take.length, 0, longest);

    const int perPeak = samplesPerPeak (take.sampleRate);
    // one second per piece, or the whole take when it is shorter
    const int chunk = (int) std::clamp<std::int64_t> (length, 1, (std::int64_t) peakColumnsPerSecond * perPeak);
    {
        const juce::ScopedLock sl (store->lock);
        const auto columns = (size_t) (length / perPeak);
        for (int t = 0; t < n; ++t)
        {
            store->level0[(size_t) t].reserve (columns);
            store->level1[(size_t) t].reserve (columns / 16 + 1);
            store->level2[(size_t) t].reserve (columns / 256 + 1);
        }
    }

    juce::AudioBuffer<float> buffer (1, chunk);
    std::vector<std::uint8_t> block ((size_t) (chunk / perPeak) * (size_t) std::max (n, 1));

    for (std::int64_t position = 0; position < length; position += chunk)
    {
        // Cancelling leaves before writePeaksFile(), so an existing cache file stays as it was.
        if (progress && ! progress ((float) ((double) position / (double) length)))
            return {};

        const int len = (int) std::min<std::int64_t> (length - position, chunk);
        const int columns = len / perPeak;

        for (int t = 0; t < n; ++t)
        {
            // The buffer is shared by all tracks: without the clear, a track with no reader would
            // show the peaks of the one before it.
            buffer.clear();
            if (auto& reader = readers[(size_t) t])
                reader->read (&buffer, 0, len, position, true, false);
            const float* samples = buffer.getReadPointer (0);
            for (int c = 0; c < columns; ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples + c * perPeak, perPeak);
                // The larger swing of either sign counts: a range of -0.5 to 0.3 gives 0.5. With 4
                // tracks, column 2 of track 1 lands at index 9.
                block[(size_t) (c * n + t)] = peakValue (std::max (-range.getStart(), range.getEnd()));
            }
        }

        for (int c = 0; c < columns; ++c)
            store->append (block.data() + c * n);
    }

    writePeaksFile (peaksFile (folder, take), *store);
    return store;
}
} // namespace

bool completePeaksFile (const juce::File& folder, const Take& take, double maxSeconds)
{
    const auto file = peaksFile (folder, take);
    const int n = (int) take.tracks.size();
    TrackPeaks cached;
    if (! readPeaksFile (file, n, cached))
        return false;
    const int perPeak = samplesPerPeak (take.sampleRate);
    const auto wanted = std::max<std::int64_t> (0, take.length) / perPeak;
    const auto have = cached.count;
    // With 100 columns in the file and 120 wanted, 20 are missing; with 90 wanted none are, and
    // the surplus is cut below.
    const auto missing = wanted - std::min (have, wanted);
    // The 1.0e8 limit also keeps the sample count within int for the buffer and the read.
    if (! ((double) missing * perPeak <= std::min (maxSeconds * take.sampleRate, 1.0e8))) // a NaN rate too
        return false;

    juce::FileOutputStream out (file);
    // Seeks past the header and the columns kept, then cuts there: 100 columns of 2 tracks end at
    // byte 208, where the new ones are written.
    if (! out.openedOk() || ! out.setPosition (8 + std::min (have, wanted) * n) || out.truncate().failed())
        return false;
    if (missing == 0)
        return true;

    juce::WavAudioFormat wav;
    // Columns are missing only when have is below wanted, so have is also the index of the first
    // one to compute.
    const auto from = have * perPeak;
    const auto samples = missing * perPeak;
    juce::AudioBuffer<float> buffer (1, (int) samples);
    std::vector<std::uint8_t> block ((size_t) (missing * n));
    for (int t = 0; t < n; ++t)
    {
        buffer.clear();
        const auto track = fileInside (folder, take.tracks[(size_t) t].file);
        if (track.existsAsFile())
            if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (new juce::FileInputStream (track), true) })
                reader->read (&buffer, 0, (int) samples, from, true, false);
        const float* x = buffer.getReadPointer (0);
        for (std::int64_t c = 0; c < missing; ++c)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (x + c * perPeak, perPeak);
            block[(size_t) (c * n + t)] = peakValue (std::max (-range.getStart(), range.getEnd()));
        }
    }
    return out.write (block.data(), block.size()) && out.getStatus().wasOk();
}

std::shared_ptr<TrackPeaks> buildPeaks (const juce::File& folder, const Take& take, const PeaksProgress& progress)
{
    // Runs on a thread of its own: a failure ends the build, never the program. The empty store
    // it then gives ends the wait for the waveform.
    try
    {
        return build (folder, take, progress);
    }
    catch (const std::exception&)
    {
    }
    // Making the empty store allocates too and may throw in turn; the caller then gets an empty
    // pointer, as after a cancel.
    try
    {
        auto empty = std::make_shared<TrackPeaks>();
        empty->reset ((int) take.tracks.size());
        return empty;
    }
    catch (const std::exception&)
    {
        return {};
    }
}
} // namespace orv
