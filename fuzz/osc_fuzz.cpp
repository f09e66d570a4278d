// Datagrams as any peer on the network may send them: the decoder must stay inside the
// bytes, and a datagram wrapped in a bundle must decode to the same messages.
#include "console/Osc.h"
#include "fuzz/FuzzTarget.h"

#include <cstring>
#include <vector>

using orv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto messages = orv::oscParse (data, size);
    for (const auto& m : messages)
    {
        check (m.address.startsWith ("/"));
        check ((size_t) m.address.getNumBytesAsUTF8() <= size * 2);
        check ((size_t) m.args.size() <= size);
    }

    if (size > 0 && size < 65536 && (size < 8 || std::memcmp (data, "#bundle", 8) != 0))
    {
        std::vector<uint8_t> bundle (20 + size);
        std::memcpy (bundle.data(), "#bundle\0\0\0\0\0\0\0\0\1", 16);
        bundle[16] = uint8_t (size >> 24);
        bundle[17] = uint8_t (size >> 16);
        bundle[18] = uint8_t (size >> 8);
        bundle[19] = uint8_t (size);
        std::memcpy (bundle.data() + 20, data, size);
        const auto wrapped = orv::oscParse (bundle.data(), bundle.size());
        check (wrapped.size() == messages.size());
        for (size_t i = 0; i < messages.size() && i < wrapped.size(); ++i)
            check (wrapped[i].address == messages[i].address && wrapped[i].args == messages[i].args);
    }
    return 0;
}
