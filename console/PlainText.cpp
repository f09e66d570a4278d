#include "console/PlainText.h"

namespace orv
{
namespace
{
// towlower in the "C" locale of some C libraries leaves capitals with accents alone.
juce::juce_wchar lower (juce::juce_wchar c)
{
    if (c >= 0xc0 && c <= 0xde && c != 0xd7)
        return c + 0x20;
    return juce::CharacterFunctions::toLowerCase (c);
}
} // namespace

juce::String plainText (const juce::String& text)
{
    static const juce::String accented = juce::CharPointer_UTF8 ("\xc3\xa0\xc3\xa2\xc3\xa4\xc3\xa1\xc3\xa3\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xab\xc3\xad\xc3\xac\xc3\xae\xc3\xaf\xc3\xb3\xc3\xb2\xc3\xb4\xc3\xb6\xc3\xb5\xc3\xba\xc3\xb9\xc3\xbb\xc3\xbc\xc3\xa7\xc3\xb1");
    static const juce::String plain = "aaaaaeeeeiiiiooooouuuucn";

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    bool pendingSpace = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        juce::juce_wchar c = lower (p.getAndAdvance());
        const int pair = accented.indexOfChar (c);
        if (pair >= 0)
            c = plain[pair];
        // The C library's classification in the "C" locale: ASCII letters and digits only.
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (! kept)
        {
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && result.isNotEmpty())
            result += ' ';
        pendingSpace = false;
        result += juce::String::charToString (c);
    }
    return result;
}
} // namespace orv
