/*
 * Records one take through a recorder and its mirror into two temporary folders, then compares the
 * files with each other and with the samples fed in. Samples go from the feed into the recorder,
 * which passes them on to the mirror's queue, and the mirror writes them at its own pace. The
 * mirror is started before the recorder and finished after it. The tests stall the copy, delete
 * its folder or flag an error on the main, and expect the other side to go on unharmed. The rules
 * behind these decisions are plain functions and are tested by tables without any recording.
 */
#include "audio/Mirror.h"
#include "audio/MirrorRules.h"
#include "tests/core/RecorderFixture.h"

#include <thread>

using namespace orv;
using namespace orv::test;

namespace
{
// A file that cannot be read gives an empty block, so two missing files would compare equal. The
// tests that compare bytes therefore also check the copy's samples with checkWav.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// A recorder and its copy, started on one take in two date folders.
struct Pair
{
    // The mirror runs and is attached before the recorder starts, so the copy gets the take from
    // its first sample. Expectations are used because the fatal assertions of GoogleTest cannot
    // stand in a constructor.
    explicit Pair (const Take& t, double queueSeconds = 2.0) : take (t)
    {
        EXPECT_TRUE (mirror.start (take, copyDate.file(), queueSeconds).ok());
        recorder.mirror = &mirror;
        EXPECT_TRUE (recorder.start (take, mainDate.file()).ok());
    }

    // The recorder stops, then the copy finishes on its own.
    void stop()
    {
        // The recorder goes first, so that everything it still holds has been offered to the copy
        // before the copy is told that no more will come. The wait is needed because the callers
        // read the files next.
        recorder.stop();
        mirror.finish();
        ASSERT_TRUE (waitUntil ([&] { return mirror.finished(); }));
    }

    // Members are destroyed in reverse order: the recorder goes before the mirror it points to,
    // and both go before the folders they write into.
    Take take;
    TempDir mainDate, copyDate;
    Mirror mirror;
    Recorder recorder;
};

// The samples of `expected` with the copy's dropped spans silenced.
std::vector<float> withDrops (std::vector<float> expected, const std::vector<Mirror::Loss>& drops)
{
    // Positions count samples from the start of the take and hold for every track alike. A loss of
    // 512 at 1024 silences samples 1024 to 1535 and moves nothing after them.
    for (const auto& d : drops)
        std::fill_n (expected.begin() + (std::ptrdiff_t) d.position, (size_t) d.count, 0.0f);
    return expected;
}
} // namespace

TEST (MirrorRules, ABlockIsDroppedWhenItDoesNotFitAndUntilHalfTheQueueIsFree)
{
    using mirror::Offer;
    // A block has to fit in any case. Once dropping has begun, half the queue must be free as well
    // (500 of 1000) and a ledger slot must be there to note the gap. Waiting for half the queue
    // keeps a slow copy from switching between writing and dropping at every block. An empty block
    // fits even a full queue.
    const struct
    {
        int free, frames, capacity;
        bool dropping, lossSlot;
        Offer offer;
    } cases[] = {
        { 1000, 512, 1000, false, true, Offer::write },
        { 512, 512, 1000, false, false, Offer::write }, // nothing pending: the ledger is not needed
        { 511, 512, 1000, false, true, Offer::drop },
        { 499, 256, 1000, true, true, Offer::drop },    // dropping: waits for half the queue
        { 500, 256, 1000, true, true, Offer::write },
        { 900, 256, 1000, true, false, Offer::drop },   // no ledger slot for the silence
        { 600, 700, 1000, true, true, Offer::drop },
        { 0, 0, 1000, false, true, Offer::write },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mirror::decideOffer (c.free, c.frames, c.capacity, c.dropping, c.lossSlot), c.offer)
            << c.free << " " << c.frames << " " << c.dropping << " " << c.lossSlot;
}

