#include "audio/Recorder.h"

#include "audio/Mirror.h"
#include "model/Naming.h"
#include "platform/FileSync.h"

#include <algorithm>
#include <bit>

#if JUCE_LINUX
    #include <pthread.h>
#endif

namespace orv
{
namespace
{
constexpr int maxPass = 8192;      // samples per file read from the ring in one pass
// The writer waits for about this much audio before a pass: each wake-up of the writer and its
// partner costs more than the pass's own work at 128 tracks.
constexpr double passSeconds = 0.075;
// A hand-over gives each file the bytes up to a 16 KB boundary and keeps the rest, at most an
// eighth of a second: the system's cache then fills whole large pages, and writing costs it
// about a third less than writes that end anywhere. A crash so costs at most the ring's wait,
// the pass under way and the bytes kept: about 0.2 s, 0.1 s on average.
constexpr int cacheBlock = WavWriter::cacheBlock;
constexpr double heldSeconds = WavWriter::heldSeconds;
constexpr int wavBuffer = 65536;
constexpr int peaksBuffer = 16384;
constexpr int filesToShare = 16; // fewer files are written by the writer thread alone
// The partner writes its share only while the writer is behind by this much audio (catching up
// after a stall, or draining at a stop): in real time the writer keeps up alone, and two threads
// writing side by side cost a quarter more than one, in hand-overs and in the file system's locks.
constexpr double behindSeconds = 0.5;
constexpr int handOversPerSecond = 10;

// Gives the stream's buffered bytes to the system, which keeps them when the program is killed;
// its flush() would also fsync.
void handOver (juce::FileOutputStream& stream)
{
    const auto end = stream.getPosition();
    stream.setPosition (0);
    stream.setPosition (end);
}
} // namespace

//==============================================================================
// Audio thread. No allocation, no lock that can wait, no system call.

bool Recorder::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock (lock);
    if (! tryLock.isLocked() || ! recording.load() || numSamples <= 0)
        return false;

    if (! prefixSettled.load (std::memory_order_relaxed))
    {
        // The kept frames end where this block begins.
        const auto kept = prefixFrom != nullptr ? prefixFrom->handOver (prefixWanted) : 0;
        prefixFrames = kept;
        total += kept;
        prefixSettled = true;
    }
    total += numSamples;

    const auto dropBlock = [&] {
        if (pendingLost == 0)
            losingSince = total.load (std::memory_order_relaxed) - numSamples;
        pendingLost += numSamples;
        lost += numSamples;
        return true;
    };

    if (fifo.getFreeSpace() < numSamples)
        return dropBlock();

