/*
 * Pins down the ZMTP byte layout in both directions. The building functions are compared with
 * bytes written out by hand, and the parser is given whole, cut, oversized and malformed input.
 * Parsing state stays with the caller: a position in the buffer that moves past a frame only once
 * that frame is complete, and a frame object filled by the same call.
 */
#include "console/Zmtp.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

TEST (Zmtp, FrameUsesTheShortFormUpTo255Bytes)
{
    const auto shortFrame = orv::zFrame (0x00, Bytes (255, 'x'));
    ASSERT_EQ (shortFrame.size(), 257u);
    EXPECT_EQ (shortFrame[0], 0x00);
    EXPECT_EQ (shortFrame[1], 255);

    // One byte can't hold 256, so zFrame itself sets flag 0x02 and writes the size as eight
    // big-endian bytes: 9 + 256 = 265.
    const auto longFrame = orv::zFrame (0x00, Bytes (256, 'x'));
    ASSERT_EQ (longFrame.size(), 265u);
    EXPECT_EQ (Bytes (longFrame.begin(), longFrame.begin() + 9), (Bytes { 0x02, 0, 0, 0, 0, 0, 0, 0x01, 0x00 }));
    EXPECT_EQ (longFrame[9], 'x');

    // The long flag joins the caller's own: 0x04 | 0x02 = 0x06, and 70000 is 0x011170.
    const auto longCommand = orv::zFrame (0x04, Bytes (70000, 0));
    EXPECT_EQ (Bytes (longCommand.begin(), longCommand.begin() + 9), (Bytes { 0x06, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70 }));
}

TEST (Zmtp, CommandsPropertiesAndGreeting)
{
    // The body size 7 counts the name's length byte, the four letters and two data bytes.
    EXPECT_EQ (orv::zCommand ("PING", { 0x00, 0xC8 }), (Bytes { 0x04, 0x07, 0x04, 'P', 'I', 'N', 'G', 0x00, 0xC8 }));
    // A property's name has a one-byte length, its value a four-byte big-endian one.
    EXPECT_EQ (orv::zProperty ("Socket-Type", "DEALER"),
               (Bytes { 11, 'S', 'o', 'c', 'k', 'e', 't', '-', 'T', 'y', 'p', 'e', 0, 0, 0, 6, 'D', 'E', 'A', 'L', 'E', 'R' }));

    Bytes greeting (64, 0);
    greeting[0] = 0xFF;
    greeting[9] = 0x7F;
    greeting[10] = 0x03;
    greeting[12] = 'N';
    greeting[13] = 'U';
    greeting[14] = 'L';
    greeting[15] = 'L';
    EXPECT_EQ (orv::zGreeting(), greeting);

    EXPECT_TRUE (orv::zIsGreeting (greeting.data(), greeting.size()));
    EXPECT_FALSE (orv::zIsGreeting (greeting.data(), 63));
    auto other = greeting;
    other[0] = 'G';
    EXPECT_FALSE (orv::zIsGreeting (other.data(), other.size()));
    // Starting again from the good greeting leaves byte 9 as the only difference.
    other = greeting;
    other[9] = 0x7E;
    EXPECT_FALSE (orv::zIsGreeting (other.data(), other.size()));
}

TEST (Zmtp, PongEchoesThePingContext)
{
    // zPong takes a command body without flags and size. The two bytes after the name are dropped;
    // only what follows them comes back.
    const Bytes withContext { 0x04, 'P', 'I', 'N', 'G', 0x00, 0xC8, 'a', 'b' };
    EXPECT_EQ (orv::zPong (withContext.data(), withContext.size()),
               (Bytes { 0x04, 0x07, 0x04, 'P', 'O', 'N', 'G', 'a', 'b' }));

    const Bytes bare { 0x04, 'P', 'I', 'N', 'G', 0x00, 0xC8 };
    const Bytes emptyPong { 0x04, 0x05, 0x04, 'P', 'O', 'N', 'G' };
    EXPECT_EQ (orv::zPong (bare.data(), bare.size()), emptyPong);
    // Input too short to hold the name, or null with size 0, still gives a well-formed PONG.
    EXPECT_EQ (orv::zPong (bare.data(), 3), emptyPong);
    EXPECT_EQ (orv::zPong (nullptr, 0), emptyPong);
}

