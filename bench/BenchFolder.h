#pragma once
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace orv::bench
{
// An empty folder of that name in the temporary folder, whatever an earlier run left there.
inline juce::File benchFolder (const char* name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

// Bytes the system still has to put on the disk (Dirty + Writeback in /proc/meminfo).
inline std::int64_t pendingWriteBack()
{
    std::ifstream meminfo ("/proc/meminfo");
    std::string key;
    std::int64_t kb = 0, total = 0;
    std::string unit;
    while (meminfo >> key >> kb)
    {
        std::getline (meminfo, unit);
        if (key == "Dirty:" || key == "Writeback:")
            total += kb * 1024;
    }
    return total;
}

// Every take starts from the same disk state: what the side before left dirty is written back
// (sync) and the write-back has drained, so that no side pays for another's pages. On a
// machine where other programs keep writing, the wait gives up after 5 s.
inline void settle()
{
    ::sync();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (pendingWriteBack() > (64 << 20) && std::chrono::steady_clock::now() < deadline)
    {
        ::sync();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
}
} // namespace orv::bench
