#pragma once
#include <juce_core/juce_core.h>

/** The only readers and writers of the program's JSON files. */
namespace orv
{
// The object read from file, or a void var with `error` set when the file is unusable.
juce::var readJson (const juce::File& file, juce::String& error);
// Writes the whole text through a synced temporary file that replaces the target; on any
// failure the target is left as it was and the result is false.
bool writeJson (const juce::File& file, const juce::var& value);
juce::var toVar (const juce::StringArray& strings);
juce::StringArray toStrings (const juce::var& value);
} // namespace orv
