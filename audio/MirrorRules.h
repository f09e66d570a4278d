#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/** The second destination's decisions as plain functions: when a block is dropped, when a
    destination is failed, whether a folder may hold the copy, whether a take is copied. */
namespace orv::mirror
{
// What the recorder's writer does with a block offered to the copy's queue.
enum class Offer
{
    write, // copied into the queue (after a loss entry when blocks were dropped before it)
    drop   // left out of the copy, counted, and replaced there by silence
};

// `freeFrames` of the queue's `capacity` are free; `dropping` when the previous block was
// dropped; `lossSlot` when the loss ledger can take one more entry. Once dropping, the copy
// waits for half its queue to be free again, so a disk that keeps up only just does not fill
// the ledger with one entry per block.
Offer decideOffer (int freeFrames, int frames, int capacity, bool dropping, bool lossSlot) noexcept;

enum class Health
{
    healthy,
    full,  // a write failed with less than a second of the take left on the volume
    error, // a write or sync failed otherwise (read-only, input/output error)
    gone   // the take's folder is no longer there
};

struct Check
{
    bool writeFailed = false;
    bool folderPresent = true;
    std::int64_t freeBytes = -1;     // negative when unknown
    std::int64_t bytesPerSecond = 0; // of the take, every track together
};

Health judge (const Check& check) noexcept;

// Why a folder is refused as the copy's folder, given the storage folder.
enum class FolderProblem
{
    none,
    missing,    // not an existing folder
    notWritable,
    isMain,     // the storage folder itself
    insideMain, // inside the storage folder
    holdsMain   // the storage folder lies inside it
};

// `writable` is what a test write into `folder` found.
FolderProblem checkFolder (const juce::File& folder, const juce::File& mainRoot, bool writable);
// Whether files can be created in `folder` (permissions and read-only mounts), without writing any.
bool canWriteInto (const juce::File& folder);
// Both folders on one file system (then the copy protects only against a deleted file).
bool sameVolume (const juce::File& a, const juce::File& b);

// Whether the copy records the take about to start.
enum class TakeCopy
{
    record,
    off,     // no copy folder chosen
    missing, // the chosen folder is not there (a volume not mounted)
    noSpace, // less than five minutes of the take
    busy     // the previous take's copy is still being written
};

// `freeBytes` negative when unknown (then not refused); `fiveMinutes` in bytes.
TakeCopy beforeTake (bool enabled, bool folderPresent, bool writable, std::int64_t freeBytes, double fiveMinutes, bool busy) noexcept;
} // namespace orv::mirror
