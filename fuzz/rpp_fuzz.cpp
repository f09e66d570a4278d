// Project and track-template files as found on a user's disk: the reader must stay inside the
// bytes, give at most 128 tracks on distinct inputs with clean names, read CRLF files as LF, and
// take no track from an extension's block (a snapshot's copies of tracks) before the file.
#include "fuzz/FuzzTarget.h"
#include "model/Naming.h"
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
            check (! orv::isControlCharacter (c));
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

    std::string snapshot = "<SWSSNAPSHOT \"x\" 1\n  <TRACK\n    NAME copie\n    REC 1 0 1\n  >\n>\n";
    snapshot.append (text, size);
    check (orv::readProjectTracks (snapshot.data(), snapshot.size()) == tracks);
    return 0;
}
