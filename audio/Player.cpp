#include "audio/Player.h"

#include <algorithm>

namespace orv
{
// --- audio thread: no allocation, no lock that can wait, no system call --------------------

bool Player::pull (float* const* dest, int count, int m, const ChunkGain* gains, float* peaks) noexcept
{
    const juce::SpinLock::ScopedTryLockType guard (spin);
    if (! guard.isLocked() || ! playing.load())
        return false;

    count = std::min ({ count, numChannels.load(), (int) ringChannels.size() });
    // endRead before the fill level: once it is seen, every sample it covers is visible too.
    const bool ended = endRead.load();
    const int available = fifo.getNumReady();
    const int k = std::min (available, m);
    // The gains go on after a fade-out: one pass in the ring's read-out only when none is due.
    const bool stopping = stopRequested.load();
    const bool gainOnTheWay = gains != nullptr && ! stopping;

    int start1, size1, start2, size2;
    fifo.prepareToRead (k, start1, size1, start2, size2);
    // The ring is too large for the cache: the channels after the one being moved are asked
    // for some 8 kB ahead, so that a pass never waits on each channel's first lines in turn.
    const int ahead = std::max (1, 2048 / std::max (1, k));
    const auto prefetchChannel = [&] (int j) {
        prefetchSamples (ringChannels[(size_t) j] + start1, size1);
        prefetchSamples (ringChannels[(size_t) j] + start2, size2);
    };
    if (gainOnTheWay)
        for (int j = 0; j < std::min (ahead, count); ++j)
            prefetchChannel (j);
    for (int j = 0; j < count; ++j)
    {
        float* out = dest[j];
        const float* src = ringChannels[(size_t) j];
        if (gainOnTheWay)
        {
            if (j + ahead < count)
                prefetchChannel (j + ahead);
            const auto gain = gains[j];
            float peak = moveWithGain (out, src + start1, size1, 0, m, gain);
            if (size2 > 0)
                peak = std::max (peak, moveWithGain (out + size1, src + start2, size2, size1, m, gain));
            if (k < m)
            {
                // The dry rest is silence, gained as the rest of the chunk is.
                juce::FloatVectorOperations::clear (out + k, m - k);
                peak = std::max (peak, moveWithGain (out + k, out + k, m - k, k, m, gain));
            }
            peaks[j] = peak;
            continue;
        }
        juce::FloatVectorOperations::copy (out, src + start1, size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (out + size1, src + start2, size2);
        if (k < m)
            juce::FloatVectorOperations::clear (out + k, m - k);
    }
    fifo.finishedRead (size1 + size2);
    played.fetch_add (size1 + size2);

    if (available < m && ended)
        playing.store (false);
    else if (available < m)
        dryChunks.fetch_add (1, std::memory_order_relaxed);

    if (stopping)
    {
        // A one-chunk fade-out: gain 1 - i/m at sample i.
        const float step = 1.0f / (float) m;
        for (int j = 0; j < count; ++j)
        {
            float* out = dest[j];
            for (int i = 0; i < m; ++i)
                out[i] *= 1.0f - step * (float) i;
            if (gains != nullptr)
                peaks[j] = moveWithGain (out, out, m, 0, m, gains[j]);
        }
        playing.store (false);
    }
    return true;
}

// --- message and reader threads ------------------------------------------------------------

Player::Player() : juce::Thread ("ORV lecture") {}

Player::~Player() { close(); }

juce::StringArray Player::load (const juce::File& folder, const Take& take)
{
    close();

    juce::StringArray missing;
    juce::WavAudioFormat wav;
    for (const auto& track : take.tracks)
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        // A path that leads outside the date folder is never opened.
        const auto file = fileInside (folder, track.file);
        if (file != juce::File() && file.existsAsFile())
        {
            auto stream = std::make_unique<juce::FileInputStream> (file);
            if (stream->openedOk())
                reader.reset (wav.createReaderFor (stream.release(), true));
        }
        if (reader == nullptr)
            missing.add (track.file.fromLastOccurrenceOf ("/", false, false));
        readers.push_back (std::move (reader));
    }

    const bool anyOpen = std::any_of (readers.begin(), readers.end(), [] (auto& r) { return r != nullptr; });
    if (! anyOpen)
    {
        readers.clear();
        return missing;
    }

    // A rate read from date.json that is not positive would leave no ring at all, one beyond
    // what any interface runs at a ring too large to hold.
    const double rate = take.sampleRate > 0 && take.sampleRate <= 768000.0 ? take.sampleRate : 48000.0;
    // Nor is its length trusted further than the longest file goes.
    std::int64_t longest = 0;
    for (const auto& reader : readers)
        if (reader != nullptr)
            longest = std::max<std::int64_t> (longest, reader->lengthInSamples);
    length = std::clamp<std::int64_t> (take.length, 0, longest);
    fadeLength = std::max (16, (int) (rate * 0.005));
    ringLength = std::max (2, (int) (rate * ringSeconds));
    const int entries = (int) readers.size();
    if (ring.getNumChannels() != entries || ring.getNumSamples() != ringLength)
        ring.setSize (entries, ringLength);
    ring.clear();
    ringChannels.assign (ring.getArrayOfWritePointers(), ring.getArrayOfWritePointers() + entries);
    fifo.setTotalSize (ringLength);
    fifo.reset();
    startPos = 0;
    played = 0;
    loopStartShown = 0;
    loopEndShown = 0;
    endRead = false;
    numChannels = entries;
    startThread (juce::Thread::Priority::high);
    return missing;
}

void Player::requestStart (Span span)
{
    {
        const std::lock_guard<std::mutex> guard (requestLock);
        requested = span;
        startRequested = true;
    }
    notify();
}

void Player::pause()
{
    {
        const std::lock_guard<std::mutex> guard (requestLock);
        startRequested = false;
    }
    stopHandshake();
}

void Player::cue (std::int64_t position)
{
    const std::lock_guard<std::mutex> guard (requestLock);
    startRequested = false;
    stopHandshake();
    loopStartShown = 0;
    loopEndShown = 0;
    played = 0;
    startPos = std::clamp<std::int64_t> (position, 0, length);
}

void Player::beginClose()
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> guard (requestLock);
        startRequested = false;
    }
    if (playing.load())
        stopRequested = true; // the callback fades out on its next chunk
    notify();
}

