/*
 * Turns typed text into a date and a venue by looking only at the word before the first space. If
 * that word lacks the shape of a date, the whole text becomes today's venue; if it has the shape,
 * it must pass the calendar check. For example, "5/7/2024 Lyon" gives 2024-07-05 and "Lyon".
 */
#include "model/DateParse.h"

namespace orv
{
namespace
{
bool leapYear (int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be within 1 to 12, as it indexes the table.
int daysInMonth (int month, int year)
{
    static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && leapYear (year) ? 29 : days[month - 1];
}

// Pieces of digits only; empty or overlong pieces give -1 (never a calendar value).
int number (const juce::String& piece)
{
    // "/7/2024" still splits into three pieces, so the empty day arrives here and is refused as
    // -1.
    if (piece.isEmpty() || piece.length() > 4)
        return -1;
    return piece.getIntValue();
}
} // namespace

DateEntry parseDateEntry (const juce::String& typed, const juce::String& today)
{
    const auto text = typed.trim();
    const int space = text.indexOfChar (' ');
    const auto first = space < 0 ? text : text.substring (0, space);

    juce::StringArray pieces;
    pieces.addTokens (first, "/", {});

    DateEntry entry;
    if (pieces.size() != 3 || pieces[2].length() != 4 || ! first.containsOnly ("0123456789/"))
    {
        entry.date = today;
        entry.venue = text;
        return entry;
    }

    entry.venue = space < 0 ? juce::String() : text.substring (space + 1).trim();

    const int day = number (pieces[0]), month = number (pieces[1]), year = number (pieces[2]);
    // The month is tested before daysInMonth uses it. 29/02/1900 fails, 29/02/2000 passes.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth (month, year))
    {
        entry.error = "Date impossible : " + first + juce::String::fromUTF8 (". Écrivez JJ/MM/AAAA, par exemple 05/07/2024.");
        return entry;
    }

    // From the values, so "007" gives the same folder date as "7".
    entry.date = pieces[2] + "-" + juce::String (month).paddedLeft ('0', 2) + "-" + juce::String (day).paddedLeft ('0', 2);
    return entry;
}
} // namespace orv