TEST (MirrorRules, ADestinationFailsOnAWriteErrorOrAMissingFolder)
{
    using mirror::Health;
    // A missing folder decides first, with or without a write error. After a failed write, less
    // than one second of room means full, so 999 is full and 1000 is not. No room at all is full
    // even at a rate of 0, where a plain "less than" would say no, and -1 must not pass for a
    // small amount.
    const struct
    {
        bool writeFailed, folderPresent;
        std::int64_t freeBytes, perSecond;
        Health health;
    } cases[] = {
        { false, true, 0, 1000, Health::healthy }, // a full volume that has not failed a write yet
        { false, false, 1 << 30, 1000, Health::gone },
        { true, false, 0, 1000, Health::gone },
        { true, true, 999, 1000, Health::full },
        { true, true, 1000, 1000, Health::error }, // a second of room left: not full, so read-only or I/O
        { true, true, -1, 1000, Health::error },   // free space unknown
        { true, true, 0, 0, Health::full },
    };
    for (const auto& c : cases)
    {
        mirror::Check check { c.writeFailed, c.folderPresent, c.freeBytes, c.perSecond };
        EXPECT_EQ (mirror::judge (check), c.health) << c.writeFailed << c.folderPresent << " " << c.freeBytes;
    }
}

TEST (MirrorRules, BeforeATakeTheCopyRecordsOnlyWithItsFolderAndFiveMinutes)
{
    using mirror::TakeCopy;
    // The space asked for is the 1000.0 passed below: 999 is refused and exactly 1000 is enough.
    const struct
    {
        bool enabled, present, writable;
        std::int64_t free;
        bool busy;
        TakeCopy copy;
    } cases[] = {
        { false, true, true, 1 << 30, false, TakeCopy::off },
        { true, false, true, 1 << 30, false, TakeCopy::missing },
        { true, true, false, 1 << 30, false, TakeCopy::missing },
        { true, true, true, 1 << 30, true, TakeCopy::busy },
        { true, true, true, 999, false, TakeCopy::noSpace },
        { true, true, true, 1000, false, TakeCopy::record },
        { true, true, true, -1, false, TakeCopy::record }, // unknown space is not refused
    };
    for (const auto& c : cases)
        EXPECT_EQ (mirror::beforeTake (c.enabled, c.present, c.writable, c.free, 1000.0, c.busy), c.copy)
            << c.enabled << c.present << c.writable << " " << c.free << c.busy;
}

TEST (MirrorRules, TheCopyFolderIsNeitherTheStorageFolderNorInsideItNorAroundIt)
{
    using mirror::FolderProblem;
    // Real folders are needed, because the check depends on what exists on disk and on where a
    // link leads.
    TempDir base;
    const auto main = base / "main";
    const auto other = base / "other";
    main.createDirectory();
    other.createDirectory();
    main.getChildFile ("sub").createDirectory();
    const auto link = base / "link";
    // In JUCE the file it is called on is the target and the argument is the link to create, so
    // "link" points to "main".
    main.createSymbolicLink (link, true);

    // Writability is passed in as a flag, so the refusal can be tested without changing
    // permissions on disk. A default-made File has no path and counts as missing.
    const struct
    {
        juce::File folder;
        bool writable;
        FolderProblem problem;
    } cases[] = {
        { other, true, FolderProblem::none },
        { other, false, FolderProblem::notWritable },
        { base / "absent", true, FolderProblem::missing },
        { juce::File(), true, FolderProblem::missing },
        { main, true, FolderProblem::isMain },
        { link, true, FolderProblem::isMain },         // the storage folder through a link
        { main.getChildFile ("sub"), true, FolderProblem::insideMain },
        { base.file(), true, FolderProblem::holdsMain },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mirror::checkFolder (c.folder, main, c.writable), c.problem) << c.folder.getFullPathName();

    EXPECT_TRUE (mirror::canWriteInto (other));
    EXPECT_FALSE (mirror::canWriteInto (base / "absent"));
    EXPECT_TRUE (mirror::sameVolume (main, other));
    // On Linux /proc is a file system of its own, so it cannot share a volume with a temporary
    // folder.
    EXPECT_FALSE (mirror::sameVolume (main, juce::File ("/proc")));
}

