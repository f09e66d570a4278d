#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** ZMTP 3.0 framing as the HD96 link speaks it: NULL mechanism, one peer, no MORE handling. */
namespace orv
{
constexpr uint8_t zMore = 0x01;
constexpr uint8_t zLong = 0x02;
constexpr uint8_t zCommandFlag = 0x04;
constexpr size_t zGreetingSize = 64;
// Bodies above this end the connection: nothing the console sends comes near it.
constexpr uint64_t zMaxBody = 0x4000000;

std::vector<uint8_t> zFrame (uint8_t flags, const std::vector<uint8_t>& body);
std::vector<uint8_t> zCommand (const char* name, const std::vector<uint8_t>& data);
std::vector<uint8_t> zProperty (const char* name, const juce::String& value);

// Our 64-byte greeting: version 3.0, NULL mechanism, client.
std::vector<uint8_t> zGreeting();
// Only the two signature bytes of the peer's greeting are examined.
bool zIsGreeting (const uint8_t* data, size_t size);

// The PONG answering a PING command body: its context (after the time-to-live) echoed.
std::vector<uint8_t> zPong (const uint8_t* pingBody, size_t size);

struct ZFrame
{
    uint8_t flags = 0;
    const uint8_t* body = nullptr;
    size_t size = 0;

    bool isCommand() const noexcept { return (flags & zCommandFlag) != 0; }
    // True for a command frame whose body holds this name after its length byte.
    bool isCommand (const char* name) const noexcept;
};

enum class ZStep
{
    frame,    // `frame` is filled and `position` moved past it
    needMore, // the frame at `position` is not complete yet
    tooLong   // the frame announces a body over zMaxBody
};

// Reads the frame starting at `position`; `frame.body` points into `data`.
ZStep zNextFrame (const uint8_t* data, size_t size, size_t& position, ZFrame& frame);
} // namespace orv