    if (pendingLost > 0)
    {
        if (lossFifo.getFreeSpace() < 1)
            return dropBlock();
        const auto entry = lossFifo.write (1);
        losses[(size_t) entry.startIndex1] = { queued, pendingLost };
        // The same gap, placed in the take, for the message thread (a full report queue leaves
        // it to stop() to tell what was not reported).
        if (reportFifo.getFreeSpace() > 0)
        {
            const auto report = reportFifo.write (1);
            reports[(size_t) report.startIndex1] = { total.load (std::memory_order_relaxed) - numSamples - pendingLost, pendingLost };
        }
        pendingLost = 0;
        losingSince = -1;
    }

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    for (size_t j = 0; j < fileTracks.size(); ++j)
    {
        const int track = fileTracks[j];
        const float* source = track >= 0 && track < numChannels ? channels[track] : nullptr;
        float* ring = fifoChannels[j];
        if (source != nullptr)
        {
            juce::FloatVectorOperations::copy (ring + start1, source, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (ring + start2, source + size1, size2);
        }
        else
        {
            juce::FloatVectorOperations::clear (ring + start1, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::clear (ring + start2, size2);
        }
    }
    queued += numSamples;
    fifo.finishedWrite (size1 + size2);
    return true;
}

//==============================================================================
// Message thread.

juce::String trackBaseName (int slot, const juce::String& name)
{
    if (name == defaultName (slot))
        return name;
    const auto safe = safeName (name);
    return juce::String (slot + 1).paddedLeft ('0', 2) + (safe.isEmpty() ? "" : " " + safe);
}

juce::String trackFilePath (int takeId, int slot, const juce::String& name)
{
    return "Audio/Prise " + juce::String (takeId) + "/" + trackBaseName (slot, name) + ".wav";
}

Recorder::Recorder() : juce::Thread ("ORV enregistrement") {}

Recorder::Synchro::Synchro (Recorder& owner) : juce::Thread ("ORV synchro"), recorder (owner) {}

Recorder::Partner::Partner (Recorder& owner) : juce::Thread ("ORV partenaire"), recorder (owner) {}

Recorder::~Recorder()
{
    stop();
}

void Recorder::closeFiles()
{
    while (! writers.empty()) // last first: each writes its final header and closes its file
        writers.pop_back();
    streams.clear();
    peaksStream.reset();
    for (const int descriptor : syncDescriptors)
        closeForSync (descriptor);
    syncDescriptors.clear();
    closeForSync (peaksSyncDescriptor);
    peaksSyncDescriptor = -1;
}

void Recorder::prepare (int tracks, double rate)
{
    if (recording.load() || tracks <= 0)
        return;
    capacity = std::max (16384, (int) ((rate > 0 ? rate : 48000.0) * 8));
    // The fifo's positions run from 0 to capacity: one slot more than it ever holds. A ring that
    // is already big enough is kept: its pages are in memory, and clearing 200 MB again would
    // cost a take start tens of milliseconds for nothing (every sample is written before it is read).
    if (fifoBuffer.getNumChannels() >= tracks && fifoBuffer.getNumSamples() == capacity + 1)
        return;
    fifoBuffer.setSize (tracks, capacity + 1, false, false, false);
    fifoBuffer.clear(); // touches every page now, so the audio thread never takes a page fault on it
}

Recorder::StartResult Recorder::start (const Take& take, const juce::File& dateFolder, PreRoll* kept, std::int64_t wanted)
{
    using Problem = StartResult::Problem;

    stop();
    closeFiles();
    fileTracks.clear();

    if (take.tracks.empty())
        return { Problem::noTracks, {} };

    const int bits = take.bits == 16 ? 16 : 24;

    const auto refuse = [this] (Problem problem, const juce::File& file) {
        closeFiles();
        fileTracks.clear();
        return StartResult { problem, file };
    };

    for (const auto& track : take.tracks)
    {
        const auto file = fileInside (dateFolder, track.file);
        if (file == juce::File())
            return refuse (Problem::open, dateFolder.getChildFile (track.file));

        const auto folder = file.getParentDirectory();
        if (! folder.createDirectory())
            return refuse (Problem::folder, folder);
        if (file.exists())
            return refuse (Problem::exists, file);

        // Unbuffered: the writer holds the packed bytes itself and gives them in one write per
        // hand-over, with no copy into the stream's buffer and no seeks to empty it.
        auto stream = std::make_unique<juce::FileOutputStream> (file, 0);
        if (stream->failedToOpen() || stream->getStatus().failed())
            return refuse (Problem::open, file);

        auto writer = WavWriter::create (stream.get(), take.sampleRate, bits, wavBuffer);
        if (writer == nullptr)
            return refuse (Problem::format, file);

        streams.push_back (stream.release()); // now owned by the writer
        writers.push_back (std::move (writer));
        fileTracks.push_back (track.input);
        // Opened before any sample is written, so it also hears of every later write-back failure.
        // Without it the take still records; its first sync reports the failure.
        syncDescriptors.push_back (openForSync (file.getFullPathName().toRawUTF8()));
    }

    const auto files = (int) writers.size();
    syncRequests = std::vector<std::atomic<std::uint64_t>> (((size_t) files + 63) / 64);
    syncsDone = std::vector<std::atomic<int>> ((size_t) files);

    peaks = std::make_shared<TrackPeaks>();
    peaks->reset (files);
    {
        // an hour of columns up front, so the painter rarely waits for a reallocation
        const juce::ScopedLock sl (peaks->lock);
        const auto hour = (size_t) peakColumnsPerSecond * 3600;
        for (int t = 0; t < files; ++t)
        {
            peaks->level0[(size_t) t].reserve (hour);
            peaks->level1[(size_t) t].reserve (hour / 16 + 1);
            peaks->level2[(size_t) t].reserve (hour / 256 + 1);
        }
    }
    const auto peaksPath = peaksFile (dateFolder, take);
    if (peaksPath != juce::File())
    {
        auto stream = std::make_unique<juce::FileOutputStream> (peaksPath, peaksBuffer);
        if (stream->openedOk())
        {
            // a stale file must not keep its old columns after the new header
            stream->setPosition (0);
            stream->truncate();
            stream->write ("OVP1", 4);
            stream->writeShort ((short) files);
            stream->writeShort ((short) peakColumnsPerSecond);
            peaksStream = std::move (stream);
            peaksSyncDescriptor = openForSync (peaksPath.getFullPathName().toRawUTF8());
        }
    }
    peakMax.assign ((size_t) files, 0.0f);
    peakColumn.assign ((size_t) files, 0);
    // a pass of at most maxPass frames completes at most maxPass / samplesPerPeak + 1 windows
    completedColumns.assign ((size_t) (maxPass / orv::samplesPerPeak (take.sampleRate > 0 ? take.sampleRate : 48000.0) + 2) * (size_t) files, 0);

    sampleRate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
    prepare (files, sampleRate);
    fifoChannels.assign (fifoBuffer.getArrayOfWritePointers(), fifoBuffer.getArrayOfWritePointers() + files);
    readFrom = fifoChannels.data();

    // A take begins with kept frames only when every one of its tracks was kept.
    prefixFrom = kept != nullptr && wanted > 0 ? kept : nullptr;
    for (const int track : fileTracks)
        if (prefixFrom != nullptr && prefixFrom->row (track) == nullptr)
            prefixFrom = nullptr;
    prefixWanted = wanted;
    prefixFrames = 0;
    prefixSettled = false;

    if (silence.getNumChannels() != 1 || silence.getNumSamples() != maxPass)
        silence.setSize (1, maxPass);
    silence.clear();

    fifo.setTotalSize (capacity + 1);
    fifo.reset();
    lossFifo.reset();
    reportFifo.reset();
    reported = 0;
    losingSince = -1;
    peakFill = 0;
    flushIndex = 0;
    queued = 0;
    written = 0;
    pendingLost = 0;
    sinceFlush = 0;
    samplesPerPeak = orv::samplesPerPeak (sampleRate);
    total = 0;
    lost = 0;
    onDisk = 0;
    writeError = false;
    peaksSyncRequested = false;
    peaksSyncsDone = 0;

    split = files >= filesToShare ? files / 2 : files;
    behindFrames = (int) (sampleRate * behindSeconds);

    recording = true;
    synchro.startThread();
    if (split < files)
        partner.startThread (juce::Thread::Priority::high);
    startThread (juce::Thread::Priority::high);
    return {};
}

void Recorder::stop()
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        recording = false;
    }

