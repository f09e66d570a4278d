/*
 * Checks the query encoder and the datagram parser. Queries are compared with packets written out
 * by hand; the parser is fed packets encoded by a Python script, then damaged, badly encoded and
 * deeply nested ones built from the small helpers below. The rule behind the damaged cases is that
 * decoding stops at the fault and returns what came before it, so a caller sees a shorter list,
 * not an error.
 */
#include "console/Osc.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace orv;

namespace
{
std::string bytesOf (const juce::MemoryBlock& block)
{
    // The length is passed because the packets contain NULs, at which a plain C string would end.
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

std::vector<OscMessage> parse (const std::string& bytes) { return oscParse (bytes.data(), bytes.size()); }

std::string be32 (uint32_t v)
{
    return { char (v >> 24), char (v >> 16), char (v >> 8), char (v) };
}

// A bundle starts with its name in 8 bytes and a time tag of 8, here zero. The two messages below
// are 12 bytes long each, which the wrong element size of 13 further down relies on.
const std::string bundleHead = std::string ("#bundle\0", 8) + std::string (8, '\0');
const std::string messageA = std::string ("/a\0\0,i\0\0", 8) + be32 (7);
const std::string messageB = std::string ("/b\0\0,s\0\0ok\0\0", 12);
} // namespace

TEST (OscQuery, AddsTheQueryMarkAndPadsWithOneToFourNuls)
{
    struct Case { const char* address; std::string bytes; };
    // Address and tag string are padded to a multiple of four: /Console/Name/? has 15 characters
    // and takes 16 bytes, then the empty tag string takes 4, making 20.
    const Case cases[] = {
        { "/Console/Name", std::string ("/Console/Name/?\0,\0\0\0", 20) },
        // "/a" + "/?" is four bytes long: a whole word of NULs follows, never none.
        { "/a", std::string ("/a/?\0\0\0\0,\0\0\0", 12) },
        { "/ab", std::string ("/ab/?\0\0\0,\0\0\0", 12) },
        { "/abc", std::string ("/abc/?\0\0,\0\0\0", 12) },
        { "/abcd", std::string ("/abcd/?\0,\0\0\0", 12) },
        { "/Input_Channels/7/Channel_Input/name",
          std::string ("/Input_Channels/7/Channel_Input/name/?\0\0,\0\0\0", 44) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bytesOf (oscQuery (c.address)), c.bytes) << c.address;
}

// liblo encodes, the expected texts are written by hand in the script.
TEST (OscParse, DecodesWhatLibloEncodes)
{
    const auto run = test::runPython (test::supportFile ("osc_datagrams.py").getFullPathName());
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto cases = juce::JSON::parse (run.output);
    ASSERT_TRUE (cases.isArray()) << run.output;
    // Without a minimum, a script that printed an empty list would pass with nothing checked.
    ASSERT_GT (cases.size(), 15);

    for (const auto& c : *cases.getArray())
    {
        juce::MemoryBlock datagram;
        datagram.loadFromHexString (c["hex"].toString());
        const auto messages = oscParse (datagram.getData(), datagram.getSize());
        const auto& expected = *c["messages"].getArray();
        // Has to stop the test on a mismatch, since the loop indexes the expected list by the
        // decoded one.
        ASSERT_EQ (messages.size(), (size_t) expected.size()) << c["hex"].toString();
        for (size_t i = 0; i < messages.size(); ++i)
        {
            EXPECT_EQ (messages[i].address, expected[(int) i][0].toString());
            juce::StringArray args;
            for (const auto& a : *expected[(int) i][1].getArray())
                args.add (a.toString());
            EXPECT_EQ (messages[i].args, args) << messages[i].address << ": " << messages[i].args.joinIntoString ("|");
        }
    }
}

TEST (OscParse, MalformedDatagramsKeepWhatWasDecoded)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<std::pair<const char*, juce::StringArray>> messages;
    };
    const std::string nineteen = (bundleHead + "\0\0\0").substr (0, 19);
    // The element claiming 13 bytes has only 12 left. A fault inside a message keeps the arguments
    // before it: of two integers, the second cut after two bytes, the 1 stays. Behind an unknown
    // tag the position of later arguments is uncertain, so the integer there is not read either.
    const Case cases[] = {
        { "empty", "", {} },
        { "bundle of 19 bytes", nineteen, {} },
        { "bundle header only", bundleHead, {} },
        { "bundle with a zero-size element",
          bundleHead + be32 ((uint32_t) messageA.size()) + messageA + be32 (0) + messageB, { { "/a", { "7" } } } },
        { "bundle with an element larger than the rest",
          bundleHead + be32 ((uint32_t) messageA.size()) + messageA + be32 (13) + messageB, { { "/a", { "7" } } } },
        { "bundle with a cut size word", bundleHead + be32 ((uint32_t) messageA.size()) + messageA + "\0\0", { { "/a", { "7" } } } },
        { "no NUL at all", "/abc", {} },
        { "address without slash", std::string ("abc\0,i\0\0\0\0\0\1", 12), {} },
        { "no type tag string", std::string ("/abc\0\0\0\0", 8), { { "/abc", {} } } },
        { "type tags without NUL", std::string ("/abc\0\0\0\0,iii", 12), { { "/abc", {} } } },
        { "integer cut short", std::string ("/a\0\0,ii\0\0\0\0\1\0\0", 14), { { "/a", { "1" } } } },
        { "string without NUL", std::string ("/a\0\0,is\0\0\0\0\2abc", 15), { { "/a", { "2" } } } },
        { "unknown tag first", std::string ("/a\0\0,ci\0\0\0\0\1", 12), { { "/a", {} } } },
        { "tags end before the datagram", std::string ("/a\0\0,", 5), { { "/a", {} } } },
    };
    for (const auto& c : cases)
    {
        const auto messages = parse (c.bytes);
        ASSERT_EQ (messages.size(), c.messages.size()) << c.what;
        for (size_t i = 0; i < messages.size(); ++i)
        {
            EXPECT_EQ (messages[i].address, juce::String (c.messages[i].first)) << c.what;
            EXPECT_EQ (messages[i].args, c.messages[i].second) << c.what;
        }
    }
}

