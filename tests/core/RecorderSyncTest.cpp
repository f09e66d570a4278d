#include "platform/FileSync.h"
#include "tests/core/RecorderFixture.h"

#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

using namespace orv;
using namespace orv::test;

#if defined(__linux__)
// Every fsync, fdatasync and syncfs of this program passes here while a test watches, and every
// sync_file_range that waits for the write-back: the calling thread, the path and the kind are
// noted, then the system call is made as libc would.
namespace
{
enum class SyncKind { file, fileSystem, waited };
struct SyncCall
{
    pthread_t thread;
    std::string path;
    SyncKind kind;
};

std::atomic<bool> watchingSyncs { false };
std::mutex syncCallsLock;
std::vector<SyncCall> syncCalls;

void noteSync (int descriptor, SyncKind kind)
{
    if (! watchingSyncs.load())
        return;
    char path[4096] {};
    const auto link = "/proc/self/fd/" + std::to_string (descriptor);
    const auto n = ::readlink (link.c_str(), path, sizeof (path) - 1);
    const std::lock_guard<std::mutex> guard (syncCallsLock);
    syncCalls.push_back ({ pthread_self(), n > 0 ? std::string (path, (size_t) n) : std::string(), kind });
}

// Put on the disk: synced on its own, or waited for after a sync of its whole file system.
bool syncedOnce (const std::string& path)
{
    const auto fileSystem = std::any_of (syncCalls.begin(), syncCalls.end(), [] (const SyncCall& c) { return c.kind == SyncKind::fileSystem; });
    return std::any_of (syncCalls.begin(), syncCalls.end(), [&] (const SyncCall& c) {
        return c.path == path && (c.kind == SyncKind::file || (c.kind == SyncKind::waited && fileSystem));
    });
}
} // namespace

extern "C" int fsync (int descriptor)
{
    noteSync (descriptor, SyncKind::file);
    return (int) ::syscall (SYS_fsync, descriptor);
}

extern "C" int fdatasync (int descriptor)
{
    noteSync (descriptor, SyncKind::file);
    return (int) ::syscall (SYS_fdatasync, descriptor);
}

extern "C" int syncfs (int descriptor)
{
    noteSync (descriptor, SyncKind::fileSystem);
    return (int) ::syscall (SYS_syncfs, descriptor);
}

extern "C" int sync_file_range (int descriptor, off64_t offset, off64_t count, unsigned int flags)
{
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        noteSync (descriptor, SyncKind::waited);
    return (int) ::syscall (SYS_sync_file_range, descriptor, offset, count, flags);
}
#endif

// 4 files at 48 kHz: a file is flushed every 48000 samples, each one once per 4 s cycle.
namespace
{
constexpr double rate = 48000;
constexpr int files = 4;
constexpr int flushEvery = 48000;
constexpr int ringSamples = 384000; // 8 s: two full cycles

// The thread id of the process's thread with that name, or -1.
int threadNamed (const char* name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return task.getFileName().getIntValue();
    return -1;
}

int openDescriptors()
{
    return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
}

struct CachedPages
{
    long long unsynced = -1, cached = -1; // dirty or under write-back; in the cache at all
};

// The kernel's cache of the file's bytes [from, to), in whole pages (the next one may be written
// again), or -1s where it cannot tell.
CachedPages cachedPages (const juce::File& file, std::int64_t from, std::int64_t to)
{
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    constexpr long cachestat = 451;
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    const auto page = (std::uint64_t) ::sysconf (_SC_PAGESIZE);
    const auto first = ((std::uint64_t) from + page - 1) / page * page, last = (std::uint64_t) to / page * page;
    struct
    {
        std::uint64_t offset, length;
    } range { first, last > first ? last - first : 0 };
    struct
    {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } stat {};
    const long result = ::syscall (cachestat, descriptor, &range, &stat, 0);
    ::close (descriptor);
    if (result != 0 || range.length == 0)
        return {};
    return { (long long) (stat.dirty + stat.writeback), (long long) stat.cached };
#else
    (void) file;
    (void) from;
    (void) to;
    return {};
#endif
}

// Pages among the file's first `bytes` that the kernel still has to write to the disk, or -1.
long long unsyncedPages (const juce::File& file, std::int64_t bytes)
{
    return cachedPages (file, 0, bytes).unsynced;
}

std::vector<int> syncCounts (const Recorder& recorder)
{
    std::vector<int> counts;
    for (const auto& done : recorder.syncsDone)
        counts.push_back (done.load());
    return counts;
}

Take fourFiles()
{
    return makeTake (1, rate, 24, { 0, 1, 2, 3 });
}
} // namespace

