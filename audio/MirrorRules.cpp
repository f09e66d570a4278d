/*
 * Decides from values handed in by the caller whether a block is queued, what state the copy is in
 * and whether a take is copied, and asks the file system about folders. The functions keep no
 * state between calls. Where several reasons apply at once, the order of the tests picks the one
 * reported.
 */
#include "audio/MirrorRules.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orv::mirror
{
Offer decideOffer (int freeFrames, int frames, int capacity, bool dropping, bool lossSlot) noexcept
{
    if (frames > freeFrames)
        return Offer::drop;
    // With a capacity of 96000, a block of 512 is still dropped at 40000 free frames and written
    // again from 48000, provided the ledger can take the entry for the gap.
    if (dropping && (freeFrames < capacity / 2 || ! lossSlot))
        return Offer::drop;
    return Offer::write;
}

Health judge (const Check& check) noexcept
{
    if (! check.folderPresent)
        return Health::gone;
    if (! check.writeFailed)
        return Health::healthy;
    // The floor of 1 lets a volume with 0 bytes free count as full even when the rate is 0.
    if (check.freeBytes >= 0 && check.freeBytes < std::max<std::int64_t> (check.bytesPerSecond, 1))
        return Health::full;
    return Health::error;
}

FolderProblem checkFolder (const juce::File& folder, const juce::File& mainRoot, bool writable)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return FolderProblem::missing;
    // Compared through their real paths: a link must not hide the storage folder.
    const auto copy = folder.getLinkedTarget();
    const auto main = mainRoot.getLinkedTarget();
    if (copy == main)
        return FolderProblem::isMain;
    if (copy.isAChildOf (main))
        return FolderProblem::insideMain;
    if (main.isAChildOf (copy))
        return FolderProblem::holdsMain;
    if (! writable)
        return FolderProblem::notWritable;
    return FolderProblem::none;
}

bool canWriteInto (const juce::File& folder)
{
    // access() also answers for a read-only mount, and writes nothing
    return access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

bool sameVolume (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    // A folder that cannot be queried gives false, so false does not prove two volumes.
    return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev;
}

TakeCopy beforeTake (bool enabled, bool folderPresent, bool writable, std::int64_t freeBytes, double fiveMinutes, bool busy) noexcept
{
    if (! enabled)
        return TakeCopy::off;
    if (! folderPresent || ! writable)
        return TakeCopy::missing;
    if (busy)
        return TakeCopy::busy;
    if (freeBytes >= 0 && (double) freeBytes < fiveMinutes)
        return TakeCopy::noSpace;
    return TakeCopy::record;
}
} // namespace orv::mirror
