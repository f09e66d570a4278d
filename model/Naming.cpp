/*
 * Turns raw names and numbers into the forms the program shows or stores: default track names,
 * automatic colours, cleaned text, file names, clock text and a date's label. The functions keep
 * no state. safeName relies on withoutControls, which asks isControlCharacter about each
 * character, while autoColourArgb walks a constant table in order and stops at the first hit.
 */
#include "model/Naming.h"
#include "model/Tour.h"

#include <cmath>
#include <vector>

namespace orv
{
juce::String defaultName (int index)
{
    // Widened before the addition, so the largest int does not overflow.
    return "INPUT " + juce::String ((juce::int64) index + 1).paddedLeft ('0', 2);
}

namespace
{
    struct ColourGroup
    {
        // The spaces belong to the match: " bass" hits the start of a word, " pc " only a whole
        // word.
        std::vector<const char*> keywords;
        std::uint32_t argb;
    };

    constexpr std::uint32_t greyDefault = 0xff7b7f88;
    constexpr std::uint32_t redVoices = 0xfff0474c;

    // Earlier groups win: a trigger beats everything, drums beat bass, bass beats keyboards.
    const ColourGroup colourGroups[] = {
        { { " trig" }, 0xff9a9da4 },
        { { " amb", " public", " audience", " talk", " ordre" }, 0xff6c7078 },
        { { " seq", " click", " clic", " cue ", " playback", " pb ", " track", " loop", " machine" }, 0xffe356e0 },
        { { " kick", " kik", " bd ", " gc ", " snare", " sn ", " cc ", " hh ", " hat", " hi hat", " charley", " tom",
            " floor", " oh ", " overhead", " ride", " crash", " cymb", " perc", " conga", " timbal", " cajon", " drum",
            " batt" },
          0xfff07a28 },
        { { " bass", " moog", " sub ", " contrebasse" }, 0xfff2c21b },
        { { " key", " nord", " montage", " piano", " synth", " organ", " orgue", " rhodes", " clav", " pad " }, 0xff9a7bff },
        { { " gtr", " guit", " acou", " ac " }, 0xff22d27c },
        { { " tromp", " tromb", " trump", " sax", " tuba", " cuivre", " violon", " violin", " cello", " alto", " viola",
            " cor " },
          0xff2fb6e8 },
        { { " media", " video", " pc ", " mac " }, 0xff4ee0c8 },
        { { " broadcast", " master", " stream", " mix " }, 0xffff9fb0 },
    };
} // namespace

std::uint32_t autoColourArgb (const juce::String& name)
{
    // Separators become spaces and both ends are padded so that keywords find word edges: "OH-L"
    // gives " oh l ", which hits " oh " in the drum group.
    auto padded = " "
                  + name.toLowerCase()
                        .replaceCharacter ('-', ' ')
                        .replaceCharacter ('_', ' ')
                        .replaceCharacter ('/', ' ')
                        .replaceCharacter ('.', ' ')
                  + " ";

    // Default names such as "INPUT 01" stay grey instead of falling through to the red at the end.
    if (padded.trim().isEmpty() || padded.startsWith (" input "))
        return greyDefault;

    for (const auto& group : colourGroups)
        for (auto* keyword : group.keywords)
            if (padded.contains (juce::CharPointer_UTF8 (keyword)))
                return group.argb;

    return redVoices;
}

bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

juce::String withoutControls (const juce::String& text)
{
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
        out += isControlCharacter (c) ? (juce::juce_wchar) ' ' : c;
    return out;
}

juce::String safeName (const juce::String& name)
{
    // createLegalFileName leaves tabs and line breaks in: a track name holding one would give a
    // file that no project line can point to.
    auto result = juce::File::createLegalFileName (withoutControls (name).trim()).trim();
    // Trimming after a stop goes can uncover another (". . x"): no name may ever be hidden.
    while (result.startsWithChar ('.'))
        result = result.substring (1).trimStart();
    // The cut at 60 characters can land just after a space, hence the second trim.
    return result.substring (0, 60).trim();
}

juce::String clock (double seconds)
{
    // Clamped above too: converting a huge double to an integer is undefined.
    const double limit = 1.0e15;
    // NaN fails every comparison, so it needs its own test. Fractions are dropped: 3599.9 shows as
    // 59:59, 3600 as 1:00:00.
    const auto total = (std::isnan (seconds) || seconds <= 0.0) ? std::int64_t (0)
                                                                 : (std::int64_t) std::min (seconds, limit);
    auto twoDigits = [] (std::int64_t v) { return juce::String (v).paddedLeft ('0', 2); };

    if (total < 3600)
        return juce::String (total / 60) + ":" + twoDigits (total % 60);

    return juce::String (total / 3600) + ":" + twoDigits ((total / 60) % 60) + ":" + twoDigits (total % 60);
}

juce::String Show::label() const
{
    juce::StringArray pieces;
    pieces.addTokens (date, "-", "");

    // A date of the form a-b-c reads c/b/a; with any other number of pieces it is shown as stored.
    auto text = pieces.size() == 3 ? pieces[2] + "/" + pieces[1] + "/" + pieces[0] : date;
    if (venue.isNotEmpty())
        text << "  " << venue;
    return text;
}
} // namespace orv
