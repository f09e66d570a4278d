#pragma once
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Allen & Heath MIDI over TCP: the channel-name request and the parser of the mixer's bytes. */
namespace orv
{
// The 12-byte System Exclusive request for the name of one input (0-based) on base channel n.
std::vector<uint8_t> ahNameRequest (int baseChannel, int channel);

struct AhEvent
{
    enum Kind
    {
        name,
        scene
    };

    Kind kind = name;
    int channel = 0;  // for name
    int number = 0;   // 1-based scene, for scene
    juce::String text; // for name
};

// Byte parser whose state carries across reads: SysEx, running status and the last bank.
class AllenHeathParser
{
public:
    explicit AllenHeathParser (int baseChannel) noexcept;

    void feed (const uint8_t* data, size_t size, std::vector<AhEvent>& events);

    static constexpr size_t maxSysEx = 256;

private:
    void status (uint8_t b) noexcept;
    void endSysEx (std::vector<AhEvent>& events);

    int base;
    bool inSysEx = false;
    std::array<uint8_t, maxSysEx> sysEx {};
    size_t sysExSize = 0;
    int running = 0;
    std::array<uint8_t, 2> data {};
    int dataSize = 0;
    int needed = 2;
    int bank = 0;
};
} // namespace orv
