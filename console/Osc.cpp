/*
 * Turns a received datagram into a list of OSC messages with their arguments as text, and builds
 * the one kind of query the program sends. A datagram is either one message or a bundle, whose
 * elements are parsed recursively into the same list. Sizes and offsets from the peer are checked
 * against the data before use; a damaged part ends its own message or bundle, and what was read
 * before it is kept.
 */
#include "console/Osc.h"
#include "model/Utf8.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace orv
{
namespace
{
// A hostile datagram could nest bundles inside bundles; 64 KiB allows a few thousand levels.
constexpr int maxBundleDepth = 32;

uint32_t bigEndian32 (const uint8_t* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

// Index of the first NUL at or after `from`, or `size` when there is none.
size_t findNul (const uint8_t* data, size_t size, size_t from)
{
    // The padded position a caller passes may lie past the end; returning size then means "not
    // found" and avoids a wrapped length.
    if (from >= size)
        return size;
    const void* nul = std::memchr (data + from, 0, size - from);
    return nul != nullptr ? size_t (static_cast<const uint8_t*> (nul) - data) : size;
}

// OSC strings end with one to four NULs, up to a multiple of four: a NUL at 5 gives 8, one at 8
// gives 12. The result can exceed the data size, so callers check it.
size_t afterPadding (size_t nulIndex) { return (nulIndex & ~size_t (3)) + 4; }

// Peers are not bound to send valid UTF-8; bytes that are not are taken one by one.
juce::String text (const uint8_t* bytes, size_t length)
{
    const auto* chars = reinterpret_cast<const char*> (bytes);
    if (strictUtf8 (chars, length))
        return juce::String::fromUTF8 (chars, (int) length);
    juce::String result;
    // A byte from 0x80 up takes two bytes in UTF-8, so twice the length is enough.
    result.preallocateBytes (length * 2);
    for (size_t i = 0; i < length; ++i)
        result += juce::String::charToString ((juce::juce_wchar) bytes[i]);
    return result;
}

juce::String floatText (float value)
{
    // Whole values below a million print without decimals, and the bound keeps the cast to int in
    // range. So 3.0 gives "3", 0.75 gives "0.75" and 2500000 gives "2.5e+06".
    if (std::isfinite (value) && value == std::floor (value) && std::fabs (value) < 1000000.0f)
        return juce::String ((int) value);
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) value);
    return text;
}

void parseMessage (const uint8_t* data, size_t size, std::vector<OscMessage>& out)
{
    const size_t addressEnd = findNul (data, size, 0);
    // An address must start with a slash and have its NUL inside the data, or the message is
    // dropped.
    if (addressEnd >= size || addressEnd == 0 || data[0] != '/')
        return;

    OscMessage message;
    message.address = text (data, addressEnd);

    const size_t tagStart = afterPadding (addressEnd);
    // Without a type tag string the message is still delivered, with no arguments.
    if (tagStart < size && data[tagStart] == ',')
    {
        const size_t tagEnd = findNul (data, size, tagStart);
        if (tagEnd < size)
        {
            size_t position = afterPadding (tagEnd);
            // Tags and argument bytes advance together. An unknown tag ends the loop, since the
            // size of its data, and so the place of the next argument, is not known; T and F carry
            // no data.
            for (size_t t = tagStart + 1; t < tagEnd; ++t)
            {
                const char tag = (char) data[t];
                if (tag == 'i' || tag == 'f')
                {
                    // The first test guards the subtraction, which would wrap if padding had moved
                    // position past the end.
                    if (position > size || size - position < 4)
                        break;
                    const uint32_t bits = bigEndian32 (data + position);
                    position += 4;
                    if (tag == 'i')
                        message.args.add (juce::String ((int32_t) bits));
                    else
                    {
                        float value;
                        // Copies the bits, since reading an integer through a float pointer is
                        // undefined in C++.
                        std::memcpy (&value, &bits, sizeof (value));
                        message.args.add (floatText (value));
                    }
                }
                else if (tag == 's')
                {
                    const size_t end = findNul (data, size, position);
                    if (end >= size)
                        break;
                    message.args.add (text (data + position, end - position));
                    position = afterPadding (end);
                }
                else if (tag == 'T')
                    message.args.add ("1");
                else if (tag == 'F')
                    message.args.add ("0");
                else
                    break;
            }
        }
    }
    out.push_back (std::move (message));
}

void parse (const uint8_t* data, size_t size, std::vector<OscMessage>& out, int depth)
{
    // The eight bytes compared include the NUL that ends "#bundle".
    if (size >= 16 && std::memcmp (data, "#bundle", 8) == 0)
    {
        if (size < 20 || depth >= maxBundleDepth)
            return;
        // Eight bytes of marker, eight of time tag and four of element size put the first element
        // at 20. Position marks an element's start, with its size in the four bytes before it.
        for (size_t position = 20; position <= size;)
        {
            const uint32_t elementSize = bigEndian32 (data + position - 4);
            // Position is at most size here, so the subtraction cannot wrap.
            if (elementSize == 0 || elementSize > size - position)
                break;
            parse (data + position, elementSize, out, depth + 1);
            // Skips the element and the next size field: 12 bytes at 20 lead to 36.
            position += size_t (elementSize) + 4;
        }
        return;
    }
    parseMessage (data, size, out);
}
} // namespace

juce::MemoryBlock oscQuery (const juce::String& address)
{
    const juce::String full = address + "/?";
    const size_t length = full.getNumBytesAsUTF8();
    // Room for the text, one to four NULs of padding and a four-byte tag string, all zeroed.
    // "/Console/Name/?" has 15 characters, so the block is 20 bytes with the comma at 16,
    // announcing no arguments.
    juce::MemoryBlock block (length + (4 - length % 4) + 4, true);
    auto* bytes = static_cast<char*> (block.getData());
    std::memcpy (bytes, full.toRawUTF8(), length);
    bytes[block.getSize() - 4] = ',';
    return block;
}

std::vector<OscMessage> oscParse (const void* data, size_t size)
{
    std::vector<OscMessage> out;
    // Null data gives an empty list, as does a datagram without a usable message.
    if (data != nullptr)
        parse (static_cast<const uint8_t*> (data), size, out, 0);
    return out;
}
} // namespace orv
