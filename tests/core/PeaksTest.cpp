/*
 * Checks waveform peaks from the single value up to the cache file. Samples become one byte per
 * track and window of a fiftieth of a second; the bytes of one window, a column, are appended to a
 * store that also keeps maxima of longer runs for quick span queries. The cache file holds the
 * same columns behind an 8-byte header, next to the take's first track. The fixture writes real
 * WAV files with a Python script and works out the columns separately, so that building,
 * cancelling and completing a cache are compared with independent results.
 */
#include "audio/PeaksBuild.h"
#include "audio/TrackPeaks.h"
#include "tests/core/RecorderFixture.h"

#include <cmath>

using namespace orv;
using namespace orv::test;

namespace
{
void appendConstant (TrackPeaks& store, std::uint8_t value, int times)
{
    std::vector<std::uint8_t> column ((size_t) store.tracks, value);
    for (int i = 0; i < times; ++i)
        store.append (column.data());
}

juce::MemoryBlock peaksBytes (int tracks, int rate, const std::vector<std::uint8_t>& columns, const char* magic = "OVP1")
{
    // The header is four magic bytes and two 16-bit numbers, which JUCE writes little-endian; the
    // columns follow with their tracks side by side. Negative counts and incomplete columns go
    // through unchecked, which the rejection cases use.
    juce::MemoryOutputStream out;
    out.write (magic, 4);
    out.writeShort ((short) tracks);
    out.writeShort ((short) rate);
    out.write (columns.data(), columns.size());
    return out.getMemoryBlock();
}

Take takeOf (int tracks, double rate, std::int64_t length)
{
    auto take = makeTake (1, rate, 24, firstSlots (tracks));
    take.length = length;
    return take;
}
} // namespace