TEST (Mirror, BothCopiesHoldEverySampleInByteIdenticalFiles)
{
    for (const int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        // 20 tracks: the recorder's partner thread writes half of them
        Pair pair (makeTake (2, 48000, bits, firstSlots (20)));
        Feed feed (pair.recorder, pair.take, 20);
        // Block sizes run from 256 to 260, so the writes do not keep falling on the same
        // boundaries. The 400 blocks make 400 * 258 = 103200 samples, a little over 2 s.
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE (feed.push (256 + (i % 5)));
        pair.stop();

        EXPECT_FALSE (pair.mirror.failed());
        EXPECT_EQ (pair.mirror.dropped.load(), 0);
        // -1 means that no error of the main was seen; a position of 0 or more would be where it
        // happened.
        EXPECT_EQ (pair.mirror.mainFailedAt.load(), -1);
        EXPECT_EQ (pair.mirror.framesOnDisk.load(), feed.position);
        for (size_t j = 0; j < pair.take.tracks.size(); ++j)
        {
            const auto& path = pair.take.tracks[j].file;
            const auto copy = pair.copyDate / path;
            // Equal bytes show that the two files agree, and the check below that they agree on
            // the right samples.
            EXPECT_EQ (bytesOf (copy), bytesOf (pair.mainDate / path)) << path;
            const auto result = checkWav (copy, 48000, bits, feed.expected[j]);
            EXPECT_EQ (result.exitCode, 0) << path << ": " << result.output;
        }
    }
}

// Fed faster than real time, the copy flushes each of its 4 files three times before its next
// sync round: each is synced once for all of them, and both destinations hold every sample.
TEST (Mirror, ACopyCatchingUpFlushesEachFileManyTimesBetweenSyncs)
{
    Pair pair (makeTake (2, 8000, 24, firstSlots (4))); // a flush every 8000 samples
    Feed feed (pair.recorder, pair.take, 4);
    while (feed.position < 96000) // 12 s of audio: 12 flushes, in well under a second
    {
        // as fast as both take it: the ring never full, the copy's queue never past half
        ASSERT_TRUE (waitUntil ([&] {
            // The first condition makes the push fit. The second also counts what is still in the
            // recorder's ring, since it will reach the copy's queue next; looking at the backlog
            // alone could let the queue fill and drop blocks.
            return pair.recorder.fifo.getFreeSpace() >= 500
                && pair.recorder.fifo.getNumReady() + pair.mirror.backlog() <= pair.mirror.queueFrames() / 2;
        }));
        ASSERT_TRUE (feed.push (500));
    }
    pair.stop();

    EXPECT_FALSE (pair.mirror.failed());
    EXPECT_EQ (pair.mirror.dropped.load(), 0);
    EXPECT_EQ (pair.mirror.framesOnDisk.load(), feed.position);
    for (size_t j = 0; j < pair.take.tracks.size(); ++j)
    {
        const auto& path = pair.take.tracks[j].file;
        EXPECT_EQ (bytesOf (pair.copyDate / path), bytesOf (pair.mainDate / path)) << path;
        const auto result = checkWav (pair.copyDate / path, 8000, 24, feed.expected[j]);
        EXPECT_EQ (result.exitCode, 0) << path << ": " << result.output;
    }
}

