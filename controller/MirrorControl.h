#pragma once
#include "audio/Mirror.h"
#include "audio/MirrorCheck.h"
#include "model/SaveQueue.h"

#include <juce_core/juce_core.h>

namespace orv
{
/** What the main component keeps of the copy in a second folder: the copy's writer, its
    comparison thread, its own saver (a slow copy never holds up the main's saves), and the take
    being copied. Message thread only, but for what Mirror and MirrorCheck say of themselves. */
struct MirrorControl
{
    Mirror mirror;
    MirrorCheck check;
    SaveQueue saves;

    bool copying = false;   // the last take started was copied
    bool finishing = false; // stopped, the copy's writer still ending
    bool checking = false;
    int take = 0;
    juce::File mainDate, copyDate; // that take's two date folders
    bool mainFailedSeen = false, copyFailedSeen = false;
    juce::String shownBanner;
    juce::String lastReport; // the last comparison's words
};
} // namespace orv
