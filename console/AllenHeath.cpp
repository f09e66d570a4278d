/*
 * Builds the channel-name request and turns the mixer's byte stream into name and scene events.
 * feed takes one byte at a time: SysEx bytes gather in a buffer that endSysEx checks and reads,
 * while status sets up the count of data bytes for channel messages. A bank change is only stored;
 * the next program change combines with it into a scene.
 */
#include "console/AllenHeath.h"

#include <string>

namespace orv
{
std::vector<uint8_t> ahNameRequest (int baseChannel, int channel)
{
    return { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10, 0x01, 0x00,
             (uint8_t) (baseChannel & 0x0F), 0x01, (uint8_t) (channel & 0x7F), 0xF7 };
}

AllenHeathParser::AllenHeathParser (int baseChannel) noexcept : base (baseChannel & 0x0F) {}

void AllenHeathParser::status (uint8_t b) noexcept
{
    // Zero makes feed drop data bytes, so a system message cancels running status.
    running = b < 0xF0 ? b : 0;
    dataSize = 0;
    // 0xC0 to 0xDF carry one data byte, the other channel messages two.
    needed = (b & 0xE0) == 0xC0 ? 1 : 2;
}

void AllenHeathParser::endSysEx (std::vector<AhEvent>& events)
{
    inSysEx = false;
    static constexpr uint8_t header[] = { 0xF0, 0x00, 0x00, 0x1A, 0x50, 0x10 };

    // The size check keeps sysEx[10] below within the received bytes.
    if (sysExSize < 11 || ! std::equal (std::begin (header), std::end (header), sysEx.begin())
        || sysEx[8] != base || sysEx[9] != 0x02)
        return;

    // Data bytes are 7-bit, so the name is plain ASCII; it ends at a NUL if there is one.
    std::string name;
    for (size_t i = 11; i < sysExSize && sysEx[i] != 0; ++i)
        name.push_back ((char) sysEx[i]);

    AhEvent event;
    event.kind = AhEvent::name;
    event.channel = sysEx[10];
    event.text = juce::String (name);
    events.push_back (std::move (event));
}

void AllenHeathParser::feed (const uint8_t* bytes, size_t size, std::vector<AhEvent>& events)
{
    for (size_t i = 0; i < size; ++i)
    {
        const auto b = bytes[i];

        if (b > 0xF7)
            continue; // real-time bytes may come anywhere

        if (b == 0xF0)
        {
            sysEx[0] = 0xF0;
            sysExSize = 1;
            inSysEx = true;
            running = 0;
            continue;
        }

        if (inSysEx)
        {
            if (b < 0x80)
            {
                // Bytes beyond maxSysEx are dropped; the shortened message still ends at 0xF7.
                if (sysExSize < maxSysEx)
                    sysEx[sysExSize++] = b;
                continue;
            }
            if (b == 0xF7)
            {
                endSysEx (events);
                continue;
            }
            inSysEx = false; // abandoned: the byte starts a new message
        }

        if (b >= 0x80)
        {
            if (b != 0xF7)
                status (b);
            continue;
        }

        if (running == 0)
            continue;

        data[(size_t) dataSize++] = b;
        if (dataSize < needed)
            continue;

        if (running == 0xB0 + base && data[0] == 0)
        {
            bank = data[1];
        }
        else if (running == 0xC0 + base)
        {
            AhEvent event;
            event.kind = AhEvent::scene;
            // Bank 1 with program 4 gives 1 * 128 + 4 + 1 = 133.
            event.number = bank * 128 + data[0] + 1;
            events.push_back (std::move (event));
        }
        dataSize = 0;
    }
}
} // namespace orv
