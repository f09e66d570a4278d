// The Allen & Heath byte parser: any stream, cut anywhere, gives the same bounded events.
#include "console/AllenHeath.h"
#include "fuzz/FuzzTarget.h"

#include <vector>

using orv::fuzz::check;

namespace
{
// A new parser for each call means no state carries over between the runs compared. The piece must
// be at least 1, or the loop would not advance; the last piece is cut to what remains.
std::vector<orv::AhEvent> run (int base, const uint8_t* data, size_t size, size_t piece)
{
    orv::AllenHeathParser parser (base);
    std::vector<orv::AhEvent> events;
    for (size_t offset = 0; offset < size; offset += piece)
        parser.feed (data + offset, std::min (piece, size - offset), events);
    return events;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sets up the run and is not parsed: 0x35 gives base 5 and pieces of 4 bytes.
    const int base = data[0] & 0x0F;
    const size_t piece = (size_t) (data[0] >> 4) + 1;
    ++data;
    --size;

    const auto whole = run (base, data, size, size == 0 ? 1 : size);
    const auto pieces = run (base, data, size, piece);
    // Equal counts must be established first, because the loop indexes both lists with i.
    check (whole.size() == pieces.size());

    for (size_t i = 0; i < whole.size(); ++i)
    {
        const auto& e = whole[i];
        check (e.kind == pieces[i].kind && e.channel == pieces[i].channel && e.number == pieces[i].number
               && e.text == pieces[i].text);
        // Names are bounded by channel and text length, and the other kinds by a number from 1 to
        // 16384.
        if (e.kind == orv::AhEvent::name)
            check (e.channel >= 0 && e.channel < 128 && e.text.length() <= (int) orv::AllenHeathParser::maxSysEx - 11);
        else
            check (e.number >= 1 && e.number <= 128 * 128);
    }
    return 0;
}
