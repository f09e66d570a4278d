/*
 * Checks the Allen & Heath name request and stream parser against MIDI bytes written out by hand.
 * The byte table runs through parse(), which feeds a whole list to a new parser, and describe(),
 * which turns the events into one short string to compare. nameReply() builds well-formed SysEx
 * replies, which some cases then cut, extend or restart. The test of split reads keeps a single
 * parser and feeds it one byte per call.
 */
#include "console/AllenHeath.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

namespace
{
// Byte by byte: GCC 12 warns falsely about vector::insert of short ranges.
void append (Bytes& out, const Bytes& more)
{
    for (auto b : more)
        out.push_back (b);
}

// A new parser for each call, so no bank, running status or half-read SysEx passes from one case
// to the next.
std::vector<orv::AhEvent> parse (int base, const Bytes& bytes)
{
    orv::AllenHeathParser parser (base);
    std::vector<orv::AhEvent> events;
    parser.feed (bytes.data(), bytes.size(), events);
    return events;
}

// Eleven bytes come before the name: eight fixed ones, the base channel, 02 for a reply, then the
// channel. The name is copied by length, so one that holds a NUL goes in whole.
Bytes nameReply (int base, int channel, const std::string& name)
{
    Bytes out { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x01, 0x00, (uint8_t) base, 0x02, (uint8_t) channel };
    for (auto c : name)
        out.push_back ((uint8_t) c);
    out.push_back (0xF7);
    return out;
}

// "s12" for a scene, "n5=Kick" for a name.
juce::String describe (const std::vector<orv::AhEvent>& events)
{
    juce::StringArray out;
    for (const auto& e : events)
        out.add (e.kind == orv::AhEvent::scene ? "s" + juce::String (e.number)
                                                : "n" + juce::String (e.channel) + "=" + e.text);
    // No events give "", which is how the table says that the input must be ignored.
    return out.joinIntoString (" ");
}
} // namespace

TEST (AllenHeath, NameRequestBytes)
{
    // The base is the ninth byte and the channel the eleventh. The parentheses keep the commas of
    // the braces from splitting the macro's arguments.
    EXPECT_EQ (orv::ahNameRequest (0, 0), (Bytes { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x01, 0x00, 0x00, 0x01, 0x00, 0xF7 }));
    EXPECT_EQ (orv::ahNameRequest (15, 127), (Bytes { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x01, 0x00, 0x0F, 0x01, 0x7F, 0xF7 }));
}

