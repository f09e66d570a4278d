#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

/** The few pieces of the protobuf wire format the HD96 link needs. */
namespace orv
{
// One decoded field; `data` points into the buffer it was read from.
struct Pb
{
    int field = 0;
    int wireType = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t value = 0;
};

// A length-delimited field; the tag is one byte, so numbers 1 to 15 only.
std::vector<uint8_t> pbField (int number, const std::vector<uint8_t>& bytes);

// Reads one varint at `position` and moves past it. False on a cut or an eleventh byte.
bool getVarint (const uint8_t* data, size_t size, size_t& position, uint64_t& value);

// Reads the field at `position` and moves past it. False at the end of the bytes or on a
// malformed field, after which nothing further can be read.
bool pbNext (const uint8_t* data, size_t size, size_t& position, Pb& pb);

// The top-level fields in order; whatever follows a malformed field is dropped.
std::vector<Pb> pbRead (const uint8_t* data, size_t size);
} // namespace orv
