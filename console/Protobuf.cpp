/*
 * Writes and reads protobuf fields over plain byte buffers. Reading goes from pbRead() through
 * pbNext() to getVarint(), all advancing one shared position, and the fields found point into the
 * caller's buffer, which must outlive them.
 */
#include "console/Protobuf.h"

namespace orv
{
std::vector<uint8_t> pbField (int number, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    out.reserve (bytes.size() + 6);
    out.push_back ((uint8_t) (number * 8 + 2));

    // The length goes out seven bits at a time, lowest first, with the top bit set on all but the
    // last byte: 300 becomes 0xAC 0x02.
    auto length = (uint64_t) bytes.size();
    while (length >= 0x80)
    {
        out.push_back ((uint8_t) ((length & 0x7F) | 0x80));
        length >>= 7;
    }
    out.push_back ((uint8_t) length);
    out.insert (out.end(), bytes.begin(), bytes.end());
    return out;
}

bool getVarint (const uint8_t* data, size_t size, size_t& position, uint64_t& value)
{
    value = 0;
    for (int index = 0; index < 10; ++index)
    {
        if (position >= size)
            return false;

        const auto byte = data[position++];
        value |= (uint64_t) (byte & 0x7F) << (7 * index);

        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

bool pbNext (const uint8_t* data, size_t size, size_t& position, Pb& pb)
{
    if (position >= size)
        return false;

    uint64_t tag = 0;
    if (! getVarint (data, size, position, tag))
        return false;

    pb = Pb();
    pb.field = (int) (tag >> 3);
    pb.wireType = (int) (tag & 7);
    const auto left = size - position;

    // On failure the position may already be past the tag, so a caller must not retry from it.
    if (pb.wireType == 0)
        return getVarint (data, size, position, pb.value);

    if (pb.wireType == 1 || pb.wireType == 5)
    {
        pb.size = pb.wireType == 1 ? 8 : 4;
        if (left < pb.size)
            return false;
        pb.data = data + position;
        position += pb.size;
        return true;
    }

    if (pb.wireType == 2)
    {
        uint64_t length = 0;
        // Reading the length moved the position, so `left` is out of date here. The comparison is
        // made in 64 bits, before the cast to size_t could shorten a huge length.
        if (! getVarint (data, size, position, length) || length > size - position)
            return false;
        pb.data = data + position;
        pb.size = (size_t) length;
        position += pb.size;
        return true;
    }
    return false;
}

std::vector<Pb> pbRead (const uint8_t* data, size_t size)
{
    std::vector<Pb> fields;
    size_t position = 0;
    Pb pb;
    while (pbNext (data, size, position, pb))
        fields.push_back (pb);
    return fields;
}
} // namespace orv
