/*
 * Words the pre-record option and its memory cost, and picks the tracks it would keep. The texts
 * share memoryText, so a size reads the same in the menu and in a refusal.
 */
#include "controller/PreRecord.h"

#include <algorithm>

namespace orv::prerecord
{
juce::String memoryText (std::int64_t bytes)
{
    constexpr double mb = 1024.0 * 1024.0;
    // Megabytes are rounded up and never shown below 1. The switch to "Go" comes at 1000 MB, not
    // 1024, so exactly 1000 MB reads "1,0 Go".
    if (bytes < (std::int64_t) (1000 * mb))
        return juce::String (std::max<std::int64_t> (1, (std::int64_t) std::ceil ((double) bytes / mb))) + " Mo";
    return juce::String ((double) bytes / (1024.0 * mb), 1).replaceCharacter ('.', ',') + " Go";
}

juce::String menuText (int seconds)
{
    return juce::String::fromUTF8 ("Pré-enregistrement : ") + (seconds > 0 ? juce::String (seconds) + " s" : juce::String ("aucun"));
}

juce::String choiceText (int seconds, std::int64_t bytes)
{
    if (seconds <= 0)
        return "Aucun";
    return juce::String (seconds) + " s (" + memoryText (bytes) + ")";
}

// Compares nothing: the caller must already have found that the span needs more than half the
// memory.
juce::String refusal (int seconds, std::int64_t bytes, std::int64_t memory)
{
    return juce::String::fromUTF8 ("Pré-enregistrement de ") + juce::String (seconds) + juce::String::fromUTF8 (" s impossible : il demande ")
           + memoryText (bytes) + juce::String::fromUTF8 (" de mémoire, plus de la moitié des ") + memoryText (memory)
           + " de cette machine.";
}

std::vector<int> keptTracks (const Tour* tour, const std::array<int, maxTracks>& patchIn,
                             const std::array<bool, maxTracks>& inputActive)
{
    std::vector<int> tracks;
    if (tour == nullptr)
        return tracks;
    // The smallest of the three limits keeps i valid for the patch array and the channel list
    // alike.
    const int count = std::min ({ tour->trackCount, maxTracks, (int) tour->channels.size() });
    for (int i = 0; i < count; ++i)
    {
        const int input = patchIn[(size_t) i];
        // The range test must come first, as input then indexes inputActive. TakePlan::make
        // applies the same conditions; change both together, or the tracks kept would differ from
        // those recorded.
        if (input >= 0 && input < maxTracks && inputActive[(size_t) input] && tour->channels[(size_t) i].armed)
            tracks.push_back (i);
    }
    return tracks;
}
} // namespace orv::prerecord
