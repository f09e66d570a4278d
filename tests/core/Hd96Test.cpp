/*
 * Pins the bytes sent to an HD96 console and how its messages are turned into updates, all in
 * memory and without a socket. Expected bytes are built by small local encoders, so an error in
 * the program's own encoder cannot hide itself in both halves of a comparison. Those encoders nest
 * text into values, entries and groups, and the finished message goes through `hdEachUpdate`,
 * which hands over one update at a time to a callback. The walk returns true unless a callback
 * ends it, so malformed input shows up as absent updates rather than as a false result.
 */
#include "console/Hd96.h"
#include "console/Protobuf.h"
#include "console/Zmtp.h"

#include <gtest/gtest.h>

#include <malloc.h>

using Bytes = std::vector<uint8_t>;

namespace
{
// Byte by byte: GCC 12 warns falsely about vector::insert of short ranges.
void append (Bytes& out, const Bytes& more)
{
    for (auto b : more)
        out.push_back (b);
}

// Length-delimited field written out by hand (lengths below 16384), independent of pbField.
Bytes ld (int field, const Bytes& body)
{
    // Field number and wire type 2 share one tag byte, so field 2 gives 0x12. This holds for
    // fields 1 to 15 only; from 16 on the tag needs a second byte.
    Bytes out { (uint8_t) (field << 3 | 2) };
    // The low seven bits go first, with the top bit announcing another byte: a body of 200 bytes
    // gets the length C8 01.
    if (body.size() < 128)
        out.push_back ((uint8_t) body.size());
    else
        append (out, { (uint8_t) (body.size() | 0x80), (uint8_t) (body.size() >> 7) });
    append (out, body);
    return out;
}

Bytes text (const std::string& s) { return { s.begin(), s.end() }; }

Bytes cat (std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        append (out, p);
    return out;
}

// `value` must already be encoded as fields, as in `ld (2, text ("x"))`. The result is a bare
// entry; the caller still wraps it in one more field 2, the group, to make a message.
Bytes entry (const std::string& path, const Bytes& value) { return ld (2, cat ({ ld (1, text (path)), ld (2, value) })); }

const std::string scene = "msg:SharedTransient;pt:Automation/0;param:CurrentScene;";
const std::string sceneName = "msg:SharedTransient;pt:Automation/0;param:CurrentSceneName;";
std::string input (const std::string& n) { return "msg:SharedParameter;pt:enVirtualMicInputs/" + n + ";param:Name;"; }

// Copies each update out and lets the walk run on. It also expects the walk to return true, so
// each message passed here, even a cut or malformed one, must not be reported as stopped.
std::vector<orv::HdUpdate> updatesOf (const Bytes& message)
{
    std::vector<orv::HdUpdate> updates;
    EXPECT_TRUE (orv::hdEachUpdate (message.data(), message.size(), [&] (const orv::HdUpdate& u) {
        updates.push_back (u);
        return true;
    }));
    return updates;
}

// glibc serves large blocks through mmap and counts them in `hblkhd`, not in `uordblks`; without
// the sum a single huge buffer would go unnoticed.
size_t heapInUse()
{
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

// Two scene paths come first, then 128 inputs, so input n sits at index n + 2 and the last, 127,
// at 129.
TEST (Hd96, SubscriptionBytesForTheScenePath)
{
    const auto paths = orv::hdSubscriptionPaths();
    ASSERT_EQ (paths.size(), 130);
    EXPECT_EQ (paths[0], "msg:SharedTransient;pt:Automation/0;param:CurrentScene;");
    EXPECT_EQ (paths[1], "msg:SharedTransient;pt:Automation/0;param:CurrentSceneName;");
    EXPECT_EQ (paths[2], "msg:SharedParameter;pt:enVirtualMicInputs/0;param:Name;");
    EXPECT_EQ (paths[129], "msg:SharedParameter;pt:enVirtualMicInputs/127;param:Name;");

    const auto frame = orv::zFrame (0x00, orv::hdSubscribe (paths[0]));
    // Counted from the inside: the path is 55 bytes (0x37), its field 57 (0x39), and with the four
    // bytes 0A 02 08 01 and a two-byte header the body of the outer field is 63 (0x3F). Its own
    // header makes 65 (0x41), and the frame's flag and size bytes make 67.
    ASSERT_EQ (frame.size(), 67u);
    EXPECT_EQ (Bytes (frame.begin(), frame.begin() + 12),
               (Bytes { 0x00, 0x41, 0x1A, 0x3F, 0x0A, 0x02, 0x08, 0x01, 0x1A, 0x39, 0x22, 0x37 }));
    EXPECT_EQ (std::string (frame.begin() + 12, frame.end()), scene);

    // A path of 200 bytes needs two-byte lengths at every level.
    const auto longSub = orv::hdSubscribe (juce::String::repeatedString ("p", 200));
    // D2 01 is 0x52 + 128 = 210, which is 4 + 3 + 203, and CB 01 is 203, the 200-byte path with
    // its tag and two length bytes.
    EXPECT_EQ (Bytes (longSub.begin(), longSub.begin() + 11),
               (Bytes { 0x1A, 0xD2, 0x01, 0x0A, 0x02, 0x08, 0x01, 0x1A, 0xCB, 0x01, 0x22 }));
    EXPECT_EQ (longSub.size(), 3u + 4 + 3 + 3 + 200);
}

TEST (Hd96, ReadyAnnouncesAddressDealerAndIdentity)
{
    const auto ready = orv::hdReady ("10.0.0.7");
    // In a ZMTP command a name has a one-byte length and a property value a four-byte one, high
    // byte first. The body comes to 6 + 23 + 22 + 32 = 83 bytes, so it fits a short frame with a
    // single size byte after the command flag 0x04.
    const auto expected = cat ({ Bytes { 5 }, text ("READY"),
                                 Bytes { 10 }, text ("IP-Address"), Bytes { 0, 0, 0, 8 }, text ("10.0.0.7"),
                                 Bytes { 11 }, text ("Socket-Type"), Bytes { 0, 0, 0, 6 }, text ("DEALER"),
                                 Bytes { 8 }, text ("Identity"), Bytes { 0, 0, 0, 19 }, text ("OrvoRavelo_10.0.0.7") });
    EXPECT_EQ (ready, cat ({ Bytes { 0x04, (uint8_t) expected.size() }, expected }));
}

TEST (Hd96, UpdatesKeepTheirOrderAndTheLastValueText)
{
    // Unknown fields are planted at the three levels, message, group and value, and must be
    // skipped without disturbing their neighbours. The scene's value holds text in both field 2
    // and field 3, and the later "12" must replace "first".
    const auto message = cat ({
        ld (1, text ("ignored top-level field")),
        ld (2, cat ({ entry (input ("5"), ld (2, text ("  Kick  "))),
                      entry (scene, cat ({ ld (2, text ("first")), ld (3, text ("12")) })),
                      entry (sceneName, cat ({ ld (1, text ("not a value")), ld (3, text ("Intro")) })),
                      ld (3, text ("not an entry")) })),
        ld (2, cat ({ entry (input ("127"), ld (3, text ("Voix"))) })),
    });

    const auto updates = updatesOf (message);
    ASSERT_EQ (updates.size(), 4u);
    EXPECT_EQ (updates[0].kind, orv::HdUpdate::inputName);
    EXPECT_EQ (updates[0].input, 5);
    EXPECT_EQ (updates[0].value, "  Kick  "); // the link trims when storing
    EXPECT_EQ (updates[1].kind, orv::HdUpdate::sceneValue);
    EXPECT_EQ (updates[1].value, "12");
    EXPECT_EQ (updates[2].kind, orv::HdUpdate::sceneName);
    EXPECT_EQ (updates[2].value, "Intro");
    EXPECT_EQ (updates[3].input, 127);
    EXPECT_EQ (updates[3].value, "Voix");
}

TEST (Hd96, UpdatesThatAreNotFollowedAreDropped)
{
    // Each message breaks one condition. Bytes 10 05 are field 2 as a number instead of text, and
    // 2147483648 is one more than a 32-bit int holds, so it must not wrap into a valid input.
    const std::pair<const char*, Bytes> cases[] = {
        { "no value", ld (2, ld (2, ld (1, text (scene)))) },
        { "empty value", ld (2, cat ({ ld (2, cat ({ ld (1, text (scene)), ld (2, {}) })) })) },
        { "value without text field", ld (2, entry (scene, ld (1, text ("x")))) },
        { "value text as varint", ld (2, entry (scene, Bytes { 0x10, 0x05 })) },
        { "no path", ld (2, ld (2, ld (2, ld (2, text ("x"))))) },
        { "other path", ld (2, entry ("msg:SharedParameter;pt:enVirtualMicInputs/5;param:Mute;", ld (2, text ("x")))) },
        { "input 128", ld (2, entry (input ("128"), ld (2, text ("x")))) },
        { "input without digits", ld (2, entry (input ("a"), ld (2, text ("x")))) },
        { "input -1", ld (2, entry (input ("-1"), ld (2, text ("x")))) },
        { "input 2147483648", ld (2, entry (input ("2147483648"), ld (2, text ("x")))) },
        { "entry as field 1", ld (2, ld (1, cat ({ ld (1, text (scene)), ld (2, ld (2, text ("x"))) }))) },
        { "path over 256 bytes", ld (2, entry (input ("5" + std::string (300, ' ')), ld (2, text ("x")))) },
    };
    for (const auto& [what, message] : cases)
        EXPECT_TRUE (updatesOf (message).empty()) << what;

    // A message cut inside its second group still gives the first group's update.
    auto cut = cat ({ ld (2, entry (scene, ld (2, text ("7")))), ld (2, entry (sceneName, ld (2, text ("Outro")))) });
    // The second group now declares three bytes more than are left, so it must be dropped whole
    // instead of giving "Ou" as a scene name.
    cut.resize (cut.size() - 3);
    const auto updates = updatesOf (cut);
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (updates[0].value, "7");
}

TEST (Hd96, TextFromThePeerIsDecodedStrictly)
{
    // A refused sequence gives one U+FFFD per byte, and decoding resumes at the next byte, so the
    // "x" after 0xFF survives. A zero byte ends the text. The empty case may pass a null pointer
    // with size 0.
    const std::pair<Bytes, juce::String> cases[] = {
        { text ("Basse"), "Basse" },
        { { 'V', 0xC3, 0xA9, 'r', 'o' }, juce::String (juce::CharPointer_UTF8 ("V\xc3\xa9ro")) },
        { { 0xF0, 0x9F, 0x8E, 0xB8 }, juce::String::charToString ((juce::juce_wchar) 0x1F3B8) },
        { { 'a', 0xC3 }, juce::String ("a") + juce::String::charToString (0xFFFD) },        // cut sequence
        { { 0xE0, 0x80, 0x80 }, juce::String::repeatedString (juce::String::charToString (0xFFFD), 3) }, // overlong
        { { 0xED, 0xA0, 0x80 }, juce::String::repeatedString (juce::String::charToString (0xFFFD), 3) }, // surrogate
        { { 0xF4, 0x90, 0x80, 0x80 }, juce::String::repeatedString (juce::String::charToString (0xFFFD), 4) }, // > U+10FFFF
        { { 0xFF, 'x' }, juce::String::charToString (0xFFFD) + "x" },
        { { 'a', 0x00, 'b' }, "a" },
        { {}, "" },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ (orv::hdText (bytes.data(), bytes.size()), expected);
}

// A console names things in a few dozen characters; a peer's megabyte of text is cut, never
// inside a character.
TEST (Hd96, LongValuesAreCutAtACharacterBoundary)
{
    // The leading "a" puts the two-byte accents out of step with an even limit. 1 + 511 * 2 is
    // 1023 bytes, and a 512th accent would straddle byte 1024.
    std::string accents;
    for (int i = 0; i < 700; ++i)
        accents += "\xc3\xa9";
    const auto updates = updatesOf (ld (2, entry (sceneName, ld (2, text ("a" + accents)))));
    ASSERT_EQ (updates.size(), 1u);
    EXPECT_EQ (updates[0].value, juce::String ("a") + juce::String::repeatedString (juce::String::charToString (0xE9), 511));
}

// One 64 MiB frame of `08 01` pairs is 32 million fields: walking them may not collect them, and
// a stop request must end the walk long before its end.
TEST (Hd96, MillionsOfTinyFieldsAreWalkedWithoutMemoryAndStopOnRequest)
{
    Bytes message;
    // Reserved up front so that filling it does not reallocate. The closing update takes 66 of the
    // 128 bytes left free, which keeps the message within `zMaxBody`.
    message.reserve (orv::zMaxBody);
    while (message.size() < orv::zMaxBody - 128)
        append (message, { 0x08, 0x01 });
    append (message, ld (2, entry (scene, ld (2, text ("9")))));

    // Measured once the message exists, so its own 64 MiB stays out of the growth. Even one byte
    // kept per field would add about 32 MiB, far over the 1 MiB allowed.
    const auto before = heapInUse();
    size_t highest = before;
    int checks = 0;
    std::vector<juce::String> seen;
    const bool whole = orv::hdEachUpdate (
        message.data(), message.size(),
        [&] (const orv::HdUpdate& u) {
            seen.push_back (u.value);
            return true;
        },
        [&] {
            ++checks;
            highest = std::max (highest, heapInUse());
            return true;
        });
    EXPECT_TRUE (whole);
    EXPECT_EQ (seen, std::vector<juce::String> { "9" });
    EXPECT_GT (checks, 1000) << "the stop check must come every few thousand fields";
    EXPECT_LT (highest - before, (size_t) 1 << 20) << "heap grew during the walk";

    // Asked to stop: the walk ends at the next check, before the update at the end.
    checks = 0;
    seen.clear();
    EXPECT_FALSE (orv::hdEachUpdate (
        message.data(), message.size(),
        [&] (const orv::HdUpdate& u) {
            seen.push_back (u.value);
            // True on the first two checks and false on the third. A count of exactly 3 shows that
            // the walk does not ask again after a refusal.
            return true;
        },
        [&] { return ++checks < 3; }));
    EXPECT_EQ (checks, 3);
    EXPECT_TRUE (seen.empty());

    // `use` may end the walk too.
    const auto two = cat ({ ld (2, entry (scene, ld (2, text ("1")))), ld (2, entry (scene, ld (2, text ("2")))) });
    int calls = 0;
    // The callback returns false at its first call, since 1 > 5 does not hold, so the second
    // update must not be delivered.
    EXPECT_FALSE (orv::hdEachUpdate (two.data(), two.size(), [&] (const orv::HdUpdate&) { return ++calls > 5; }));
    EXPECT_EQ (calls, 1);
}
