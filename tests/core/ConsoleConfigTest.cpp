/*
 * Checks the console settings' stored text form, in both directions, and the folding of names to
 * plain text for comparison. The stored form is five pieces split by bars: kind, host, port,
 * listen port and MIDI channel. Reading it never fails: odd numbers are clamped or read as 0, and
 * a wrong number of pieces gives the default settings.
 */
#include "console/ConsoleConfig.h"
#include "console/PlainText.h"

#include <gtest/gtest.h>

using namespace orv;

TEST (ConsoleConfig, ReadsTheStoredForm)
{
    struct Case { const char* text; int kind; const char* host; int port, listenPort, midiChannel; };
    // Kind is held to 0-6 and the MIDI channel to 1-16, so 9 becomes 6 and 40 becomes 16.
    const Case cases[] = {
        { "2|192.168.1.20|7001|7000|1", 2, "192.168.1.20", 7001, 7000, 1 },
        { "1|10.0.0.5|9990|0|1", 1, "10.0.0.5", 9990, 0, 1 },
        // Out of range values are clamped, not rejected.
        { "9|x|1|2|40", 6, "x", 1, 2, 16 },
        { "-3|x|1|2|0", 0, "x", 1, 2, 1 },
        { "0|x|1|2|3", 0, "x", 1, 2, 3 },
        // C atoi rules: leading digits count, none gives 0.
        { "4abc|h|51325x|zz|5 ", 4, "h", 51325, 0, 5 },
        { "3||0|9100|", 3, "", 0, 9100, 1 },
        // Anything but five pieces is no console at all.
        { "", 0, "", 0, 0, 1 },
        { "2|192.168.1.20|7001|7000", 0, "", 0, 0, 1 },
        { "2|192.168.1.20|7001|7000|1|", 0, "", 0, 0, 1 },
        { "||||||", 0, "", 0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        const auto config = ConsoleConfig::fromString (c.text);
        EXPECT_EQ (config.kind, c.kind) << c.text;
        EXPECT_EQ (config.host, juce::String (c.host)) << c.text;
        EXPECT_EQ (config.port, c.port) << c.text;
        EXPECT_EQ (config.listenPort, c.listenPort) << c.text;
        EXPECT_EQ (config.midiChannel, c.midiChannel) << c.text;
    }
    // Four bars make five empty pieces, so this form is accepted: the empty channel reads as 0 and
    // is raised to 1.
    EXPECT_EQ (ConsoleConfig::fromString ("||||").kind, 0);
    EXPECT_EQ (ConsoleConfig::fromString ("||||").midiChannel, 1);
}

TEST (ConsoleConfig, WritesTheFormItReads)
{
    // The MIDI channel is left unset: the 1 at the end of the text is its default.
    ConsoleConfig digico;
    digico.kind = 2;
    digico.host = "192.168.1.20";
    digico.port = 7001;
    digico.listenPort = 7000;
    EXPECT_EQ (digico.toString(), "2|192.168.1.20|7001|7000|1");

    const auto back = ConsoleConfig::fromString ("5|172.16.0.9|51325|0|12");
    EXPECT_EQ (back.toString(), "5|172.16.0.9|51325|0|12");
}

TEST (ConsolePlainText, FoldsNamesForComparison)
{
    struct Case { const char* text; const char* folded; };
    // Case and accents go, and each run of other characters becomes one space, with none at either
    // end. Some literals are split in two because a hex escape would take a following "c" or "e"
    // as another digit.
    const Case cases[] = {
        { "Hey-Jude (Live)", "hey jude live" },
        { "hey  jude live", "hey jude live" },
        { "\xc3\x89" "clair", "eclair" },
        { "  --Ça  m'énerve!! ", "ca m enerve" },
        { "\xc3\x80 bient\xc3\xb4t, Se\xc3\xb1or", "a bientot senor" },
        { "Track_07", "track 07" },
        { "", "" },
        { " !? ", "" },
        // Letters outside the 24 pairs are not letters to the C library: they split words.
        { "Ma\xc3\x9f" "e", "ma e" },
        { "Don\xe2\x80\x99t Stop", "don t stop" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plainText (juce::String::fromUTF8 (c.text)), juce::String::fromUTF8 (c.folded)) << c.text;
}