    if (isThreadRunning())
    {
        notify();
        while (isThreadRunning())
            juce::Thread::sleep (2);
    }
    partner.end();
    if (prefixFrom != nullptr && prefixSettled.load())
        prefixFrom->release(); // the writer is done with the kept frames
    prefixFrom = nullptr;
    // A sync under way finishes; those still asked for are dropped, as closing rewrites every header.
    synchro.stopThread (-1);

    for (auto& writer : writers)
        if (! writer->handOver()) // the bytes still held, before the length is taken
            writeError = true;
    publishOnDisk();
    // Closed first, so that the last samples and the final header are what reaches the disk.
    const bool wrote = ! writers.empty();
    while (! writers.empty())
        writers.pop_back();
    streams.clear();
    peaksStream.reset();
    if (wrote)
    {
        if (const int ms = syncSleepMs.load(); ms > 0)
            juce::Thread::sleep (ms);
        // the peaks file with them, last: a cache, its failure is no write error
        std::vector<int> all (syncDescriptors);
        all.push_back (peaksSyncDescriptor);
        const auto verdicts = std::make_unique<bool[]> (all.size());
        syncTogether (all.data(), (int) all.size(), verdicts.get());
        if (! std::all_of (verdicts.get(), verdicts.get() + syncDescriptors.size(), [] (bool v) { return v; }))
            writeError = true;
    }
    closeFiles();
}