TEST (Peaks, ValueIsTheSquareRootOfTheClampedPeakOn255)
{
    // The stored value is sqrt(p) * 255, rounded: 0.25 gives 0.5 * 255 = 127.5 and so 128. The
    // root gives quiet sounds more of the range. Negative values and NaN, which have no usable
    // root, must end as 0.
    const struct
    {
        float p;
        int stored;
    } cases[] = {
        { 0.0f, 0 }, { 1.0f, 255 }, { 1.7f, 255 }, { 0.25f, 128 }, { 0.5f, 180 }, // 180.31
        { 1.0e-6f, 0 }, { 2.0e-6f, 0 },                                            // 0.255, 0.36
        { 4.0e-6f, 1 },                                                            // 0.51 rounds up
        { -0.5f, 0 }, { std::nanf (""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) peakValue (c.p), c.stored) << c.p;
}

TEST (Peaks, WindowIsAFiftiethOfTheRateAtLeastOne)
{
    // The division is cut off, so 99 Hz gives 1.98 and then 1. The minimum keeps a rate of 0 from
    // giving a window of no samples.
    const std::pair<double, int> cases[] = { { 48000, 960 }, { 44100, 882 }, { 8000, 160 }, { 96000, 1920 },
                                             { 100, 2 }, { 99, 1 }, { 1, 1 }, { 0, 1 } };
    for (const auto& [rate, perPeak] : cases)
        EXPECT_EQ (samplesPerPeak (rate), perPeak) << rate;
}

TEST (Peaks, LevelsHoldTheMaximaOfRunsOf16And256)
{
    // An unfinished run has its entry already: 17 appends give 2 entries at level 1, and 600 give
    // 38 (37.5 runs of 16) and 3 (2.3 runs of 256).
    const struct
    {
        int appends;
        size_t level1, level2;
    } cases[] = { { 1, 1, 1 }, { 16, 1, 1 }, { 17, 2, 1 }, { 256, 16, 1 }, { 257, 17, 2 }, { 600, 38, 3 } };

    for (const auto& c : cases)
    {
        TrackPeaks store;
        store.reset (2);
        std::vector<std::uint8_t> all;
        for (int i = 0; i < c.appends; ++i)
        {
            const std::uint8_t column[] = { (std::uint8_t) (i * 37 % 251), (std::uint8_t) (255 - i % 200) };
            store.append (column);
            all.insert (all.end(), column, column + 2);
        }
        EXPECT_EQ (store.count, c.appends);
        EXPECT_EQ (store.columns(), all);
        for (const auto& [level, run, entries] :
             { std::tuple { &store.level1, 16, c.level1 }, std::tuple { &store.level2, 256, c.level2 } })
            for (int t = 0; t < 2; ++t)
            {
                const auto& lane = (*level)[(size_t) t];
                ASSERT_EQ (lane.size(), entries) << c.appends << " appends, runs of " << run;
                for (size_t e = 0; e < lane.size(); ++e)
                {
                    std::uint8_t best = 0;
                    for (size_t k = e * (size_t) run; k < std::min ((e + 1) * (size_t) run, (size_t) c.appends); ++k)
                        best = std::max (best, all[k * 2 + (size_t) t]);
                    EXPECT_EQ (lane[e], best) << c.appends << " run " << run << " entry " << e;
                }
            }
    }
}

TEST (Peaks, MaxInFollowsEverySpanRule)
{
    TrackPeaks store;
    store.reset (3);
    std::vector<std::uint8_t> column (3, 0);
    for (int i = 0; i < 2000; ++i)
    {
        // Single spikes on silence show which columns a query took in: 200 at column 40, 150 at
        // 260, 90 at the last one. Track 2 stays constant, to catch a mix-up of tracks.
        column[1] = i == 40 ? 200 : (i == 260 ? 150 : (i == 1999 ? 90 : 0));
        column[2] = 7;
        store.append (column.data());
    }
    const juce::ScopedLock sl (store.lock);

    // Spans are half-open and clipped to the stored columns. Long spans trade accuracy for speed:
    // from 32 columns on they use runs of 16, from 512 on runs of 256, with the start rounded down
    // to a run. So 41 to 73 begins with the run 32 to 47 and reports the spike at 40, outside the
    // span. 48 to 559 gives 150, where runs of 256 would take in column 40 and give 200. 270 to
    // 782 begins at 256 and so finds column 260.
    const struct
    {
        const char* what;
        int track;
        std::int64_t from, to;
        int result;
    } cases[] = {
        { "empty span", 1, 40, 40, 0 },
        { "reversed span", 1, 50, 30, 0 },
        { "span before the start", 1, -20, 0, 0 },
        { "span after the end", 1, 2000, 2100, 0 },
        { "negative track", -1, 0, 100, 0 },
        { "track out of range", 3, 0, 100, 0 },
        { "negative from counts as 0", 1, -5, 41, 200 },
        { "to beyond count counts as count", 1, 1999, 5000, 90 },
        { "single column", 1, 40, 41, 200 },
        { "31 columns read level 0 exactly", 1, 41, 72, 0 },
        { "32 columns read level 1, whose run holds column 40", 1, 41, 73, 200 },
        { "511 columns still read level 1", 1, 48, 559, 150 },
        { "512 columns read level 2, whose run holds column 260", 1, 270, 782, 150 },
        { "level 2 beyond the spikes", 1, 512, 1024, 0 },
        { "other track", 2, 0, 2000, 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) store.maxIn (c.track, c.from, c.to), c.result) << c.what;
}

TEST (Peaks, FileIsBesideTheFirstTrackInsideTheDateFolder)
{
    const juce::File date ("/tmp/tour/2026-12-21");
    EXPECT_EQ (peaksFile (date, takeOf (0, 48000, 0)), juce::File());
    EXPECT_EQ (peaksFile (date, takeOf (2, 48000, 0)), date.getChildFile ("Audio/Prise 1/ondes.bin"));

    // The third path starts inside the folder and climbs out later, so looking at its beginning is
    // not enough; where it finally leads counts.
    for (const char* path : { "../../elsewhere/01.wav", "/etc/01.wav", "Audio/../../x/01.wav" })
    {
        auto take = takeOf (1, 48000, 0);
        take.tracks[0].file = path;
        EXPECT_EQ (peaksFile (date, take), juce::File()) << path;
    }
}

TEST (Peaks, FileIsAcceptedOnlyWhenSound)
{
    const std::vector<std::uint8_t> three { 1, 2, 3, 4, 5, 6 }; // 3 columns of 2 tracks
    auto partial = three;
    partial.push_back (99); // a partial column is ignored

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool accepted;
        std::int64_t columns;
    } cases[] = {
        { "sound", peaksBytes (2, 50, three), true, 3 },
        { "trailing partial column", peaksBytes (2, 50, partial), true, 3 },
        { "header only", peaksBytes (2, 50, {}), true, 0 },
        { "wrong magic", peaksBytes (2, 50, three, "OVP2"), false, 0 },
        { "zero tracks", peaksBytes (0, 50, three), false, 0 },
        { "negative tracks", peaksBytes (-2, 50, three), false, 0 },
        { "other track count", peaksBytes (3, 50, three), false, 0 },
        { "rate 49", peaksBytes (2, 49, three), false, 0 },
        { "7 bytes", juce::MemoryBlock (peaksBytes (2, 50, {}).getData(), 7), false, 0 },
        { "empty", juce::MemoryBlock(), false, 0 },
    };

    TempDir dir;
    for (const auto& c : cases)
    {
        const auto file = dir / "ondes.bin";
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        TrackPeaks store;
        store.reset (2);
        appendConstant (store, 42, 5); // what was drawn before
        EXPECT_EQ (readPeaksFile (file, 2, store), c.accepted) << c.what;
        // A rejected file must leave the five columns already in the store alone; an accepted one
        // replaces them, even with none if it holds only a header.
        EXPECT_EQ (store.count, c.accepted ? c.columns : 5) << c.what;
        if (c.accepted && c.columns == 3)
        {
            EXPECT_EQ (store.columns(), three) << c.what;
        }
    }

    TrackPeaks store;
    store.reset (2);
    EXPECT_FALSE (readPeaksFile (dir / "missing.bin", 2, store));
    EXPECT_FALSE (readPeaksFile (dir.file(), 2, store)) << "a folder";
    EXPECT_FALSE (readPeaksFile (juce::File(), 2, store));
}

