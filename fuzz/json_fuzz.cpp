// Tour and date files as a user may copy them from another machine, damaged or hand-edited: the
// text is decoded the way a file is read, and whatever parses must be written and read back to
// the same text, so that a save never turns a readable file into an unreadable one.
#include "fuzz/FuzzTarget.h"
#include "model/Json.h"

using orv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The same decoding as reading a file: byte-order marks, UTF-16, Windows-1252 fallback.
    juce::MemoryInputStream in (data, size, false);
    const auto text = in.readEntireStreamAsString();

    bool ok = false;
    const auto value = orv::parseJson (text, ok);
    check (ok || value.isVoid());
    if (ok && ! value.isVoid())
    {
        check (value.isObject() || value.isArray());
        const auto written = orv::toJsonText (value);
        bool again = false;
        const auto reread = orv::parseJson (written, again);
        check (again);
        check (orv::toJsonText (reread) == written);
    }

    // Numeric text where a number was expected: the conversions never fail or trap.
    const juce::var asText (text.substring (0, 256));
    (void) orv::jsonInt64 (asText);
    (void) orv::jsonInt (asText, 0, 127);
    (void) orv::jsonDouble (asText);
    (void) orv::jsonBool (asText);
    return 0;
}