bool Recorder::nextLoss (Loss& gap)
{
    if (reportFifo.getNumReady() > 0)
    {
        int s1, n1, s2, n2;
        reportFifo.prepareToRead (1, s1, n1, s2, n2);
        gap = reports[(size_t) s1];
        reportFifo.finishedRead (1);
        reported += gap.count;
        return true;
    }
    // Once stopped, what was never reported: the silence written at the end of the take.
    const auto rest = lost.load() - reported;
    if (recording.load() || rest <= 0)
        return false;
    gap = { total.load() - rest, rest };
    reported += rest;
    return true;
}

//==============================================================================
// Writer thread.

void Recorder::writeSilence (std::int64_t count)
{
    const float* zeros = silence.getReadPointer (0);
    while (count > 0)
    {
        const int piece = (int) std::min<std::int64_t> (count, silence.getNumSamples());
        for (auto& writer : writers)
            if (! writer->writeFloats (zeros, piece))
                writeError = true;
        if (mirror != nullptr)
            mirror->offerSilence (piece, writeError.load());
        publishOnDisk(); // before the peaks: the timeline never draws ahead of the files
        addPeaks (-1, piece);
        count -= piece;
    }
}

// Never waits for the sync thread, nor wakes it: a bit to set, which it finds at its next round.
void Recorder::requestSync (int file) noexcept
{
    syncRequests[(size_t) file / 64].fetch_or (std::uint64_t { 1 } << (file % 64));
}

// The kept frames go first, once the take's first block has told how many there are.
void Recorder::writePrefix()
{
    while (! prefixSettled.load() && recording.load())
        wait (1);
    const auto count = prefixSettled.load() && prefixFrom != nullptr ? prefixFrames.load() : 0;
    const int length = prefixFrom != nullptr ? prefixFrom->frames() : 0;
    if (count <= 0 || length <= 0)
        return;
    prefixRows.resize (fileTracks.size());
    for (size_t j = 0; j < fileTracks.size(); ++j)
        prefixRows[j] = prefixFrom->row (fileTracks[j]);
    readFrom = prefixRows.data();
    int at = prefixFrom->firstOf (count);
    for (std::int64_t left = count; left > 0;)
    {
        const int n = (int) std::min<std::int64_t> ({ left, maxPass, length - at });
        writeFrames (at, n);
        if (mirror != nullptr)
        {
            // The copy gets its time while the live audio waits in the ring, never longer:
            // past half the ring, the copy drops instead of the main.
            while (mirror->backlog() > mirror->queueFrames() / 2 && fifo.getNumReady() < fifo.getTotalSize() / 2
                   && recording.load())
                wait (1);
            mirror->offer (prefixRows.data(), at, n, writeError.load());
        }
        at = (at + n) % length;
        left -= n;
    }
    readFrom = fifoChannels.data();
}

