#pragma once
#include <juce_core/juce_core.h>

namespace orv
{
/** What the red banner says and when each of its facts goes: the lasting message (a refused
    start, a lost interface, a take's disk trouble, ...) and, beside it, a file that could not be
    saved. Plain state and rules: the main component gathers the events and shows the lines. */
struct Banner
{
    juce::String message;   // replaced by the next message
    juce::String saveError; // the last save that failed, shown with the message
    juce::File unsaved;     // its file

    enum class Event
    {
        recordStarted, // a take began: the refusal or the previous take's trouble no longer holds
        saved,         // `file` was written
        saveFailed,    // `file` could not be written; `text` says so
        folderChosen,  // another storage folder was opened
        clicked        // the user clicked the banner
    };

    // `failing`: a recording runs and the message warns about it (its files fail, samples are
    // lost); the click leaves it then.
    Banner after (Event event, bool failing, const juce::File& file = {}, const juce::String& text = {}) const;

    // One line per fact, the message first.
    juce::StringArray lines() const;
};
} // namespace orv
