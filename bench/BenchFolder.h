#pragma once
#include <juce_core/juce_core.h>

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
} // namespace orv::bench