TEST (OscParse, HostileInputStaysSafe)
{
    // Bytes that are not UTF-8 still give a text, never a crash or an empty string.
    const auto latin = parse (std::string ("/n\0\0,s\0\0\xe9t\xe9\0", 12));
    // Three bytes give three characters, because invalid UTF-8 is read with one character per
    // byte.
    ASSERT_EQ (latin.size(), 1u);
    EXPECT_EQ (latin[0].args.size(), 1);
    EXPECT_EQ (latin[0].args[0].length(), 3);
    // An overlong NUL that the framework would take for UTF-8: read byte by byte too.
    const auto overlong = parse (std::string ("/n\0\0,s\0\0Kick\xc0\x80\0\0", 16));
    ASSERT_EQ (overlong.size(), 1u);
    ASSERT_EQ (overlong[0].args.size(), 1);
    // C0 and 80 become the characters U+00C0 and U+0080, written here in UTF-8 as C3 80 and C2 80.
    EXPECT_EQ (overlong[0].args[0], juce::String::fromUTF8 ("Kick\xc3\x80\xc2\x80"));

    // Bundles nested thousands of levels deep do not exhaust the stack.
    std::string nested = messageA;
    // A level adds 20 bytes, 16 of header and 4 of size, so the datagram grows to about 60 KB.
    // Beyond the depth limit the inner bundle is dropped, and with it the only message.
    for (int level = 0; level < 3000; ++level)
        nested = bundleHead + be32 ((uint32_t) nested.size()) + nested;
    EXPECT_TRUE (parse (nested).empty());

    // A few levels, as any sender might nest them, still decode.
    std::string shallow = messageA;
    for (int level = 0; level < 8; ++level)
        shallow = bundleHead + be32 ((uint32_t) shallow.size()) + shallow;
    ASSERT_EQ (parse (shallow).size(), 1u);

    EXPECT_TRUE (oscParse (nullptr, 0).empty());
}