// One pass over `count` frames of the rows read from, from `start`: files written, peaks kept
// (addPeaks, one track at a time, in the pass that writes its file).
void Recorder::writeFrames (int start, int count)
{
    const auto files = (int) writers.size();
    const int mine = split < files && fifo.getNumReady() > behindFrames ? split : files;
    if (mine < files)
        partner.begin (start, count);
    for (int j = 0; j < mine; ++j)
        scanPeaks ((size_t) j, start, count, writers[(size_t) j].get());
    if (mine < files)
        partner.join();
    publishOnDisk(); // before the peaks: the timeline never draws ahead of the files
    emitPeaks (count);
    sinceFlush += count;
}

void Recorder::run()
{
#if JUCE_LINUX
    // The system keeps 15 characters of a thread's name and refuses a longer one outright:
    // named so, the writer's CPU can be told from the message thread's in /proc.
    pthread_setname_np (pthread_self(), "ORV enregistrem");
#endif
    const auto files = (int) writers.size();
    const auto flushEvery = (std::int64_t) (sampleRate * 4 / std::max (1, files));
    writePrefix();
    const auto handOverEvery = (std::int64_t) sampleRate / handOversPerSecond;
    std::int64_t sinceHandOver = 0;
    const int passFrames = std::clamp ((int) (sampleRate * passSeconds), 1, maxPass);

    for (;;)
    {
        const bool stillRecording = recording.load();

        if (lossFifo.getNumReady() > 0)
        {
            int s1, n1, s2, n2;
            lossFifo.prepareToRead (1, s1, n1, s2, n2);
            const auto entry = losses[(size_t) s1];
            if (entry.position == written)
            {
                lossFifo.finishedRead (1);
                writeSilence (entry.count);
                continue;
            }
        }

        std::int64_t available = fifo.getNumReady();
        if (lossFifo.getNumReady() > 0)
        {
            int s1, n1, s2, n2;
            lossFifo.prepareToRead (1, s1, n1, s2, n2);
            available = std::min (available, losses[(size_t) s1].position - written);
        }

        if (available <= 0 && ! stillRecording)
            break;

        const auto allowance = writerAllowance.load();
        if (stillRecording && allowance >= 0 && available > allowance)
        {
            available = allowance;
            if (available <= 0)
            {
                wait (2);
                continue;
            }
        }

        if (available > 0)
        {
            const int n = (int) std::min<std::int64_t> (available, maxPass);
            // Every pass hands its files over (whole blocks, see cacheBlock): a crash then costs
            // what the ring and the writers hold, rather than all that 64 KB buffers would. The
            // repair reads the files' lengths from their data, so the headers need not follow.
            handingOver = true;
            sinceHandOver += n;
            const bool peaksDue = sinceHandOver >= handOverEvery;
            if (peaksDue)
                sinceHandOver = 0;
            int start1, size1, start2, size2;
            fifo.prepareToRead (n, start1, size1, start2, size2);
            for (const auto& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
            {
                if (size <= 0)
                    continue;
                writeFrames (start, size);
                if (mirror != nullptr)
                    mirror->offer (fifoChannels.data(), start, size, writeError.load());
                written += size;
            }
            fifo.finishedRead (size1 + size2);
            if (stillRecording && allowance >= 0)
                writerAllowance -= n;
            if (peaksDue && peaksStream != nullptr)
                handOver (*peaksStream);
        }

        // Every flush owed by the samples of this pass, not one per pass: with many files and
        // passes longer than flushEvery, one per pass would leave a file's header stale for far
        // more than the 4 seconds of audio a crash may cost.
        for (int owed = 0; sinceFlush >= flushEvery && files > 0 && owed < files; ++owed)
        {
            sinceFlush -= flushEvery;
            // The writer's flush rewrites the header and, through its seeks, hands every buffered
            // byte to the system: all that a crash of the program needs. Reaching the disk, against
            // a power cut, is the sync thread's job: the stream's own flush would fsync here, and
            // at 128 tracks that costs more than the writing itself.
            if (! writers[(size_t) flushIndex]->flush())
                writeError = true;
            auto* stream = streams[(size_t) flushIndex];
            if (stream->getStatus().failed())
                writeError = true;
            requestSync (flushIndex);
            flushIndex = (flushIndex + 1) % files;
            if (flushIndex == 0 && peaksStream != nullptr)
            {
                // Its flush() would fsync here; a seek hands the buffered columns to the system.
                const auto end = peaksStream->getPosition();
                peaksStream->setPosition (0);
                peaksStream->setPosition (end);
                peaksSyncRequested = true;
            }
        }

        if (const int ready = fifo.getNumReady(); stillRecording && ready < passFrames)
            wait (std::clamp ((int) ((passFrames - ready) * 1000.0 / sampleRate), 1, (int) (passSeconds * 1000)));
    }

    writeSilence (pendingLost);
    pendingLost = 0;
    for (auto* stream : streams)
        if (stream->getStatus().failed())
            writeError = true;
}

void Recorder::publishOnDisk() noexcept
{
    if (writers.empty())
        return;
    // what the files hold: the samples a writer still holds are not there yet
    auto least = (std::int64_t) writers.front()->samplesGiven();
    for (const auto& writer : writers)
        least = std::min (least, (std::int64_t) writer->samplesGiven());
    onDisk = least;
}

void Recorder::addPeaks (int start, int count) noexcept
{
    for (size_t t = 0; t < peakMax.size(); ++t)
        scanPeaks (t, start, count);
    emitPeaks (count);
}

// One track's share of addPeaks: raises its window maximum over the frames and keeps the byte of
// every window the frames complete; emitPeaks then appends the completed columns. Given the
// track's writer, it also writes the frames to the file, reading each sample once for both.
void Recorder::scanPeaks (size_t track, int start, int count, WavWriter* writer) noexcept
{
    const auto files = peakMax.size();
    const float* samples = start >= 0 ? readFrom[track] + start : nullptr;
    int fill = peakFill, window = 0;
    float peak = peakMax[track];
    while (count > 0)
    {
        const int piece = std::min (samplesPerPeak - fill, count);
        if (samples != nullptr)
        {
            if (writer != nullptr)
            {
                if (! writer->writeFloats (samples, piece, &peak))
                    writeError = true;
            }
            else
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples, piece);
                peak = std::max ({ peak, -range.getStart(), range.getEnd() });
            }
            samples += piece;
        }
        fill += piece;
        count -= piece;
        if (fill >= samplesPerPeak)
        {
            completedColumns[(size_t) window++ * files + track] = peakValue (peak);
            peak = 0.0f;
            fill = 0;
        }
    }
    peakMax[track] = peak;
    // each thread hands over the files it writes
    if (writer != nullptr && handingOver && ! writer->handOverBlocks (cacheBlock, heldSeconds))
        writeError = true;
}

