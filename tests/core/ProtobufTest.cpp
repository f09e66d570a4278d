/*
 * Checks the protobuf wire helpers against bytes written out by hand: encoding of length-delimited
 * fields, decoding of single varints, and reading of whole messages. Expected bytes are literals,
 * so an encoder and a reader sharing the same mistake could not agree their way through. The
 * malformed cases fix the reader's contract: it stops at the bad field and hands back what it had
 * already read.
 */
#include "console/Protobuf.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

TEST (Protobuf, FieldIsTagLengthThenBytes)
{
    // The tag is (field << 3) | wire type, and length-delimited is type 2: field 4 gives 4 * 8 + 2
    // = 34 = 0x22. An empty payload still gets its zero length byte.
    EXPECT_EQ (orv::pbField (4, { 'a', 'b', 'c' }), (Bytes { 0x22, 0x03, 'a', 'b', 'c' }));
    EXPECT_EQ (orv::pbField (1, {}), (Bytes { 0x0A, 0x00 }));

    // 300 no longer fits one varint byte: its low seven bits are 44, sent as 0xAC with the
    // continuation bit, then 300 >> 7 = 2. One tag byte, two length bytes and 300 of payload make
    // 303.
    const auto big = orv::pbField (3, Bytes (300, 7));
    ASSERT_EQ (big.size(), 303u);
    EXPECT_EQ (Bytes (big.begin(), big.begin() + 3), (Bytes { 0x1A, 0xAC, 0x02 }));
}

TEST (Protobuf, VarintTable)
{
    struct Case
    {
        Bytes bytes;
        bool ok;
        uint64_t value;
        // Where the position must stand after the call, failures included: a cut varint leaves it
        // at the end of the data, an overlong one after ten bytes.
        size_t end;
    };
    const Case cases[] = {
        { { 0x01 }, true, 1, 1 },
        { { 0xAC, 0x02, 0x55 }, true, 300, 2 },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01 }, true, UINT64_MAX, 10 },
        { { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, false, 0, 10 }, // eleventh byte
        { { 0x80 }, false, 0, 1 },                                                              // cut
        { {}, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        size_t position = 0;
        uint64_t value = 99;
        EXPECT_EQ (orv::getVarint (c.bytes.data(), c.bytes.size(), position, value), c.ok);
        EXPECT_EQ (position, c.end);
        if (c.ok)
        {
            EXPECT_EQ (value, c.value);
        }
    }

    // Reading starts at the position given.
    const Bytes two { 0x05, 0x96, 0x01 };
    // Skips the 0x05; then 0x96 0x01 is 22 + (1 << 7) = 150.
    size_t position = 1;
    uint64_t value = 0;
    EXPECT_TRUE (orv::getVarint (two.data(), two.size(), position, value));
    EXPECT_EQ (value, 150u);
    EXPECT_EQ (position, 3u);
}

TEST (Protobuf, ReadsEveryWireTypeInOrder)
{
    // field 1 varint 150, field 2 fixed64, field 3 "hi", field 4 fixed32
    const Bytes message { 0x08, 0x96, 0x01, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0x1A, 0x02, 'h', 'i', 0x25, 9, 8, 7, 6 };
    const auto fields = orv::pbRead (message.data(), message.size());
    ASSERT_EQ (fields.size(), 4u);

    EXPECT_EQ (fields[0].field, 1);
    EXPECT_EQ (fields[0].wireType, 0);
    EXPECT_EQ (fields[0].value, 150u);

    EXPECT_EQ (fields[1].field, 2);
    EXPECT_EQ (fields[1].wireType, 1);
    EXPECT_EQ (fields[1].size, 8u);
    // The tag is byte 3, so the payload starts at byte 4. The pointer leads into the message
    // itself, which must therefore outlive the fields read from it.
    EXPECT_EQ (fields[1].data, message.data() + 4);

    EXPECT_EQ (fields[2].field, 3);
    EXPECT_EQ (fields[2].wireType, 2);
    EXPECT_EQ (std::string ((const char*) fields[2].data, fields[2].size), "hi");
    EXPECT_EQ (fields[2].value, 0u);

    EXPECT_EQ (fields[3].field, 4);
    EXPECT_EQ (fields[3].wireType, 5);
    EXPECT_EQ (fields[3].size, 4u);
    EXPECT_EQ (fields[3].data[0], 9);
}

TEST (Protobuf, StopsAtTheFirstMalformedFieldKeepingWhatCameBefore)
{
    struct Case
    {
        const char* what;
        Bytes tail;
        bool atEnd = false; // a cut only shows at the end of the data
    };
    const Case cases[] = {
        { "varint of ten bytes with the high bit still set", { 0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 } },
        { "cut varint", { 0x10, 0x80 }, true },
        { "cut tag", { 0x80 }, true },
        { "fixed64 with 7 bytes", { 0x11, 1, 2, 3, 4, 5, 6, 7 }, true },
        { "fixed32 with 3 bytes", { 0x15, 1, 2, 3 }, true },
        { "length beyond the end", { 0x12, 0x05, 'a', 'b' } },
        { "length near 2^64", { 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'a' } },
        { "group wire type", { 0x13, 0x00 } },
        { "wire type 7", { 0x17, 0x00 } },
    };
    // Each tail follows one good field, 0x08 0x2A, which is field 1 holding 42. In the case near
    // 2^64 the length is UINT64_MAX, so adding it to a position would wrap round and pass a naive
    // bounds check.
    for (const auto& c : cases)
    {
        Bytes message { 0x08, 0x2A };
        message.insert (message.end(), c.tail.begin(), c.tail.end());
        if (! c.atEnd)
            message.insert (message.end(), { 0x18, 0x01 }); // never reached
        const auto fields = orv::pbRead (message.data(), message.size());
        ASSERT_EQ (fields.size(), 1u) << c.what;
        EXPECT_EQ (fields[0].value, 42u) << c.what;
    }
    EXPECT_TRUE (orv::pbRead (nullptr, 0).empty());
}
