#pragma once
#include "console/ConsoleConfig.h"
#include "model/Tour.h"

#include <cstdint>
#include <vector>

/** Which setlist title a console scene starts: the tour's "scene = title" lines first, then the
    longest setlist title found in the scene's name. */
namespace orv
{
// The scene as the status bar names it: its name, else "scène " + its number.
juce::String sceneLabel (const ConsoleScene& scene);

// The title to start, or empty (no line and no title matches, or a line maps it to nothing).
// A line is "number or name = title"; its title must be a setlist entry exactly.
juce::String sceneTitle (const ConsoleScene& scene, const juce::StringArray& lines, const juce::StringArray& setlist);

// True when `title` is the latest song start of `take` at or before `position` (the later
// entry when two share a position): starting it again would only repeat it.
bool titleRunning (const std::vector<SongStart>& songs, int take, std::int64_t position, const juce::String& title);
} // namespace orv
