/*
 * Checks that parseDateEntry splits typed text into a date and a venue, with three outcomes: a
 * real day/month/year date comes back as year-month-day, text not shaped like a date becomes the
 * venue under the supplied day, and a date-shaped but impossible entry gives only an error.
 */
#include "model/DateParse.h"

#include <gtest/gtest.h>

namespace
{
using orv::parseDateEntry;

// Passed in rather than read from the clock, and different from every date typed below, so a
// fallback can't pass for a parsed date.
const juce::String today = "2026-12-21";

TEST (DateParse, EntriesGiveDateAndVenue)
{
    struct Case
    {
        const char* typed;
        juce::String date, venue;
    };
    const Case cases[] = {
        { "5/7/2024 Z\xc3\xa9nith", "2024-07-05", juce::String::fromUTF8 ("Z\xc3\xa9nith") },
        { "12/06/2024", "2024-06-12", "" },
        { "  12/06/2024   Salle   Pleyel  ", "2024-06-12", "Salle   Pleyel" },
        { "29/02/2024 Bissextile", "2024-02-29", "Bissextile" },
        { "007/7/2024 X", "2024-07-07", "X" },                  // longer pieces read by value
        { "21/06/24 Lyon", today, "21/06/24 Lyon" },            // two-digit year: not a date
        { "2024-06-21 Lyon", today, "2024-06-21 Lyon" },        // no slash
        { "12/06/2024Lyon", today, "12/06/2024Lyon" },          // third piece of 8 characters
        { "1/2/3/2024 Lyon", today, "1/2/3/2024 Lyon" },        // four pieces
        { "a1/02/2024 Lyon", today, "a1/02/2024 Lyon" },        // a letter in the date
        { "", today, "" },
        { "   ", today, "" },
        { "Lyon / Villeurbanne", today, "Lyon / Villeurbanne" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // The accented row holds raw UTF-8 bytes, which juce::String's plain char constructor
        // doesn't decode.
        const auto e = parseDateEntry (juce::String::fromUTF8 (c.typed), today);
        EXPECT_TRUE (e.error.isEmpty()) << e.error;
        EXPECT_EQ (e.date, c.date);
        EXPECT_EQ (e.venue, c.venue);
    }
}

TEST (DateParse, ImpossibleDatesAreRefusedWithAMessage)
{
    // Empty pieces still count: "//2024" has three, so it is refused instead of becoming a venue.
    const char* cases[] = { "//2024", "99/99/2024 Lyon", "31/04/2024", "29/02/2023", "0/05/2024", "12/0/2024",
                            "12/13/2024", "01/01/0000", "/05/2024", "12//2024" };
    for (const char* typed : cases)
    {
        SCOPED_TRACE (typed);
        const auto e = parseDateEntry (typed, today);
        EXPECT_TRUE (e.date.isEmpty());
        // Without a space this returns the whole string; "99/99/2024 Lyon" gives "99/99/2024", so
        // the message leaves out the venue.
        const auto first = juce::String (typed).upToFirstOccurrenceOf (" ", false, false);
        EXPECT_EQ (e.error, "Date impossible : " + first
                                + juce::String::fromUTF8 (". Écrivez JJ/MM/AAAA, par exemple 05/07/2024."));
    }
}
} // namespace