void Player::close()
{
    // The exit flag first: a reader in its pre-fill then never turns the request into playback.
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> guard (requestLock);
        startRequested = false;
    }
    stopHandshake();
    stopThread (-1);
    const juce::SpinLock::ScopedLockType guard (spin);
    playing = false;
    stopRequested = false;
    numChannels = 0;
    while (! readers.empty())
        readers.pop_back();
}

void Player::stopHandshake()
{
    if (! playing.load())
        return;
    stopRequested = true;
    for (int i = 0; i < 100 && playing.load(); ++i)
        juce::Thread::sleep (1);
    const juce::SpinLock::ScopedLockType guard (spin);
    playing = false;
    stopRequested = false;
}

void Player::beginRequested()
{
    stopHandshake();
    current = requested;
    // A loop that does not contain the start would never be read into: start at the loop.
    const bool outside = current.start < current.loopStart || current.start >= current.loopEnd;
    const std::int64_t start = current.looping() && outside ? current.loopStart : current.start;
    fifo.reset();
    endRead = false;
    played = 0;
    loopStartShown = current.looping() ? current.loopStart : 0;
    loopEndShown = current.looping() ? current.loopEnd : 0;
    startPos = start;
    readPos = fadeStart = start;
}

void Player::run()
{
    constexpr int step = 8192;
    while (! threadShouldExit())
    {
        std::unique_lock<std::mutex> guard (requestLock);
        if (! startRequested.load())
        {
            guard.unlock();
            if (playing.load() && ! endRead.load() && fifo.getFreeSpace() >= step + 1)
                fill();
            else
                wait (10);
            continue;
        }

        beginRequested();
        guard.unlock();

        const int target = prefillWhole.load() ? ringLength - 1 : std::min (ringLength / 4, ringLength - 1);
        while (fifo.getNumReady() < target && ! endRead.load() && ! threadShouldExit())
            fill();
        if (const int ms = pauseAfterPrefillMs.load(); ms > 0)
            sleep (ms);

        guard.lock();
        // A newer request that came in during the pre-fill is served by the next pass.
        if (startRequested.load() && requested == current && ! threadShouldExit())
        {
            playing = true;
            startRequested = false;
        }
    }
}

void Player::fill()
{
    const bool loop = current.looping();
    const std::int64_t end = loop ? current.loopEnd : length;
    const std::int64_t n = std::min<std::int64_t> ({ (std::int64_t) fifo.getFreeSpace(), 8192, end - readPos });
    if (n <= 0)
    {
        if (! loop)
            endRead = true;
        return;
    }

    int start1, size1, start2, size2;
    fifo.prepareToWrite ((int) n, start1, size1, start2, size2);
    const int starts[2] = { start1, start2 };
    const int sizes[2] = { size1, size2 };
    const auto fade = (std::int64_t) fadeLength;
    const float fadeF = (float) fadeLength;

    std::int64_t pos = readPos;
    for (int piece = 0; piece < 2; ++piece)
    {
        const int size = sizes[piece];
        if (size <= 0)
            continue;
        for (size_t j = 0; j < readers.size(); ++j)
        {
            float* out = ringChannels[j] + starts[piece];
            auto& reader = readers[j];
            if (reader == nullptr || ! reader->read (&out, 1, pos, size))
                juce::FloatVectorOperations::clear (out, size);
        }

        // Fade in over F samples after fadeStart, out over the last F before the end.
        for (int i = 0; i < size; ++i)
        {
            const std::int64_t p = pos + i;
            const std::int64_t a = p - fadeStart, b = end - p;
            float g = 1.0f;
            if (b < fade)
                g = std::min ((float) b / fadeF, a < fade ? (float) a / fadeF : 1.0f);
            else if (a < fade)
                g = (float) a / fadeF;
            else if (b - fade >= size - i)
                break; // nothing more to fade in this piece
            else
                continue;
            for (size_t j = 0; j < ringChannels.size(); ++j)
                ringChannels[j][starts[piece] + i] *= g;
        }
        pos += size;
    }

    fifo.finishedWrite (size1 + size2);
    readPos += n;

    if (loop && readPos >= current.loopEnd)
        readPos = fadeStart = current.loopStart;
    else if (! loop && readPos >= length)
        endRead = true;
}
} // namespace orv
