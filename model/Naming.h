#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/** Naming rules shared by every part of the program: track names, colours, file names, clock text. */
namespace orv
{
// "INPUT " and the index plus one on at least two digits (0 -> INPUT 01).
juce::String defaultName (int index);

// The automatic colour of a track from its name, as opaque ARGB. GUI code uses orv::autoColour
// (model/AutoColour.h), which wraps this in a juce::Colour.
std::uint32_t autoColourArgb (const juce::String& name);

// C0, DEL and C1 controls: characters no file name and no line of a project file may hold.
bool isControlCharacter (juce::juce_wchar c);

// Each control character replaced by a space (a tab between two words stays a gap).
juce::String withoutControls (const juce::String& text);

// A name from anywhere (typed, pasted, imported, from a console or an older file) made usable
// as one file or folder name, without control characters; may be empty.
juce::String safeName (const juce::String& name);

// m:ss below an hour, h:mm:ss from an hour on; negative or NaN counts as 0.
juce::String clock (double seconds);
} // namespace orv