TEST (Mirror, ASlowCopyDropsBlocksIntoSilenceAtTheirPlaceAndTheMainKeepsEverything)
{
    // The copy's disk stalls for 1.5 s after 0.1 s of audio; its queue holds a third of a second.
    const auto take = makeTake (1, 48000, 24, firstSlots (4));
    Pair pair (take, 0.2);
    // Set while nothing has been fed yet, so the copy cannot already be past sample 4800 when the
    // stall is armed.
    pair.mirror.stallAfter = 4800;
    pair.mirror.stallMs = 1500;
    Feed feed (pair.recorder, take, 4);
    for (int i = 0; i < 300; ++i) // 3.2 s, pushed in about 2 s
    {
        ASSERT_TRUE (feed.push (512));
        std::this_thread::sleep_for (std::chrono::milliseconds (7));
    }
    pair.stop();

    EXPECT_EQ (pair.recorder.lost.load(), 0);
    EXPECT_FALSE (pair.mirror.failed());
    const auto drops = pair.mirror.drops();
    ASSERT_FALSE (drops.empty());
    std::int64_t silent = 0;
    for (const auto& d : drops)
    {
        // One loss may join several blocks dropped in a row, so its length is a multiple of 512
        // and not always 512.
        EXPECT_EQ (d.count % 512, 0) << "whole blocks are dropped";
        silent += d.count;
    }
    EXPECT_EQ (silent, pair.mirror.dropped.load());
    EXPECT_GT (silent, 48000); // most of the stall
    // The silence counts as written: despite the drops the copy reaches the full length, which
    // keeps later samples in their place.
    EXPECT_EQ (pair.mirror.framesOnDisk.load(), feed.position);

    for (size_t j = 0; j < take.tracks.size(); ++j)
    {
        const auto& path = take.tracks[j].file;
        auto result = checkWav (pair.mainDate / path, 48000, 24, feed.expected[j]);
        EXPECT_EQ (result.exitCode, 0) << "main " << path << ": " << result.output;
        result = checkWav (pair.copyDate / path, 48000, 24, withDrops (feed.expected[j], drops));
        EXPECT_EQ (result.exitCode, 0) << "copy " << path << ": " << result.output;
    }
}

TEST (Mirror, ACopyWhoseFolderGoesFailsAloneAndStopsWriting)
{
    const auto take = makeTake (1, 48000, 24, firstSlots (2));
    Pair pair (take);
    Feed feed (pair.recorder, take, 2);
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (feed.push (512));
    // All 100 * 512 = 51200 samples are on disk before the folder goes, which gives the lower
    // bound for the failure's position below.
    ASSERT_TRUE (waitUntil ([&] { return pair.mirror.framesOnDisk.load() == feed.position; }));
    (pair.copyDate / "Audio").deleteRecursively();
    // On Linux an open file can still be written after it is deleted, so the writes alone need not
    // fail. The copy has to notice that the folder is missing.
    for (int i = 0; i < 600; ++i) // 6.4 s: every file is flushed at least once more
    {
        ASSERT_TRUE (feed.push (512));
        // at the pace of a take, where the copy keeps up until its folder is found gone
        if (i % 50 == 49)
        {
            // Either outcome ends the wait. Once the copy has failed it stops writing, and waiting
            // for it to catch up would then run into the timeout.
            ASSERT_TRUE (waitUntil ([&] { return pair.mirror.failed() || pair.mirror.framesOnDisk.load() == feed.position; }));
        }
    }
    pair.stop();

    EXPECT_EQ (pair.mirror.health.load(), (int) mirror::Health::gone);
    EXPECT_GE (pair.mirror.failedAt.load(), 51200);
    EXPECT_LT (pair.mirror.failedAt.load(), feed.position);
    EXPECT_FALSE (pair.recorder.writeError.load());
    for (size_t j = 0; j < take.tracks.size(); ++j)
    {
        const auto result = checkWav (pair.mainDate / take.tracks[j].file, 48000, 24, feed.expected[j]);
        EXPECT_EQ (result.exitCode, 0) << result.output;
    }
}

