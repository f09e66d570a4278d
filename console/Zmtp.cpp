/*
 * Builds and splits ZMTP frames in memory, with no socket access. Outgoing commands are assembled
 * by zCommand() and wrapped by zFrame(); incoming bytes go through zNextFrame(), whose ZFrame can
 * then be tested with isCommand(). A ZFrame points into the receive buffer, so it is valid only
 * while those bytes stay in place.
 */
#include "console/Zmtp.h"

#include <cstring>

namespace orv
{
std::vector<uint8_t> zFrame (uint8_t flags, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out;
    out.reserve (body.size() + 9);

    if (body.size() > 255)
    {
        // The long form has a flag byte and eight length bytes, highest first: a 300-byte body
        // ends its length with 0x01 0x2C. Shorter bodies use one length byte.
        out.push_back ((uint8_t) (flags | zLong));
        const auto length = (uint64_t) body.size();
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back ((uint8_t) (length >> shift));
    }
    else
    {
        out.push_back (flags);
        out.push_back ((uint8_t) body.size());
    }

    out.insert (out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> zCommand (const char* name, const std::vector<uint8_t>& data)
{
    const auto nameLength = std::strlen (name);
    jassert (nameLength < 256);

    std::vector<uint8_t> body;
    body.reserve (1 + nameLength + data.size());
    body.push_back ((uint8_t) nameLength);
    body.insert (body.end(), name, name + nameLength);
    body.insert (body.end(), data.begin(), data.end());
    return zFrame (zCommandFlag, body);
}

std::vector<uint8_t> zProperty (const char* name, const juce::String& value)
{
    const auto nameLength = std::strlen (name);
    jassert (nameLength < 256);
    const auto* utf8 = value.toRawUTF8();
    const auto valueLength = value.getNumBytesAsUTF8();

    std::vector<uint8_t> out (1 + nameLength + 4 + valueLength);
    auto* p = out.data();
    *p++ = (uint8_t) nameLength;
    std::memcpy (p, name, nameLength);
    p += nameLength;
    // The full 32-bit length, so that a longer value could never shift the following bytes.
    for (int shift = 24; shift >= 0; shift -= 8)
        *p++ = (uint8_t) ((uint32_t) valueLength >> shift);
    std::memcpy (p, utf8, valueLength);
    return out;
}

std::vector<uint8_t> zGreeting()
{
    std::vector<uint8_t> greeting (zGreetingSize, 0);
    greeting[0] = 0xFF;
    greeting[9] = 0x7F;
    greeting[10] = 3;
    greeting[11] = 0;
    std::memcpy (greeting.data() + 12, "NULL", 4);
    return greeting;
}

bool zIsGreeting (const uint8_t* data, size_t size)
{
    return size >= zGreetingSize && data[0] == 0xFF && data[9] == 0x7F;
}

std::vector<uint8_t> zPong (const uint8_t* pingBody, size_t size)
{
    std::vector<uint8_t> context;
    if (size > 0)
    {
        // Skips the name's length byte, the name and the two-byte time-to-live: for "PING" the
        // context starts at 4 + 3 = 7. A body that ends there gets a PONG with an empty context.
        const size_t start = (size_t) pingBody[0] + 3;
        if (size > start)
            context.assign (pingBody + start, pingBody + size);
    }
    return zCommand ("PONG", context);
}

bool ZFrame::isCommand (const char* name) const noexcept
{
    // The name needs body[0] bytes after its length byte, so a body that is too short is turned
    // down before memcmp reads it.
    if (! isCommand() || size == 0 || body[0] >= size)
        return false;
    const auto length = std::strlen (name);
    return body[0] == length && std::memcmp (body + 1, name, length) == 0;
}

ZStep zNextFrame (const uint8_t* data, size_t size, size_t& position, ZFrame& frame)
{
    if (position >= size || size - position < 2)
        return ZStep::needMore;

    const auto* start = data + position;
    const auto left = size - position;
    const auto flags = start[0];
    const size_t header = (flags & zLong) != 0 ? 9 : 2;

    if (left < header)
        return ZStep::needMore;

    uint64_t length = 0;
    if (header == 9)
    {
        for (size_t i = 1; i < 9; ++i)
            length = (length << 8) | start[i];
        // Checked before waiting for the body, so an oversized announcement ends at once and does
        // not make the caller gather bytes for it.
        if (length > zMaxBody)
            return ZStep::tooLong;
    }
    else
    {
        length = start[1];
    }

    // Written as a subtraction because `left` is known to be at least `header`. The position has
    // not moved, so the caller can add bytes and call again.
    if (left - header < length)
        return ZStep::needMore;

    frame.flags = flags;
    frame.body = start + header;
    frame.size = (size_t) length;
    position += header + (size_t) length;
    return ZStep::frame;
}
} // namespace orv