TEST (Peaks, StoreCoversATakeUnlessItEndsMoreThan10SecondsEarly)
{
    // At 50 columns a second, 2500 columns last 50 s and 2501 last 50.02 s; the take is covered
    // only if that is more than its length less 10 s. For 5 s the bound is negative, so even no
    // columns are enough.
    const struct
    {
        double seconds;
        int columns;
        bool covered;
    } cases[] = {
        { 5, 0, true },      // a header alone covers a short take
        { 60, 2500, false }, // 50 s is not more than 60 - 10
        { 60, 2501, true },
        { 3600, 180000, true },
    };
    for (const auto& c : cases)
    {
        TrackPeaks store;
        store.reset (1);
        appendConstant (store, 1, c.columns);
        EXPECT_EQ (peaksCoverTake (store, takeOf (1, 48000, (std::int64_t) (c.seconds * 48000))), c.covered)
            << c.seconds << " s, " << c.columns << " columns";
    }
}

class PeaksBuild : public ::testing::Test
{
protected:
    // Track files written by libsndfile; `missing` slots get no file.
    Take writeTake (double rate, std::int64_t length, const std::vector<int>& missing = {})
    {
        auto take = takeOf (3, rate, length);
        for (const auto& track : take.tracks)
        {
            if (std::find (missing.begin(), missing.end(), track.input) != missing.end())
                continue;
            const auto file = date.getChildFile (track.file);
            file.getParentDirectory().createDirectory();
            // The script gets rate, length and input number and must produce the same samples as
            // testSignal; the comparisons with expected() depend on the two agreeing.
            const auto r = runPython (supportFile ("wav_write.py").getFullPathName(),
                                      { file.getFullPathName(), juce::String ((int) rate), juce::String (length),
                                        juce::String (track.input) });
            // EXPECT, because the ASSERT macros return without a value and cannot be used in a
            // function that returns a Take.
            EXPECT_EQ (r.exitCode, 0) << r.output;
        }
        return take;
    }

    std::vector<std::uint8_t> expected (const Take& take, const std::vector<int>& missing = {})
    {
        std::vector<std::vector<float>> files;
        for (const auto& track : take.tracks)
        {
            const bool absent = std::find (missing.begin(), missing.end(), track.input) != missing.end();
            // A missing track stays silent over the full length. The buffer is as long as the take
            // says, so the length passed in must fit in memory.
            std::vector<float> samples ((size_t) take.length, 0.0f);
            for (std::int64_t n = 0; ! absent && n < take.length; ++n)
                samples[(size_t) n] = testSignal (track.input, n);
            files.push_back (std::move (samples));
        }
        return expectedColumns (files, samplesPerPeak (take.sampleRate));
    }