// The writer is let through one flush at a time: each flush brings exactly one sync of that file,
// done by the thread "ORV synchro", after which nothing the file held at its flush is left to write.
TEST (RecorderSync, EveryFlushedFileIsSyncedOncePerCycleOnItsOwnThread)
{
    TempDir date;
    const auto descriptorsBefore = openDescriptors();
    Recorder recorder;
    const auto take = fourFiles();
    recorder.writerAllowance = 0;
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    EXPECT_TRUE (waitUntil ([] { return threadNamed ("ORV synchro") > 0; }, 5000)); // it names itself once running
    ASSERT_EQ (recorder.syncDescriptors.size(), (size_t) files);
    for (const int descriptor : recorder.syncDescriptors)
        EXPECT_GE (descriptor, 0);

    Feed feed (recorder, take, files);
    for (int i = 0; i < ringSamples / 1000; ++i)
        ASSERT_TRUE (feed.push (1000));
    EXPECT_EQ (syncCounts (recorder), std::vector<int> (files, 0)); // nothing flushed yet

    for (int cycle = 1; cycle <= 2; ++cycle)
        for (int k = 0; k < files; ++k)
        {
            SCOPED_TRACE (testing::Message() << "cycle " << cycle << ", file " << k);
            recorder.writerAllowance += flushEvery;
            ASSERT_TRUE (waitUntil ([&] { return recorder.syncsDone[(size_t) k].load() == cycle; }));
            std::vector<int> expected;
            for (int j = 0; j < files; ++j)
                expected.push_back (j <= k ? cycle : cycle - 1);
            EXPECT_EQ (syncCounts (recorder), expected);

            const auto flushedBytes = (std::int64_t) flushEvery * ((cycle - 1) * files + k + 1) * 3;
            const auto file = date / take.tracks[(size_t) k].file;
            if (const auto pages = unsyncedPages (file, flushedBytes); pages >= 0)
            {
                EXPECT_EQ (pages, 0);
            }
            // and left the cache, but for its first 16 KB (the header's) and its last ones
            if (const auto pages = cachedPages (file, 16384, flushedBytes - 16384).cached; pages >= 0)
            {
                EXPECT_EQ (pages, 0);
            }
        }

    recorder.writerAllowance = -1;
    recorder.stop();
    EXPECT_FALSE (recorder.synchro.isThreadRunning());
    EXPECT_EQ (syncCounts (recorder), std::vector<int> (files, 2)); // the stop asks for none
    EXPECT_FALSE (recorder.writeError.load());
    EXPECT_TRUE (waitUntil ([] { return threadNamed ("ORV synchro") == -1; }, 5000));
    EXPECT_TRUE (recorder.syncDescriptors.empty());
    EXPECT_EQ (openDescriptors(), descriptorsBefore);
}

// A sync that takes 1.5 s: the writer drains the ring meanwhile, and the seven requests made
// during it fold into one pending sync per file.
TEST (RecorderSync, ASlowSyncNeverHoldsUpTheWriterAndLaterRequestsFold)
{
    TempDir date;
    Recorder recorder;
    const auto take = fourFiles();
    recorder.syncSleepMs = 1500;
    recorder.writerAllowance = 0;
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    Feed feed (recorder, take, files);
    for (int i = 0; i < ringSamples / 1000; ++i)
        ASSERT_TRUE (feed.push (1000));

    // Up to the first flush, then one sample more: once the writer has read that one, the
    // request for file 0 has been made.
    recorder.writerAllowance = flushEvery;
    ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getNumReady() == ringSamples - flushEvery; }));
    recorder.writerAllowance += 1;
    ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getNumReady() == ringSamples - flushEvery - 1; }));
    ASSERT_TRUE (waitUntil ([&] { return recorder.syncRequests[0].load() == 0; })); // taken: the sync sleeps

    recorder.writerAllowance = -1;
    ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getNumReady() == 0; }));
    const auto pending = recorder.syncRequests[0].load();
    EXPECT_EQ (recorder.syncsDone[0].load(), 0) << "the writer drained only once the slow sync was over";
    EXPECT_EQ (pending, 0b1111u);

    recorder.syncSleepMs = 0;
    ASSERT_TRUE (waitUntil ([&] { return syncCounts (recorder) == std::vector<int> { 2, 1, 1, 1 }; }));
    recorder.stop();
    EXPECT_EQ (syncCounts (recorder), (std::vector<int> { 2, 1, 1, 1 }));
    EXPECT_FALSE (recorder.writeError.load());
    EXPECT_EQ (recorder.total.load(), ringSamples);
    EXPECT_EQ (recorder.lost.load(), 0);
}

