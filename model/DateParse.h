#pragma once
#include <juce_core/juce_core.h>

/** Reads the text typed for a new date: "JJ/MM/AAAA venue", or a venue alone for today. */
namespace orv
{
struct DateEntry
{
    juce::String date;  // yyyy-mm-dd; empty when the typed date is impossible
    juce::String venue;
    juce::String error; // French message when the typed date is impossible
};

// today is "yyyy-mm-dd". A first word that looks like a date (three "/" pieces, a four-digit
// year, digits only) must name a real calendar day, else error is set and date stays empty.
DateEntry parseDateEntry (const juce::String& text, const juce::String& today);
} // namespace orv
