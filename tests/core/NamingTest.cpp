/*
 * Table tests for the text helpers that turn indexes, typed names, times and dates into what is
 * shown or used in file names, and for the colour picked from a name. A test loops over rows of
 * input and exact result and prints the input on failure, so the failing row can be found. Rows
 * share no state and may be added in any order.
 */
#include "model/Naming.h"
#include "model/Tour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orv;

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (Naming, DefaultNamesHaveAtLeastTwoDigits)
{
    // The number is the index plus one, padded to two digits and growing beyond them. The last row
    // needs a sum wider than int, which 2147483647 + 1 overflows.
    const std::pair<int, const char*> cases[] = {
        { 0, "INPUT 01" }, { 8, "INPUT 09" }, { 9, "INPUT 10" }, { 99, "INPUT 100" },
        { 127, "INPUT 128" }, { -1, "INPUT 00" }, { 999, "INPUT 1000" },
        { std::numeric_limits<int>::max(), "INPUT 2147483648" },
    };
    for (const auto& [index, expected] : cases)
        EXPECT_EQ (defaultName (index), expected) << index;
}

TEST (Naming, AutoColourFollowsTheFirstMatchingFamily)
{
    // Red is also what a name gets when no keyword matches, as Ohm and Subway show; grey goes to
    // blank and default names.
    constexpr std::uint32_t grey = 0xff7b7f88, red = 0xfff0474c, lightGrey = 0xff9a9da4, darkGrey = 0xff6c7078,
                            magenta = 0xffe356e0, orange = 0xfff07a28, yellow = 0xfff2c21b, violet = 0xff9a7bff,
                            green = 0xff22d27c, blue = 0xff2fb6e8, turquoise = 0xff4ee0c8, pink = 0xffff9fb0;

    // With two keywords in a name the family tested first decides: Kick_Sub is orange although Sub
    // alone is yellow. Reordering the families changes such rows.
    const std::pair<const char*, std::uint32_t> cases[] = {
        // blank or default names
        { "", grey }, { "   ", grey }, { "-_/.", grey }, { " . - ", grey },
        { "INPUT 12", grey }, { "input-3", grey }, { "INPUT", grey }, { "Inputs", red },
        // word starts and whole words, thanks to the padding
        { "OH L", orange }, { "Ohm", red }, { "Cue", magenta }, { "Cuenca", red },
        { "Kick_In", orange }, { "kick.out", orange }, { "BD", orange }, { "SN/top", orange },
        // earlier families win
        { "Kick_Sub", orange }, { "Key Bass", yellow }, { "Trig Kick", lightGrey }, { "Amb Drum", darkGrey },
        { "Click Kick", magenta },
        // one of each family
        { "Public L", darkGrey }, { "Talkback", darkGrey }, { "Playback 1", magenta }, { "PB L", magenta },
        { "Contrebasse", yellow }, { "Moog", yellow }, { "Sub", yellow }, { "Subway", red },
        { "Nord L", violet }, { "Piano", violet }, { "Pad", violet }, { "Gtr Acou", green }, { "AC Gtr", green },
        { "Sax Alto", blue }, { "Cor", blue }, { "Corde", red }, { "Video", turquoise }, { "Mac", turquoise },
        { "Master L", pink }, { "Mix", pink }, { "Mixette", red }, { "Voix Lead", red },
        // accented capitals are lowered; accents stay and do not match unaccented keywords
        { "\xc3\x89" "cho", red }, { "BATTERIE", orange },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (autoColourArgb (utf8 (name)), expected) << name;
}

TEST (Naming, SafeNameMakesOneLegalVisibleName)
{
    // Forbidden punctuation is dropped, while a control character becomes a space, so three of
    // them between a and b leave three. Stops and spaces in front are stripped until neither is
    // left. Some literals are split because a hex escape would swallow a following b or e.
    const std::pair<const char*, const char*> cases[] = {
        { "  ../Tourn\xc3\xa9" "e: \xc3\xa9t\xc3\xa9 2024  ", "Tourn\xc3\xa9" "e \xc3\xa9t\xc3\xa9 2024" },
        { "...cache", "cache" },
        { ". . x", "x" }, // a stop uncovered by the trim must go too, or the name would be hidden
        { " .", "" },
        { "a\"#@,;:<>*^|?\\/b", "ab" },
        { "   ", "" },
        { "///", "" },
        { "Lyon  ", "Lyon" },
        // No control character in a file name, whoever typed, pasted or sent the name.
        { "Guitare\tacoustique", "Guitare acoustique" },
        { "Voix\nlead\r\n", "Voix lead" },
        { "\t.\t.cache", "cache" },
        { "a\x01\x1f\x7f" "b", "a   b" },
        { "Nappe\xc2\x85pad\xc2\x9f", "Nappe pad" }, // C1 controls
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ (safeName (utf8 (in)), utf8 (expected)) << in;

    // 60 characters, not bytes; the cut is trimmed again.
    const auto accented = juce::String::repeatedString (utf8 ("\xc3\xa9"), 100);
    // The 100 accented letters take 200 bytes, so a limit counted in bytes would leave only 30 of
    // them.
    EXPECT_EQ (safeName (accented), juce::String::repeatedString (utf8 ("\xc3\xa9"), 60));
    const auto spaced = juce::String::repeatedString ("a", 59) + " " + juce::String::repeatedString ("b", 40);
    // The cut falls just after the space, so trimming leaves 59 characters, not 60.
    EXPECT_EQ (safeName (spaced), juce::String::repeatedString ("a", 59));
}

TEST (Naming, ClockText)
{
    // Fractions are cut off, not rounded: 59.999 stays 0:59. Hours appear from 3600 on. Negative
    // times and NaN give 0:00.
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0:00" }, { 65.9, "1:05" }, { 3599.0, "59:59" }, { 59.999, "0:59" }, { 3600.0, "1:00:00" },
        { 36000.0, "10:00:00" }, { 3661.5, "1:01:01" }, { -5.0, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" }, { -std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (clock (seconds), expected) << seconds;

    // Huge and infinite times must not overflow the conversion to whole seconds.
    EXPECT_TRUE (clock (std::numeric_limits<double>::infinity()).containsChar (':'));
    EXPECT_TRUE (clock (1.0e300).containsChar (':'));
}

TEST (Naming, DateLabel)
{
    struct Case
    {
        const char* date;
        const char* venue;
        const char* expected;
    };
    // Only a date of exactly three pieces is turned round. The two spaces come with the venue:
    // present without a date, absent without a venue.
    const Case cases[] = {
        { "2024-06-21", "Lyon", "21/06/2024  Lyon" },
        { "2024-06-21", "", "21/06/2024" },
        { "2024-06", "", "2024-06" },
        { "", "Lyon", "  Lyon" },
        { "2024-06-21-2", "Nantes", "2024-06-21-2  Nantes" },
        { "2024--21", "", "21//2024" }, // an empty middle piece still counts
    };
    for (const auto& c : cases)
    {
        Show show;
        show.date = c.date;
        show.venue = c.venue;
        EXPECT_EQ (show.label(), c.expected) << c.date;
    }
}
