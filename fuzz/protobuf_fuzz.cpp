// pbRead and getVarint on arbitrary bytes, nested messages included, and the HD96 update decoder.
#include "console/Hd96.h"
#include "console/Protobuf.h"
#include "fuzz/FuzzTarget.h"

using orv::fuzz::check;

namespace
{
// Treats each length-delimited field as a possible nested message, since the wire type alone can't
// tell text from a sub-message. The depth limit bounds the recursion on hostile nesting: levels 0
// to 8 are read, deeper ones are not.
void walk (const uint8_t* data, size_t size, int depth)
{
    for (const auto& pb : orv::pbRead (data, size))
    {
        check (pb.wireType == 0 || pb.wireType == 1 || pb.wireType == 2 || pb.wireType == 5);
        if (pb.wireType == 0)
        {
            // A varint carries its value inline, so it must not expose a slice; the range check
            // below is for the other types.
            check (pb.data == nullptr && pb.size == 0);
            continue;
        }
        check (pb.data >= data && pb.size <= size && pb.data + pb.size <= data + size);
        if (pb.wireType == 1)
            check (pb.size == 8);
        if (pb.wireType == 5)
            check (pb.size == 4);
        if (pb.wireType == 2 && depth < 8)
            walk (pb.data, pb.size, depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    size_t position = 0;
    uint64_t value = 0;
    while (position < size)
    {
        const auto before = position;
        const bool ok = orv::getVarint (data, size, position, value);
        // Progress on each call is what ends this loop. Ten bytes is the ceiling because 64 bits
        // at 7 per byte need ten.
        check (position > before && position <= size && position - before <= 10);
        if (! ok)
            break;
    }

    walk (data, size, 0);

    orv::hdEachUpdate (data, size, [] (const orv::HdUpdate& update) {
        if (update.kind == orv::HdUpdate::inputName)
            check (update.input >= 0 && update.input < orv::hdInputs);
        check ((size_t) update.value.getNumBytesAsUTF8() <= orv::hdMaxValueBytes * 3);
        return true;
    });
    return 0;
}
