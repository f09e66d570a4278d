// Threads: the message thread sets the job and starts the thread while none runs; the thread
// alone writes the result, handed over through `finished`.
#include "audio/MirrorCheck.h"

#include <cstring>
#include <vector>

namespace orv
{
MirrorCheck::MirrorCheck() : juce::Thread ("ORV verification") {}

MirrorCheck::~MirrorCheck()
{
    // The thread reads this class's members, so it must have ended before they are destroyed; the
    // base class's destructor would come too late.
    cancel();
}

void MirrorCheck::cancel()
{
    stopThread (-1); // the comparison looks at threadShouldExit between pieces
}

void MirrorCheck::begin (const juce::File& main, const juce::File& copy, const juce::StringArray& files,
                         const juce::String& copyFirst)
{
    // With no thread running, the plain members below can be set without a lock.
    cancel();
    finished = false;
    mainFolder = main;
    copyFolder = copy;
    paths = files;
    copyFirstPath = copyFirst;
    result.clear();
    startThread (juce::Thread::Priority::background);
}

bool MirrorCheck::sameBytes (const juce::File& a, const juce::File& b, const std::function<bool()>& stop)
{
    juce::FileInputStream x (a), y (b);
    if (! x.openedOk() || ! y.openedOk() || x.getTotalLength() != y.getTotalLength())
        return false;
    constexpr int piece = 1 << 20;
    std::vector<char> bx ((size_t) piece), by ((size_t) piece);
    for (;;)
    {
        if (stop && stop())
            return false;
        const int nx = x.read (bx.data(), piece);
        const int ny = y.read (by.data(), piece);
        if (nx != ny || nx < 0)
            return false;
        // The counts are equal here, so zero means both files ended together with every earlier
        // piece matching; two empty files count as the same.
        if (nx == 0)
            return true;
        if (std::memcmp (bx.data(), by.data(), (size_t) nx) != 0)
            return false;
    }
}

void MirrorCheck::run()
{
    // Slices of 20 ms let a cancel take effect during the delay: 50 becomes three slices, 60 ms.
    for (int waited = 0; waited < delayMs.load(); waited += 20)
        if (threadShouldExit())
            return;
        else
            sleep (20);
    if (copyFirstPath.isNotEmpty())
    {
        const auto from = mainFolder.getChildFile (copyFirstPath);
        if (from.existsAsFile())
            from.copyFileTo (copyFolder.getChildFile (copyFirstPath));
    }
    juce::StringArray differ;
    for (const auto& path : paths)
    {
        if (threadShouldExit())
            return;
        if (! sameBytes (mainFolder.getChildFile (path), copyFolder.getChildFile (path), [this] { return threadShouldExit(); }))
        {
            // A stopped comparison also gives false, so the exit flag is asked again before the
            // path is listed as differing.
            if (threadShouldExit())
                return;
            differ.add (path);
        }
    }
    result = differ;
    // Stored last, with release order: whoever sees true through ready() also sees the complete
    // result. A cancelled run returns earlier and leaves it false.
    finished.store (true, std::memory_order_release);
}
} // namespace orv
