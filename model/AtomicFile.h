#pragma once
#include <juce_core/juce_core.h>

/** Writing a whole file so that a crash or a full disk never leaves it half-written. */
namespace orv
{
// Writes `text` as UTF-8 to a synced hidden temporary file beside `file`, renames it over `file`
// and syncs the folder. The folder must exist. On any failure `file` is left as it was and the
// result is false.
bool writeFileAtomically (const juce::File& file, const juce::String& text);
} // namespace orv