TEST (AllenHeath, ByteStreamTable)
{
    struct Case
    {
        const char* what;
        int base;
        Bytes bytes;
        const char* events;
    };
    const auto reply = nameReply (0, 5, "Kick");
    auto interrupted = nameReply (0, 3, "Sn");
    interrupted.pop_back();
    // With its F7 gone, the reply is still open when C0 arrives: the partial name is dropped and
    // 02 becomes scene 3.
    append (interrupted, { 0xC0, 0x02 });
    auto withClock = nameReply (0, 9, "H");
    withClock.pop_back();
    // FE may fall between any two bytes: it must neither end the SysEx nor enter the name, so "H"
    // and "at" join.
    append (withClock, { 0xFE, 'a', 't', 0xF7 });
    Bytes restarted { 0xF0, 0x01, 0x02 };
    append (restarted, reply);

    // A scene is bank * 128 + program + 1: bank 1, program 4 gives 133. The bank is 0 until one is
    // selected.
    const Case cases[] = {
        { "bank 0 program 0", 0, { 0xB0, 0x00, 0x00, 0xC0, 0x00 }, "s1" },
        { "bank 1 program 4", 0, { 0xB0, 0x00, 0x01, 0xC0, 0x04 }, "s133" },
        { "program without bank", 0, { 0xC0, 0x7F }, "s128" },
        { "same program twice", 0, { 0xC0, 0x03, 0xC0, 0x03 }, "s4 s4" },
        { "running status", 0, { 0xC0, 0x01, 0x02, 0x03 }, "s2 s3 s4" },
        { "bank by running status", 0, { 0xB0, 0x00, 0x02, 0x00, 0x03, 0xC0, 0x00 }, "s385" },
        { "clock inside a program change", 0, { 0xC0, 0xF8, 0x05 }, "s6" },
        { "clock inside a bank select", 0, { 0xB0, 0x00, 0xF8, 0x01, 0xFE, 0xC0, 0xFF, 0x00 }, "s129" },
        { "channel 5", 4, { 0xB4, 0x00, 0x01, 0xC4, 0x00, 0xC0, 0x01 }, "s129" },
        { "other channel ignored", 0, { 0xB1, 0x00, 0x01, 0xC1, 0x00 }, "" },
        { "bank LSB ignored", 0, { 0xB0, 0x20, 0x05, 0xC0, 0x00 }, "s1" },
        { "other messages ignored", 0, { 0x90, 0x40, 0x7F, 0xE0, 0x00, 0x40, 0xD0, 0x10, 0xC0, 0x00 }, "s1" },
        { "data without status", 0, { 0x05, 0x06, 0xC0, 0x00 }, "s1" },
        { "system common clears running status", 0, { 0xC0, 0x01, 0xF3, 0x02, 0x03 }, "s2" },
        { "stray F7 changes nothing", 0, { 0xC0, 0xF7, 0x01 }, "s2" },
        { "name reply", 0, reply, "n5=Kick" },
        { "empty name", 0, nameReply (0, 7, ""), "n7=" },
        { "name up to NUL", 0, nameReply (0, 2, std::string ("Gt\0xx", 5)), "n2=Gt" },
        { "name for another channel", 1, reply, "" },
        { "reply with request code", 0, { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x01, 0x00, 0x00, 0x01, 0x05, 'x', 0xF7 }, "" },
        { "other manufacturer", 0, { 0xF0, 0x00, 0x00, 0x1B, 0x50, 0x10, 0x01, 0x00, 0x00, 0x02, 0x05, 'x', 0xF7 }, "" },
        { "too short", 0, { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x01, 0x00, 0x00, 0x02, 0xF7 }, "" },
        { "bytes 6 and 7 not examined", 0, { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x7F, 0x7F, 0x00, 0x02, 0x01, 'B', 0xF7 }, "n1=B" },
        { "SysEx cut by a program change", 0, interrupted, "s3" },
        { "real-time byte inside SysEx", 0, withClock, "n9=Hat" },
        { "SysEx clears running status", 0, { 0xC0, 0x01, 0xF0, 0xF7, 0x02 }, "s2" },
        { "SysEx restarted by F0", 0, restarted, "n5=Kick" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (parse (c.base, c.bytes)), c.events) << c.what;
}

TEST (AllenHeath, StateCarriesAcrossReads)
{
    // The last 05 has no status byte of its own: running status and the kept bank make it 128 + 5
    // + 1 = 134.
    const auto reply = nameReply (0, 12, "Voix lead");
    Bytes stream { 0xB0, 0x00, 0x01, 0xC0, 0x04, 0x05 };
    append (stream, reply);

    orv::AllenHeathParser parser (0);
    std::vector<orv::AhEvent> events;
    for (auto b : stream)
        parser.feed (&b, 1, events);
    EXPECT_EQ (describe (events), "s133 s134 n12=Voix lead");
}

TEST (AllenHeath, SysExDataStopsAt256Bytes)
{
    const auto events = parse (0, nameReply (0, 1, std::string (400, 'n')));
    ASSERT_EQ (events.size(), 1u);
    // The eleven bytes before the name count towards the 256, so 245 letters remain. The reply is
    // cut short, not dropped.
    EXPECT_EQ (events[0].text, juce::String::repeatedString ("n", 256 - 11));
}
