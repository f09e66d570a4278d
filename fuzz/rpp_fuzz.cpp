// Project and track-template files as found on a user's disk: the reader must stay inside the
// bytes, give at most 128 tracks on distinct inputs with clean names, and read CRLF files as LF.
#include "fuzz/FuzzTarget.h"
#include "model/TrackNames.h"

#include <string>

using orv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto tracks = orv::readProjectTracks (text, size);
    check (tracks.size() <= (size_t) orv::maxTracks);

    bool taken[orv::maxTracks] = {};
    for (const auto& t : tracks)
    {
        check (t.input >= 0 && t.input < orv::maxTracks);
        check (! taken[t.input]);
        taken[t.input] = true;
        check (t.name == t.name.trim());
        check ((size_t) t.name.length() <= size);
        for (auto c : t.name)
            check (c >= 0x20 && c != 0x7F);
        check (juce::CharPointer_UTF8::isValidString (t.name.toRawUTF8(), (int) t.name.getNumBytesAsUTF8()));
    }

    std::string crlf;
    crlf.reserve (size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] == '\n')
            crlf += '\r';
        crlf += text[i];
    }
    check (orv::readProjectTracks (crlf.data(), crlf.size()) == tracks);
    return 0;
}