void Recorder::emitPeaks (int count) noexcept
{
    const auto files = peakMax.size();
    const int windows = (peakFill + count) / samplesPerPeak;
    peakFill = (peakFill + count) % samplesPerPeak;
    for (int w = 0; w < windows; ++w)
    {
        std::copy_n (completedColumns.begin() + (std::ptrdiff_t) ((size_t) w * files), files, peakColumn.begin());
        peaks->append (peakColumn.data());
        if (peaksStream != nullptr && peaksStream->getStatus().wasOk())
            peaksStream->write (peakColumn.data(), files);
    }
}

//==============================================================================
// Partner thread: between begin() and join() it alone touches the files from `split` on, their
// writers, streams and peak state; the events order everything it does before and after.

void Recorder::Partner::begin (int start, int size)
{
    segmentStart = start;
    segmentSize = size;
    go.signal();
}

void Recorder::Partner::join()
{
    done.wait (-1);
}

void Recorder::Partner::end()
{
    signalThreadShouldExit();
    go.signal();
    stopThread (-1);
    go.reset();
    done.reset();
}

void Recorder::Partner::run()
{
    for (;;)
    {
        go.wait (-1);
        if (threadShouldExit())
            return;
        const auto files = recorder.writers.size();
        for (auto j = (size_t) recorder.split; j < files; ++j)
            recorder.scanPeaks (j, segmentStart, segmentSize, recorder.writers[j].get());
        done.signal();
    }
}

