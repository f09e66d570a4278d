// The ZMTP frame reader as the HD96 loop drives it: whole buffers, and the same bytes arriving in
// pieces, must give the same frames and never read outside the buffer.
#include "console/Zmtp.h"
#include "fuzz/FuzzTarget.h"

#include <cstring>
#include <vector>

using orv::fuzz::check;

namespace
{
struct Seen
{
    uint8_t flags;
    std::vector<uint8_t> body;
    bool operator== (const Seen&) const = default;
};

// Parses like the loop: append a piece, read every complete frame, keep the rest.
bool parse (const uint8_t* data, size_t size, size_t piece, std::vector<Seen>& frames)
{
    std::vector<uint8_t> buffer;
    for (size_t offset = 0; offset < size; offset += piece)
    {
        const auto n = std::min (piece, size - offset);
        buffer.insert (buffer.end(), data + offset, data + offset + n);

        size_t position = 0;
        orv::ZFrame frame;
        for (;;)
        {
            const auto step = orv::zNextFrame (buffer.data(), buffer.size(), position, frame);
            if (step == orv::ZStep::needMore)
                break;
            if (step == orv::ZStep::tooLong)
                return false;
            check (frame.body >= buffer.data() && frame.body + frame.size <= buffer.data() + buffer.size());
            check (position <= buffer.size());
            frames.push_back ({ frame.flags, { frame.body, frame.body + frame.size } });

            if (frame.isCommand ("PING"))
            {
                const auto pong = orv::zPong (frame.body, frame.size);
                check (pong.size() >= 7 && (pong[0] & orv::zCommandFlag) != 0);
            }
            frame.isCommand ("READY");
        }
        buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) position);
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = (size_t) data[0] % 17 + 1;
    ++data;
    --size;

    std::vector<Seen> whole, pieces;
    const bool wholeOk = parse (data, size, size == 0 ? 1 : size, whole);
    const bool piecesOk = parse (data, size, piece, pieces);
    check (wholeOk == piecesOk);
    if (wholeOk)
        check (whole == pieces);

    // Each frame found re-encodes to the bytes it came from (short form only below 256 bytes).
    size_t position = 0;
    orv::ZFrame frame;
    while (orv::zNextFrame (data, size, position, frame) == orv::ZStep::frame)
    {
        if (frame.size > 255 || (frame.flags & orv::zLong) != 0)
            continue;
        const auto encoded = orv::zFrame (frame.flags, { frame.body, frame.body + frame.size });
        check (encoded.size() == frame.size + 2 && std::memcmp (encoded.data(), frame.body - 2, encoded.size()) == 0);
    }
    return 0;
}
