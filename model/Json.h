#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

/** The only readers and writers of the program's JSON files. */
namespace orv
{
// The object read from file, or a void var with `error` set when the file is unusable. An unusable
// file that exists is first copied beside itself as "<name> (illisible <ms>).json"; `copyFailed`
// tells when that copy could not be written whole (then no partial copy is left): the file is
// then the only copy of what it holds and must not be written over.
juce::var readJson (const juce::File& file, juce::String& error, bool& copyFailed);
juce::var readJson (const juce::File& file, juce::String& error);
// Writes the whole text through a synced temporary file that replaces the target; on any
// failure the target is left as it was and the result is false.
bool writeJson (const juce::File& file, const juce::var& value);
juce::var toVar (const juce::StringArray& strings);
juce::StringArray toStrings (const juce::var& value);

// The reader and writer behind the two above, on text. parseJson gives an object or an array
// (void for blank text) and sets ok to false on a syntax error or nesting deeper than 256.
juce::var parseJson (const juce::String& text, bool& ok);
// Multi-line layout, two-space indent, "\n" line ends, UTF-8 text written as it is.
juce::String toJsonText (const juce::var& value);

// A JSON value as an integer, saturated into [lo, hi]: doubles are truncated, numeric text gives
// its leading integer, booleans 0 or 1, anything else 0 (then clamped).
std::int64_t jsonInt64 (const juce::var& value,
                        std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                        std::int64_t hi = std::numeric_limits<std::int64_t>::max());
int jsonInt (const juce::var& value,
             int lo = std::numeric_limits<int>::min(),
             int hi = std::numeric_limits<int>::max());
// A JSON value as a double: numbers as they are, numeric text as its value, booleans 0 or 1, else 0.
double jsonDouble (const juce::var& value);
// A JSON value as a boolean: true, non-zero numbers, and text that is "true", "yes" or non-zero.
bool jsonBool (const juce::var& value);
} // namespace orv
