/*
 * Keeps the latest frames of chosen tracks in circular rows that share one write position, so a
 * take can begin with sound already past. configure lays out the rows, then keep overwrites the
 * oldest frames with each block, while skip drops a run that is broken. handOver freezes the rows,
 * which lets the writer read them through row and firstOf without a lock. Other threads ask for
 * emptying or release through flags, and the audio-side calls act on them, so head and handed need
 * no atomics.
 */
#include "audio/PreRoll.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace orv
{
namespace
{
constexpr int slots = 128;
} // namespace

//==============================================================================
// Audio thread. No allocation, no lock that can wait, no system call.

void PreRoll::reset() noexcept
{
    kept = 0;
    head = 0;
    handed = false;
}

void PreRoll::keep (const float* const* trackInput, const int* trackPatch, int numTracks, int n) noexcept
{
    if (n <= 0)
        return;
    seen += n;
    if (handed)
    {
        // exchange consumes the release, so one release ends one hand-over and cannot also end the
        // next.
        if (! released.exchange (false))
            return;
        reset();
    }
    if (emptyAsked.exchange (false))
        reset();
    if (length <= 0)
        return;

    const auto rows = keptTracks.size();
    bool moved = false;
    for (size_t r = 0; r < rows; ++r)
    {
        const int t = keptTracks[r];
        const int input = t < numTracks && trackPatch != nullptr ? trackPatch[t] : -1;
        if (input != patchOfRow[r])
        {
            patchOfRow[r] = input;
            moved = true;
        }
    }
    if (moved)
        reset();

    // A block longer than what is kept leaves only its end.
    const int skipFirst = std::max (0, n - length);
    // With length 10, head 7 and a block of 4, three frames go to 7..9 and one to 0, leaving head
    // at 1.
    const int count = n - skipFirst;
    const int size1 = std::min (count, length - head);
    const int size2 = count - size1;
    for (size_t r = 0; r < rows; ++r)
    {
        const int t = keptTracks[r];
        const float* source = t < numTracks && trackInput != nullptr ? trackInput[t] : nullptr;
        float* data = rowData[r];
        if (source != nullptr)
        {
            juce::FloatVectorOperations::copy (data + head, source + skipFirst, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (data, source + skipFirst + size1, size2);
        }
        else
        {
            // A track without signal is written as silence, since the shared head would otherwise
            // leave old samples inside the new run.
            juce::FloatVectorOperations::clear (data + head, size1);
            if (size2 > 0)
                juce::FloatVectorOperations::clear (data, size2);
        }
    }
    head = (head + count) % length;
    kept = std::min<std::int64_t> (kept.load (std::memory_order_relaxed) + count, length);
}

void PreRoll::skip (int n) noexcept
{
    if (n <= 0)
        return;
    seen += n;
    // While a take still holds the rows this returns before emptyAsked is cleared, so a pending
    // request survives until the release.
    if (handed && ! released.exchange (false))
        return;
    emptyAsked = false;
    reset();
}

std::int64_t PreRoll::handOver (std::int64_t wanted) noexcept
{
    if (handed)
    {
        if (! released.exchange (false))
            return 0;
        reset();
    }
    if (emptyAsked.exchange (false))
        reset();
    // Set even when the answer is 0, so keeping stops until release in that case too.
    handed = true;
    return std::clamp<std::int64_t> (wanted, 0, kept.load());
}

//==============================================================================
// Writer thread, after the hand-over: nothing writes the rows until they are emptied.

const float* PreRoll::row (int track) const noexcept
{
    if (track < 0 || track >= (int) rowOfTrack.size() || rowOfTrack[(size_t) track] < 0)
        return nullptr;
    return rowData[(size_t) rowOfTrack[(size_t) track]];
}

int PreRoll::firstOf (std::int64_t count) const noexcept
{
    if (length <= 0)
        return 0;
    // A count equal to length wraps to 0 and gives head, the oldest frame of a full row. With
    // length 10 and head 1, a count of 4 gives 7.
    const auto back = (int) (std::clamp<std::int64_t> (count, 0, length) % length);
    return (head - back + length) % length;
}

//==============================================================================
// Message thread.

std::int64_t PreRoll::bytesFor (int seconds, double rate, int tracks) noexcept
{
    if (seconds <= 0 || tracks <= 0)
        return 0;
    // Written as a negation so that a NaN rate is refused too.
    if (! (rate > 0))
        return 0;
    return (std::int64_t) std::ceil ((seconds + questionSeconds) * rate) * tracks * (std::int64_t) sizeof (float);
}

int PreRoll::framesFor (int seconds, double rate) noexcept
{
    if (seconds <= 0 || ! (rate > 0))
        return 0;
    // Capped while still a double, because converting a value beyond int's range would be
    // undefined.
    return (int) std::min<double> (std::ceil ((seconds + questionSeconds) * rate), std::numeric_limits<int>::max());
}

bool PreRoll::fits (std::int64_t bytes, std::int64_t memory) noexcept
{
    return bytes <= 0 || (memory > 0 && bytes <= memory / 2);
}

std::int64_t PreRoll::takeStart (std::int64_t spanFrames, std::int64_t sincePress, std::int64_t kept) noexcept
{
    if (spanFrames <= 0)
        return 0;
    // A span of 240000 frames pressed 96000 frames ago asks for 336000, cut to kept if less is
    // there.
    return std::clamp<std::int64_t> (spanFrames + std::max<std::int64_t> (sincePress, 0), 0, std::max<std::int64_t> (kept, 0));
}

bool PreRoll::configure (const std::vector<int>& tracks, int frames, int rows, juce::SpinLock& audio)
{
    frames = std::max (frames, 0);
    std::vector<int> wanted;
    for (int t : tracks)
        if (t >= 0 && t < slots && std::find (wanted.begin(), wanted.end(), t) == wanted.end())
            wanted.push_back (t);
    if (frames == 0)
        wanted.clear();
    rows = std::max (rows, (int) wanted.size());

    // Allocated and touched here, so that the audio thread never takes a page fault on it.
    std::unique_ptr<float[]> fresh;
    const auto need = (std::int64_t) frames * rows;
    // Reuse needs the same frames per row, but a smaller row count still fits. Old samples may
    // stay, as reset makes kept 0.
    const bool reuse = frames == length && need <= storageSize && storage != nullptr;
    bool ok = true;
    if (need > 0 && ! reuse)
    {
        try
        {
            fresh.reset (new float[(size_t) need]());
        }
        catch (const std::bad_alloc&)
        {
            ok = false;
            wanted.clear();
            frames = 0;
        }
    }

    float* base = fresh != nullptr ? fresh.get() : (reuse ? storage.get() : nullptr);
    std::vector<int> rowOf ((size_t) slots, -1);
    std::vector<int> patches (wanted.size(), -2); // taken from the first block kept
    std::vector<float*> data (wanted.size());
    for (size_t r = 0; r < wanted.size(); ++r)
    {
        rowOf[(size_t) wanted[r]] = (int) r;
        data[r] = base + (std::int64_t) r * frames;
    }

    {
        // Only swaps and plain stores happen under the lock. The old vectors leave with the
        // locals, so they too are freed after it is released.
        const juce::SpinLock::ScopedLockType guard (audio);
        if (! reuse)
        {
            std::swap (storage, fresh); // the old buffers are freed below, outside the lock
            storageSize = storage != nullptr ? need : 0;
        }
        keptTracks.swap (wanted);
        rowOfTrack.swap (rowOf);
        patchOfRow.swap (patches);
        rowData.swap (data);
        length = frames;
        emptyAsked = false;
        released = false;
        reset();
    }
    return ok;
}
} // namespace orv