// A file that cannot be synced sets writeError; the take goes on and the other files are synced.
TEST (RecorderSync, AFailedSyncSetsWriteErrorAndTheTakeGoesOn)
{
    EXPECT_EQ (openForSync ("/nonexistent/01.wav"), -1);
    EXPECT_FALSE (syncFile (-1));

    TempDir date;
    Recorder recorder;
    const auto take = makeTake (1, 8000, 24, { 0, 1 }); // a flush every 16000 samples
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    const int fileDescriptor = recorder.syncDescriptors[1];
    recorder.syncDescriptors[1] = pipeEnds[0]; // a pipe cannot be synced; the recorder closes it

    // the writer takes what it finds, so a flush comes once 16000 to 24191 samples have gone by
    Feed feed (recorder, take, 2);
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE (feed.push (800));
    ASSERT_TRUE (waitUntil ([&] { return recorder.writeError.load() && recorder.syncsDone[0].load() >= 1; }));
    EXPECT_EQ (recorder.syncsDone[1].load(), 0);
    EXPECT_TRUE (recorder.recording.load());
    const auto syncedBefore = recorder.syncsDone[0].load();
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE (feed.push (800));
    ASSERT_TRUE (waitUntil ([&] { return recorder.syncsDone[0].load() > syncedBefore; }));
    recorder.stop();

    EXPECT_EQ (recorder.syncsDone[1].load(), 0);
    EXPECT_TRUE (recorder.writeError.load());
    EXPECT_EQ (recorder.total.load(), 96000);
    ::close (fileDescriptor);
    ::close (pipeEnds[1]);
    const auto result = checkWav (date / take.tracks[1].file, 8000, 24, feed.expected[1]);
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

#if defined(__linux__)
// The peaks file reaches the disk once per flush cycle like the track files, from the sync
// thread: the writer thread makes no sync of any kind.
TEST (RecorderSync, ThePeaksFileIsSyncedOnTheSyncThreadOnly)
{
    TempDir date;
    Recorder recorder;
    const auto take = fourFiles();
    recorder.writerAllowance = 0;
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    ASSERT_NE (recorder.peaksSyncDescriptor, -1);
    const auto writer = (pthread_t) recorder.getThreadId();
    ASSERT_TRUE (waitUntil ([&] { return recorder.synchro.getThreadId() != nullptr; }));
    const auto synchro = (pthread_t) recorder.synchro.getThreadId();
    {
        const std::lock_guard<std::mutex> guard (syncCallsLock);
        syncCalls.clear();
    }
    watchingSyncs = true;

    Feed feed (recorder, take, files);
    for (int i = 0; i < ringSamples / 1000; ++i)
        ASSERT_TRUE (feed.push (1000));
    recorder.writerAllowance = -1;
    // at least two cycles, fed as fast as the writer takes them
    for (int i = 0; i < 4000 && recorder.peaksSyncsDone.load() < 2; ++i)
        if (! waitUntil ([&] { return recorder.fifo.getFreeSpace() >= 48000; }) || ! feed.push (48000))
            break;
    EXPECT_TRUE (waitUntil ([&] { return recorder.peaksSyncsDone.load() >= 2; }));
    recorder.stop();
    watchingSyncs = false;

    const auto peaksPath = (date / take.tracks[0].file).getSiblingFile ("ondes.bin").getFullPathName().toStdString();
    int peaksOnSynchro = 0;
    const std::lock_guard<std::mutex> guard (syncCallsLock);
    for (const auto& call : syncCalls)
    {
        EXPECT_FALSE (pthread_equal (call.thread, writer)) << "the writer synced " << call.path;
        if (pthread_equal (call.thread, synchro) && call.path == peaksPath && call.kind != SyncKind::fileSystem)
            ++peaksOnSynchro;
    }
    EXPECT_GE (peaksOnSynchro, 2);
    EXPECT_FALSE (recorder.writeError.load());
}
#endif

#if defined(__linux__)
// A stop returns once every file, closed with its final header, is on the disk: the take's last
// seconds survive a power cut that follows the stop.
TEST (RecorderSync, StopPutsEveryClosedFileOnTheDisk)
{
    TempDir date;
    Recorder recorder;
    const auto take = fourFiles();
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    Feed feed (recorder, take, files);
    for (int i = 0; i < 30; ++i) // less than a flush: nothing synced before the stop
        ASSERT_TRUE (feed.push (1000));
    ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getNumReady() == 0; }));
    {
        const std::lock_guard<std::mutex> guard (syncCallsLock);
        syncCalls.clear();
    }
    watchingSyncs = true;
    recorder.stop();
    watchingSyncs = false;

    std::vector<juce::File> wanted;
    for (const auto& track : take.tracks)
        wanted.push_back (date / track.file);
    wanted.push_back (wanted[0].getSiblingFile ("ondes.bin"));
    const std::lock_guard<std::mutex> guard (syncCallsLock);
    for (const auto& file : wanted)
    {
        const auto path = file.getFullPathName().toStdString();
        EXPECT_TRUE (syncedOnce (path)) << path << " was not synced";
        if (const auto pages = unsyncedPages (file, file.getSize()); pages >= 0)
        {
            EXPECT_EQ (pages, 0) << path;
        }
    }
    EXPECT_FALSE (recorder.writeError.load());
    const auto result = checkWav (wanted[0], rate, 24, feed.expected[0]);
    EXPECT_EQ (result.exitCode, 0) << result.output;
}
#endif