    TempDir root;
    // Has to come after root, which its initialiser uses: members are initialised in order of
    // declaration.
    juce::File date = root.file().getChildFile ("2026-12-21");
};

TEST_F (PeaksBuild, MissingTrackGivesZeroPeaksAndTheCacheIsWritten)
{
    // 2.5 s plus a partial window at 8000 Hz: 3 progress calls, 500 whole columns
    const auto take = writeTake (8000, 20000 + 100, { 1 });
    std::vector<float> progress;
    const auto store = buildPeaks (date, take, [&] (float f) {
        progress.push_back (f);
        return true;
    });
    ASSERT_NE (store, nullptr);

    const auto columns = expected (take, { 1 });
    EXPECT_EQ (columns.size(), 125u * 3);
    {
        const juce::ScopedLock sl (store->lock);
        EXPECT_EQ (store->tracks, 3);
        // 20100 samples in windows of 160 are 125.6 windows; the unfinished one is not stored.
        EXPECT_EQ (store->count, 125);
        EXPECT_EQ (store->columns(), columns);
    }
    // The callback gets the fraction done before a piece of 50 windows: pieces of 8000 samples
    // start at 0, 8000 and 16000 of 20100.
    EXPECT_EQ (progress, (std::vector<float> { 0.0f, 8000.0f / 20100, 16000.0f / 20100 }));

    TrackPeaks reread;
    ASSERT_TRUE (readPeaksFile (peaksFile (date, take), 3, reread));
    EXPECT_EQ (reread.columns(), columns);
}

TEST_F (PeaksBuild, RebuildReplacesARejectedCache)
{
    const auto take = writeTake (8000, 16000);
    const auto cache = peaksFile (date, take);
    const auto stale = peaksBytes (2, 50, std::vector<std::uint8_t> (500, 9));
    cache.replaceWithData (stale.getData(), stale.getSize());

    ASSERT_NE (buildPeaks (date, take, [] (float) { return true; }), nullptr);
    TrackPeaks reread;
    ASSERT_TRUE (readPeaksFile (cache, 3, reread));
    EXPECT_EQ (reread.columns(), expected (take));
    // 8 bytes of header and 100 columns of 3 tracks make 308 bytes; the stale file had 508, so
    // none of it may be left at the end.
    EXPECT_EQ (cache.getSize(), 8 + 100 * 3);
}

TEST_F (PeaksBuild, CancelledThroughItsProgressWritesNoFile)
{
    const auto take = writeTake (8000, 40000);
    int calls = 0;
    // The take has five pieces. Returning false at the third call must end the build at once, with
    // a null store and no partial file that a later run could take for a finished one.
    const auto store = buildPeaks (date, take, [&] (float) { return ++calls < 3; });
    EXPECT_EQ (store, nullptr);
    EXPECT_EQ (calls, 3);
    EXPECT_FALSE (peaksFile (date, take).exists());
}

TEST_F (PeaksBuild, TrackPathOutsideTheDateFolderIsNeitherReadNorWritten)
{
    auto take = writeTake (8000, 8000);
    // a real WAV file, one folder beside the date's
    const auto outside = root.file().getChildFile ("other/" + take.tracks[0].file);
    outside.getParentDirectory().createDirectory();
    // The copy has to exist: without it, silence on this track would prove nothing.
    ASSERT_TRUE (date.getChildFile (take.tracks[0].file).copyFileTo (outside));
    take.tracks[0].file = "../other/" + take.tracks[0].file;
    const auto store = buildPeaks (date, take, [] (float) { return true; });
    ASSERT_NE (store, nullptr);
    const juce::ScopedLock sl (store->lock);
    EXPECT_EQ (store->maxIn (0, 0, store->count), 0); // not read through the escaping path
    EXPECT_GT (store->maxIn (1, 0, store->count), 0);
    // The cache location follows the first track's path, so with that one refused there is no
    // cache in either place, although the store is built.
    EXPECT_FALSE (outside.getSiblingFile ("ondes.bin").exists());
    EXPECT_FALSE (date.getChildFile ("Audio/Prise 1/ondes.bin").exists());
}

