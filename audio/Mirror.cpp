// Threads: the message thread starts and finishes a take and reads the atomics; the recorder's
// writer only offers blocks (queue and ledger writes, never a wait); the copy's own writer
// thread alone touches the files, their writers and descriptors between start() and `done`.
#include "audio/Mirror.h"

#include "audio/MirrorRules.h"
#include "platform/FileSync.h"

#include <algorithm>

#include <sys/stat.h>

namespace orv
{
namespace
{
constexpr int maxPass = 8192;
constexpr int cacheBlock = WavWriter::cacheBlock;
constexpr double heldSeconds = WavWriter::heldSeconds;
constexpr int wavBuffer = 65536;
} // namespace

Mirror::Mirror() : juce::Thread ("ORV copie") {}

Mirror::~Mirror()
{
    // The thread uses this object's members, so it has to end before they are destroyed.
    stop();
}

//==============================================================================
// Message thread.

void Mirror::closeFiles()
{
    // Runs only while the copy's thread is not running. After a completed run both lists are
    // already empty, as run() closes the files itself.
    writers.clear(); // each writes its final header and closes its file
    for (const int descriptor : syncDescriptors)
        closeForSync (descriptor);
    syncDescriptors.clear();
}

Mirror::StartResult Mirror::start (const Take& take, const juce::File& dateDir, double queueSeconds)
{
    using Problem = StartResult::Problem;
    stop();
    closeFiles();
    folder = juce::File();

    if (take.tracks.empty())
        return { Problem::noTracks, {} };

    const auto refuse = [this] (Problem problem, const juce::File& file) {
        closeFiles();
        return StartResult { problem, file };
    };

    const int bits = take.bits == 16 ? 16 : 24;
    sampleRate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
    for (const auto& track : take.tracks)
    {
        const auto file = fileInside (dateDir, track.file);
        if (file == juce::File())
            return refuse (Problem::open, dateDir.getChildFile (track.file));
        const auto parent = file.getParentDirectory();
        if (! parent.createDirectory())
            return refuse (Problem::folder, parent);
        if (file.exists())
            return refuse (Problem::exists, file);
        // As the main's: unbuffered, the writer holding the bytes and giving whole blocks.
        auto stream = std::make_unique<juce::FileOutputStream> (file, 0);
        if (stream->failedToOpen() || stream->getStatus().failed())
            return refuse (Problem::open, file);
        auto writer = WavWriter::create (stream.get(), sampleRate, bits, wavBuffer);
        if (writer == nullptr)
            return refuse (Problem::format, file);
        stream.release(); // owned by the writer
        writers.push_back (std::move (writer));
        syncDescriptors.push_back (openForSync (file.getFullPathName().toRawUTF8()));
        takeFolder = parent;
    }

    const auto files = (int) writers.size();
    flushed.clear();
    flushed.reserve ((size_t) files);
    flushedIndex.assign ((size_t) files, -1);
    lastSyncMs = juce::Time::getMillisecondCounterHiRes();
    flushedLengths.clear();
    flushedLengths.reserve ((size_t) files);
    verdicts = std::make_unique<bool[]> ((size_t) files);
    capacity = std::max (maxPass * 2, (int) (sampleRate * std::max (0.2, queueSeconds)));
    queueBuffer.setSize (files, capacity + 1, false, false, true);
    queueBuffer.clear(); // every page touched now, not on the recorder's writer
    queueChannels.assign (queueBuffer.getArrayOfWritePointers(), queueBuffer.getArrayOfWritePointers() + files);
    queueMemory = (std::size_t) files * (std::size_t) (capacity + 1) * sizeof (float);
    if (silence.getNumSamples() != maxPass)
        silence.setSize (1, maxPass);
    silence.clear();
    queue.setTotalSize (capacity + 1);
    queue.reset();
    lossFifo.reset();

    bytesPerFrame = bits / 8;
    bytesPerSecond = (std::int64_t) (sampleRate * bytesPerFrame * files);
    health = (int) mirror::Health::healthy;
    failedAt = -1;
    mainFailedAt = -1;
    dropped = 0;
    framesOnDisk = 0;
    queued = offeredFrames = pendingLoss = trailingLoss = 0;
    dropping = false;
    taken = sinceFlush = 0;
    flushIndex = 0;
    dropList.clear();
    folder = dateDir;

    done = false;
    active = true;
    startThread (juce::Thread::Priority::high);
    return {};
}

void Mirror::finish()
{
    trailingLoss = pendingLoss; // the recorder's writer has ended: its last drop is written as silence
    pendingLoss = 0;
    // The release pairs with the acquire in run(): a thread that sees active false also sees the
    // trailingLoss stored before it.
    active.store (false, std::memory_order_release);
    notify();
}

void Mirror::stop()
{
    finish();
    // Waits without limit, as run() still writes what is queued before it ends.
    stopThread (-1);
    closeFiles();
    done.store (true, std::memory_order_release);
}

std::vector<Mirror::Loss> Mirror::drops() const
{
    // The writer thread appends to dropList while it runs, so the list is only handed out
    // afterwards.
    return finished() ? dropList : std::vector<Loss> {};
}

//==============================================================================
// Recorder's writer thread.

void Mirror::offer (const float* const* ring, int start, int frames, bool mainFailed) noexcept
{
    if (frames <= 0)
        return;
    if (mainFailed && mainFailedAt.load (std::memory_order_relaxed) < 0)
        mainFailedAt = offeredFrames;
    // Counted even when the copy has failed or drops the block, so mainFailedAt is a position in
    // everything offered.
    offeredFrames += frames;
    if (failed())
        return;

    const auto decision = mirror::decideOffer (queue.getFreeSpace(), frames, capacity, dropping, lossFifo.getFreeSpace() > 0);
    if (decision == mirror::Offer::drop)
    {
        dropping = true;
        pendingLoss += frames;
        dropped += frames;
        return;
    }
    if (pendingLoss > 0)
    {
        int s1, n1, s2, n2;
        lossFifo.prepareToWrite (1, s1, n1, s2, n2);
        // The loss is published before the frames that follow it, or the writer could write those
        // first. With 10000 frames queued and two blocks of 512 dropped, the entry is {10000,
        // 1024}.
        losses[(size_t) s1] = { queued, pendingLoss };
        lossFifo.finishedWrite (1);
        pendingLoss = 0;
    }
    dropping = false;

    int start1, size1, start2, size2;
    queue.prepareToWrite (frames, start1, size1, start2, size2);
    for (size_t j = 0; j < queueChannels.size(); ++j)
    {
        float* out = queueChannels[(size_t) j];
        if (ring == nullptr)
        {
            juce::FloatVectorOperations::clear (out + start1, size1);
            juce::FloatVectorOperations::clear (out + start2, size2);
            continue;
        }
        juce::FloatVectorOperations::copy (out + start1, ring[j] + start, size1);
        juce::FloatVectorOperations::copy (out + start2, ring[j] + start + size1, size2);
    }
    queue.finishedWrite (size1 + size2);
    queued += frames;
    notify();
}

void Mirror::offerSilence (std::int64_t frames, bool mainFailed) noexcept
{
    // 20000 frames go as 8192, 8192 and 3616, each accepted or dropped on its own.
    while (frames > 0)
    {
        const int piece = (int) std::min<std::int64_t> (frames, maxPass);
        offer (nullptr, 0, piece, mainFailed);
        frames -= piece;
    }
}

//==============================================================================
// Copy's writer thread.

void Mirror::fail()
{
    mirror::Check check;
    check.writeFailed = true;
    check.folderPresent = takeFolder.isDirectory();
    check.freeBytes = takeFolder.getBytesFreeOnVolume();
    check.bytesPerSecond = bytesPerSecond;
    // What each file really holds: its writer counts the bytes its stream took, some of which
    // were still in the stream's buffer when the disk refused them.
    std::int64_t good = framesOnDisk.load();
    // The copy is good only up to its shortest file. At 24 bits, 3000 bytes past the header make
    // 1000 frames; a file shorter than its header counts as 0.
    for (size_t j = 0; j < writers.size(); ++j)
    {
        good = std::min (good, (std::int64_t) writers[j]->samplesWritten());
        struct stat st {};
        if (syncDescriptors[j] >= 0 && fstat (syncDescriptors[j], &st) == 0)
            good = std::min (good, std::max<std::int64_t> (0, ((std::int64_t) st.st_size - WavWriter::headerSize) / bytesPerFrame));
    }
    failedAt = good;
    health = (int) mirror::judge (check);
}

bool Mirror::writeFrames (int start, int count)
{
    bool ok = true;
    for (size_t j = 0; j < writers.size(); ++j)
    {
        ok = writers[j]->writeFloats (queueChannels[j] + start, count) && ok;
        ok = writers[j]->handOverBlocks (cacheBlock, heldSeconds) && ok;
    }
    return ok;
}

bool Mirror::writeSilence (std::int64_t count)
{
    // Recorded as a position in the files, which includes earlier silence: after 1024 frames of
    // it, a loss at 20000 taken frames is listed at 21024. Silence never passes through the queue,
    // so taken does not move.
    dropList.push_back ({ framesOnDisk.load(), count });
    while (count > 0)
    {
        const int piece = (int) std::min<std::int64_t> (count, maxPass);
        for (auto& writer : writers)
            if (! writer->writeFloats (silence.getReadPointer (0), piece))
                return false;
        framesOnDisk += piece;
        count -= piece;
    }
    return true;
}

// The header of one file and its data on the disk, in turn: every file every 4 s of audio.
void Mirror::flushOne()
{
    if (writers.empty())
        return;
    const auto file = (size_t) flushIndex;
    flushIndex = (flushIndex + 1) % (int) writers.size();
    if (! writers[file]->flush())
        fail();
    else
    {
        // once per round, however many times a copy catching up flushed it: its latest length
        auto& slot = flushedIndex[file];
        if (slot < 0)
        {
            slot = (int) flushed.size();
            flushed.push_back (syncDescriptors[file]);
            flushedLengths.push_back (0);
        }
        flushedLengths[(size_t) slot] = fileLength (syncDescriptors[file]);
    }
    // The flushes go to the disk together, at most once a second as the main's do: one sync of
    // the file system where a sync per file would cost a journal commit and a flush of the disk's
    // cache each. A copy catching up does not sync more often than one in real time.
    if (const auto now = juce::Time::getMillisecondCounterHiRes(); now >= lastSyncMs + 1000.0)
    {
        lastSyncMs = now;
        syncFlushed();
    }
    if (flushIndex == 0 && ! takeFolder.isDirectory())
        fail(); // judged gone
}

void Mirror::syncFlushed()
{
    if (flushed.empty())
        return;
    const bool ok = syncTogether (flushed.data(), (int) flushed.size(), verdicts.get());
    for (size_t i = 0; i < flushed.size(); ++i)
        if (verdicts[i] && flushedLengths[i] > 0) // on the disk: out of the cache, but for the header's block and the last one
            dropCached (flushed[i], cacheBlock, flushedLengths[i] - flushedLengths[i] % cacheBlock);
    flushed.clear();
    flushedLengths.clear();
    std::fill (flushedIndex.begin(), flushedIndex.end(), -1);
    if (! ok)
        fail();
}

void Mirror::run()
{
    const auto files = (std::int64_t) std::max<size_t> (1, writers.size());
    const auto flushEvery = (std::int64_t) (sampleRate * 4) / files;

    for (;;)
    {
        const bool stillRecording = active.load (std::memory_order_acquire);
        if (failed())
        {
            // A failed copy stops writing: its files stay as they were when it failed.
            if (! stillRecording)
                break;
            wait (50);
            continue;
        }

        if (const auto after = stallAfter.load(); after >= 0 && framesOnDisk.load() >= after)
        {
            stallAfter = -1;
            sleep (stallMs.load());
        }

        auto available = (std::int64_t) queue.getNumReady();
        if (lossFifo.getNumReady() > 0)
        {
            int s1, n1, s2, n2;
            lossFifo.prepareToRead (1, s1, n1, s2, n2);
            const auto entry = losses[(size_t) s1];
            if (entry.position == taken)
            {
                lossFifo.finishedRead (1);
                if (! writeSilence (entry.count))
                    fail();
                continue;
            }
            available = std::min (available, entry.position - taken);
        }

        if (available <= 0)
        {
            if (! stillRecording)
                break;
            wait (100); // each offer and the finish wake it sooner
            continue;
        }

        const int n = (int) std::min<std::int64_t> (available, maxPass);
        int start1, size1, start2, size2;
        queue.prepareToRead (n, start1, size1, start2, size2);
        bool ok = writeFrames (start1, size1);
        if (size2 > 0)
            ok = writeFrames (start2, size2) && ok;
        queue.finishedRead (size1 + size2);
        taken += n;
        if (! ok)
        {
            fail();
            continue;
        }
        framesOnDisk += n;
        sinceFlush += n;
        while (sinceFlush >= flushEvery && ! failed())
        {
            sinceFlush -= flushEvery;
            flushOne();
        }
    }

    if (! failed() && trailingLoss > 0 && ! writeSilence (trailingLoss))
        fail();
    trailingLoss = 0;

    // Closed here, so that the message thread never waits on a slow copy: the final headers,
    // then every file on the disk.
    const bool wasFailed = failed();
    for (auto& writer : writers)
        if (! writer->flush() && ! wasFailed)
            fail();
    flushed.clear();
    flushedLengths.clear();
    if (! wasFailed && ! syncTogether (syncDescriptors.data(), (int) syncDescriptors.size()))
        fail();
    writers.clear();
    for (const int descriptor : syncDescriptors)
        closeForSync (descriptor);
    syncDescriptors.clear();
    done.store (true, std::memory_order_release);
}
} // namespace orv