TEST (Mirror, TheMainDestinationsFirstWriteErrorIsPlacedAndTheCopyGoesOn)
{
    const auto take = makeTake (1, 48000, 16, firstSlots (3));
    Pair pair (take);
    Feed feed (pair.recorder, take, 3);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (feed.push (480));
    // With everything fed so far on disk, the flag can first be noticed with the next block, at
    // sample 50 * 480 = 24000. Blocks still under way would make that position uncertain.
    ASSERT_TRUE (waitUntil ([&] { return pair.mirror.framesOnDisk.load() == feed.position; }));
    pair.recorder.writeError = true; // what a failed write of the main sets
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE (feed.push (480));
    pair.stop();

    EXPECT_EQ (pair.mirror.mainFailedAt.load(), 50 * 480);
    EXPECT_FALSE (pair.mirror.failed());
    for (size_t j = 0; j < take.tracks.size(); ++j)
    {
        const auto result = checkWav (pair.copyDate / take.tracks[j].file, 48000, 16, feed.expected[j]);
        EXPECT_EQ (result.exitCode, 0) << result.output;
    }
}

TEST (Mirror, StartRefusalsLeaveNothingOpen)
{
    using Problem = Mirror::StartResult::Problem;
    TempDir date;
    // The second track's file is the one already there, so looking at the first track alone would
    // not find the clash. The refusal must also name that file.
    const auto take = makeTake (4, 48000, 24, { 0, 1 });
    (date / take.tracks[1].file).create();
    Mirror mirror;
    EXPECT_EQ (mirror.start (makeTake (4, 48000, 24, {}), date.file()).problem, Problem::noTracks);
    const auto result = mirror.start (take, date.file());
    EXPECT_EQ (result.problem, Problem::exists);
    EXPECT_EQ (result.file, date / take.tracks[1].file);
    // A refused start must leave the mirror as if it had not been started: finished, and with no
    // thread running.
    EXPECT_TRUE (mirror.finished());
    EXPECT_FALSE (mirror.isThreadRunning());
}

TEST (MirrorKeys, TheCopysTakeKeysAreWrittenOnlyWhenSetAndAbsentInOlderFiles)
{
    TempDir tourDir;
    const auto dateDir = tourDir / "2026-12-21";
    dateDir.createDirectory();
    Show show;
    show.dir = dateDir;
    show.date = "2026-12-21";
    Take plain;
    plain.id = 1;
    Take copied = plain;
    copied.id = 2;
    copied.mainFailedAt = 480000;
    copied.copyFailedAt = 0; // a copy that failed at its very start still says so
    copied.copyLost = 96000;
    copied.copyChecked = -1;
    copied.copyDiffers = { "Audio/Prise 2/INPUT 01.wav" };
    show.takes = { plain, copied };
    ASSERT_TRUE (show.save());

    // The raw text is parsed here because loading fills in defaults, which would hide a key
    // written without need.
    const auto text = dateDir.getChildFile ("date.json").loadFileAsString();
    const auto parsed = juce::JSON::parse (text);
    const auto* first = parsed["prises"][0].getDynamicObject();
    // The keys below are looked up through this pointer, which is null if the first take was not
    // written as an object.
    ASSERT_NE (first, nullptr);
    for (const char* key : { "principal_echec", "copie_echec", "copie_perdus", "copie_verifiee", "copie_differente" })
        EXPECT_FALSE (first->hasProperty (key)) << key << ": a take without a copy is written as before";
    EXPECT_EQ ((juce::int64) parsed["prises"][1]["copie_echec"], 0);

    juce::StringArray problems;
    // Loading starts from the tour's folder, one level above the date, so the show is found the
    // way the program finds it. Comparing whole takes covers every field at once.
    const auto tour = Tour::load (tourDir.file(), problems);
    ASSERT_EQ (tour->shows.size(), 1u);
    const auto* loaded = tour->shows[0].get();
    ASSERT_EQ (loaded->takes.size(), 2u);
    EXPECT_EQ (loaded->takes[0], plain); // absent keys read as no copy
    EXPECT_EQ (loaded->takes[1], copied);
}