// The length and rate in date.json may be anything: the build reads no further than the longest
// file, allocates for what that holds, and throws nothing.
TEST_F (PeaksBuild, ALengthOrRateFromTheFileIsBoundedByTheTrackFiles)
{
    const auto written = writeTake (8000, 16000);
    // pieces is the expected number of progress calls, one per 50 windows: 16000 samples at 8000
    // Hz are 100 windows, so 2. The huge lengths are cut to the 16000 samples of the files and
    // give the same. For NaN the window is one sample, and 16000 / 50 = 320.
    struct Case { std::int64_t length; double rate; std::int64_t columns; int pieces; };
    const Case cases[] = {
        { 1000000000000000000, 8000, 100, 2 },
        { std::numeric_limits<std::int64_t>::max(), 8000, 100, 2 },
        { -5, 8000, 0, 0 },
        { 16000, 1.0e12, 0, 1 },              // windows of 10^6 samples: none is complete
        { 16000, std::nan (""), 16000, 320 }, // windows of one sample, pieces of 50
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " samples at " + juce::String (c.rate) + " Hz");
        auto take = written;
        take.length = c.length;
        take.sampleRate = c.rate;
        int calls = 0;
        // The thousandth call cancels a build that runs far beyond the files; the null store then
        // fails the next line instead of the test running on without end.
        const auto store = buildPeaks (date, take, [&] (float) { return ++calls < 1000; });
        ASSERT_NE (store, nullptr);
        const juce::ScopedLock sl (store->lock);
        EXPECT_EQ (store->tracks, 3);
        EXPECT_EQ (store->count, c.columns);
        if (c.columns == 100)
        {
            // Compared through the take as written, because expected() allocates as many samples
            // as the length says.
            EXPECT_EQ (store->columns(), expected (written));
        }
        EXPECT_EQ (calls, c.pieces);
    }
}

// After a crash the cache ends a little before the repaired files, maybe inside a column.
TEST_F (PeaksBuild, ACacheLeftBehindByACrashIsCompletedFromTheFiles)
{
    const auto take = writeTake (8000, 20000 + 100); // 125 whole columns of 160 samples
    const auto full = expected (take);
    const auto cache = peaksFile (date, take);
    const auto header = [&] (std::vector<std::uint8_t> columns) { return peaksBytes (3, 50, columns); };
    const auto first = [&] (size_t columns) { return std::vector<std::uint8_t> (full.begin(), full.begin() + (long) columns * 3); };

    // A column lasts 0.02 s, so 100 of 125 columns are 0.5 s behind and within the 1 s allowed, 50
    // are 1.5 s behind and refused, and the bare header is 2.5 s behind, within 3. Part of a
    // column, or columns past the end, must not survive in the result.
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> columns;
        double maxSeconds;
        bool completed;
    } cases[] = {
        { "100 columns and part of one", [&] { auto c = first (100); c.push_back (7); c.push_back (7); return c; }(), 1.0, true },
        { "every column, part of one more", [&] { auto c = first (125); c.push_back (7); return c; }(), 1.0, true },
        { "nothing but its header", {}, 3.0, true },
        { "further behind than allowed", first (50), 1.0, false },
        { "columns past the take's end", [&] { auto c = first (125); c.insert (c.end(), 9, 7); return c; }(), 1.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = header (c.columns);
        ASSERT_TRUE (cache.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (completePeaksFile (date, take, c.maxSeconds), c.completed);
        juce::MemoryBlock after;
        cache.loadFileAsData (after);
        // A completed cache must equal the full set of columns byte for byte, and a refused one
        // must be untouched.
        EXPECT_EQ (after, c.completed ? header (full) : bytes);
    }

    const auto stale = peaksBytes (2, 50, std::vector<std::uint8_t> (100, 9)); // not this take's
    ASSERT_TRUE (cache.replaceWithData (stale.getData(), stale.getSize()));
    // Ten seconds exceed the whole 2.5 s take, so being too far behind cannot be the reason for
    // the refusal; the track count of 2 instead of 3 is.
    EXPECT_FALSE (completePeaksFile (date, take, 10.0));
    ASSERT_TRUE (cache.deleteFile());
    // With no cache there is nothing to complete, and none may be created.
    EXPECT_FALSE (completePeaksFile (date, take, 10.0));
    EXPECT_FALSE (cache.exists());
}
