#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
// Shows `content` in a modal window titled `title` (metal background, fixed size, Escape
// closes it, centred) and returns at once; the window owns and deletes `content`.
void launch (const juce::String& title, juce::Component* content);
} // namespace orv