TEST (Zmtp, NextFrameTable)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        orv::ZStep step;
        uint8_t flags;
        size_t bodySize;
    };
    // The size limit is judged from the header alone: 0x04000000 waits for its body, one more is
    // refused with no body present. For 2^64 - 1, adding the 9 header bytes first would wrap round
    // to 8. The trailing byte of "short frame" must stay unread.
    const Case cases[] = {
        { "empty", {}, orv::ZStep::needMore, 0, 0 },
        { "one byte", { 0x00 }, orv::ZStep::needMore, 0, 0 },
        { "short body cut", { 0x00, 0x03, 'a', 'b' }, orv::ZStep::needMore, 0, 0 },
        { "short frame", { 0x01, 0x02, 'a', 'b', 0x00 }, orv::ZStep::frame, 0x01, 2 },
        { "empty body", { 0x00, 0x00 }, orv::ZStep::frame, 0x00, 0 },
        { "long header cut", { 0x02, 0, 0, 0, 0, 0, 0, 1 }, orv::ZStep::needMore, 0, 0 },
        { "long body cut", { 0x02, 0, 0, 0, 0, 0, 0, 0, 3, 'a' }, orv::ZStep::needMore, 0, 0 },
        { "long frame", { 0x06, 0, 0, 0, 0, 0, 0, 0, 1, 'z' }, orv::ZStep::frame, 0x06, 1 },
        { "exactly 64 MiB waits", { 0x02, 0, 0, 0, 0, 0x04, 0, 0, 0 }, orv::ZStep::needMore, 0, 0 },
        { "64 MiB + 1", { 0x02, 0, 0, 0, 0, 0x04, 0, 0, 1 }, orv::ZStep::tooLong, 0, 0 },
        { "2^64 - 1", { 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, orv::ZStep::tooLong, 0, 0 },
    };
    for (const auto& c : cases)
    {
        size_t position = 0;
        orv::ZFrame frame;
        const auto expected = c.step;
        ASSERT_EQ (orv::zNextFrame (c.bytes.data(), c.bytes.size(), position, frame), expected) << c.what;
        if (expected != orv::ZStep::frame)
        {
            // An unmoved position lets the caller retry from the same place with more bytes.
            EXPECT_EQ (position, 0u) << c.what;
            continue;
        }
        EXPECT_EQ (frame.flags, c.flags) << c.what;
        EXPECT_EQ (frame.size, c.bodySize) << c.what;
        EXPECT_EQ (position, (c.flags & 0x02 ? 9 : 2) + c.bodySize) << c.what;
    }
}

TEST (Zmtp, FramesFollowOneAnotherAndCommandNamesAreChecked)
{
    Bytes stream;
    // The last frame is written by hand because its name length claims 5 while one letter follows.
    for (const auto& f : { orv::zCommand ("READY", { 1, 2 }), orv::zFrame (0, { 'm' }), orv::zCommand ("PINGX", {}),
                           Bytes { 0x04, 0x02, 0x05, 'P' } /* name longer than the body */ })
        stream.insert (stream.end(), f.begin(), f.end());

    size_t position = 0;
    orv::ZFrame frame;
    ASSERT_EQ (orv::zNextFrame (stream.data(), stream.size(), position, frame), orv::ZStep::frame);
    EXPECT_TRUE (frame.isCommand ("READY"));
    EXPECT_FALSE (frame.isCommand ("PING"));

    ASSERT_EQ (orv::zNextFrame (stream.data(), stream.size(), position, frame), orv::ZStep::frame);
    EXPECT_FALSE (frame.isCommand());
    EXPECT_FALSE (frame.isCommand ("m"));

    ASSERT_EQ (orv::zNextFrame (stream.data(), stream.size(), position, frame), orv::ZStep::frame);
    // A name must match in full, a prefix is not enough.
    EXPECT_FALSE (frame.isCommand ("PING"));
    EXPECT_TRUE (frame.isCommand ("PINGX"));

    ASSERT_EQ (orv::zNextFrame (stream.data(), stream.size(), position, frame), orv::ZStep::frame);
    // Without a name only the kind of frame is asked, so a malformed name still counts as a
    // command.
    EXPECT_TRUE (frame.isCommand());
    EXPECT_FALSE (frame.isCommand ("P"));

    // 10 + 3 + 8 + 4 = 25 bytes, after which an exhausted buffer asks for more.
    EXPECT_EQ (position, stream.size());
    EXPECT_EQ (orv::zNextFrame (stream.data(), stream.size(), position, frame), orv::ZStep::needMore);
}
