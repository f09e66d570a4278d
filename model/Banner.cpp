/*
 * Computes the next banner as a new value and lists the lines to show, so the caller replaces its
 * copy after each event. The message and the save error expire separately: a new recording clears
 * only the first, a successful save only the second.
 */
#include "model/Banner.h"

namespace orv
{
Banner Banner::after (Event event, bool failing, const juce::File& file, const juce::String& text) const
{
    Banner next = *this;
    switch (event)
    {
        case Event::recordStarted:
            next.message.clear();
            break;
        case Event::saved:
            // Success on another file proves nothing about the one that failed.
            if (file == unsaved)
            {
                next.saveError.clear();
                next.unsaved = juce::File();
            }
            break;
        case Event::saveFailed:
            next.saveError = text;
            next.unsaved = file;
            break;
        case Event::folderChosen:
            next.saveError.clear();
            next.unsaved = juce::File();
            break;
        case Event::clicked:
            if (! failing)
                next = {};
            break;
    }
    return next;
}

juce::StringArray Banner::lines() const
{
    juce::StringArray out;
    if (message.isNotEmpty())
        out.add (message);
    // The same text in both fields is shown once.
    if (saveError.isNotEmpty() && saveError != message)
        out.add (saveError);
    return out;
}
} // namespace orv