//==============================================================================
// Sync thread.

// A file is synced at most once per half cycle: in real time each one asks every 4 s, and a
// writer catching up faster than that leaves the disk to the writing. The requests are gathered
// once per round, a round at most every `roundMs`: woken for each file, the thread cost more
// than the syncs themselves.
void Recorder::Synchro::run()
{
    constexpr double gapMs = 2000;
    constexpr int roundMs = 1000;
    auto& requests = recorder.syncRequests;
    std::vector<std::uint64_t> pending (requests.size(), 0);
    std::vector<double> lastSync (recorder.syncDescriptors.size(), -gapMs);
    std::vector<size_t> due;
    std::vector<int> dueDescriptors;
    std::vector<long long> lengths;
    lengths.reserve (recorder.syncDescriptors.size() + 1);
    due.reserve (recorder.syncDescriptors.size());
    dueDescriptors.reserve (recorder.syncDescriptors.size());
    const auto verdicts = std::make_unique<bool[]> (recorder.syncDescriptors.size() + 1); // and the peaks file

    while (! threadShouldExit())
    {
        double waitMs = -1;
        due.clear();
        const auto now = juce::Time::getMillisecondCounterHiRes();
        for (size_t word = 0; word < requests.size(); ++word)
        {
            // a request arriving during the syncs below is seen in the next round; repeated ones fold
            pending[word] |= requests[word].exchange (0);
            for (auto bits = pending[word]; bits != 0; bits &= bits - 1)
            {
                const auto bit = (size_t) std::countr_zero (bits);
                const auto file = word * 64 + bit;
                if (now < lastSync[file] + gapMs)
                {
                    const auto left = lastSync[file] + gapMs - now;
                    waitMs = waitMs < 0 ? left : std::min (waitMs, left);
                    continue;
                }
                pending[word] &= ~(std::uint64_t { 1 } << bit);
                due.push_back (file);
            }
        }
        // The round's files synced together: synced one after the other, each would wait for
        // its own writing, its own journal commit and its own flush of the disk's cache.
        // The peaks file last, with them: a cache, its failure is no write error.
        dueDescriptors.clear();
        for (const auto file : due)
        {
            if (const int ms = recorder.syncSleepMs.load(); ms > 0 && ! threadShouldExit())
                sleep (ms);
            dueDescriptors.push_back (recorder.syncDescriptors[file]);
        }
        if (recorder.peaksSyncRequested.exchange (false))
            dueDescriptors.push_back (recorder.peaksSyncDescriptor);
        if (! dueDescriptors.empty() && ! threadShouldExit())
        {
            lengths.clear();
            for (const int descriptor : dueDescriptors)
                lengths.push_back (fileLength (descriptor));
            syncTogether (dueDescriptors.data(), (int) dueDescriptors.size(), verdicts.get());
            // What is on the disk leaves the cache, but for the first block, which the header
            // rewrites, and the block still being filled.
            for (size_t i = 0; i < due.size(); ++i)
                if (verdicts[i] && lengths[i] > 0)
                    dropCached (dueDescriptors[i], cacheBlock, lengths[i] - lengths[i] % cacheBlock);
            const auto done = juce::Time::getMillisecondCounterHiRes();
            for (size_t i = 0; i < due.size(); ++i)
            {
                lastSync[due[i]] = done;
                if (verdicts[i])
                    ++recorder.syncsDone[due[i]];
                else
                    recorder.writeError = true;
            }
            if (dueDescriptors.size() > due.size() && verdicts[due.size()])
                ++recorder.peaksSyncsDone;
        }
        wait (waitMs < 0 ? roundMs : std::max (roundMs, (int) waitMs + 1));
    }
}
} // namespace orv
