/*
 * Turns a console scene into a setlist title and tells whether that title is already running.
 * Names are compared through plainText(), so case, common accents and punctuation do not matter,
 * while scene numbers and the title on the right of a line must match exactly.
 */
#include "console/SceneMatch.h"

#include "console/PlainText.h"

namespace orv
{
juce::String sceneLabel (const ConsoleScene& scene)
{
    return scene.name.isNotEmpty() ? scene.name : juce::String::fromUTF8 ("scène ") + scene.number;
}

juce::String sceneTitle (const ConsoleScene& scene, const juce::StringArray& lines, const juce::StringArray& setlist)
{
    const auto& number = scene.number;
    const auto& name = scene.name;
    const auto foldedName = plainText (name);

    for (const auto& line : lines)
    {
        // The line is split at its first equals sign, so a title may contain others.
        const int equals = line.indexOfChar ('=');
        if (equals < 0)
            continue;
        const auto left = line.substring (0, equals).trim();
        if (left.isEmpty())
            continue;
        const bool matches = (number.isNotEmpty() && left == number)
                          || (name.isNotEmpty() && plainText (left) == foldedName);
        if (! matches)
            continue;
        // The first matching line decides, even when its title is not in the setlist.
        const auto right = line.substring (equals + 1).trim();
        for (const auto& title : setlist)
            if (title == right)
                return title;
        return {};
    }

    if (name.isEmpty())
        return {};
    // The added spaces make titles match whole words only: "hey jude" is found in "hey jude live",
    // but "jud" is not.
    const auto haystack = " " + foldedName + " ";
    juce::String best;
    int bestLength = 0;
    for (const auto& title : setlist)
    {
        // The strict comparison keeps the earlier setlist entry when two folded titles have the
        // same length.
        const auto folded = plainText (title);
        // One- and two-letter titles would match inside almost any scene name.
        if (folded.length() >= 3 && folded.length() > bestLength && haystack.contains (" " + folded + " "))
        {
            best = title;
            bestLength = folded.length();
        }
    }
    return best;
}

bool titleRunning (const std::vector<SongStart>& songs, int take, std::int64_t position, const juce::String& title)
{
    // The whole list is scanned, so the song starts need not be in order of position.
    const SongStart* latest = nullptr;
    for (const auto& s : songs)
        if (s.take == take && s.position <= position && (latest == nullptr || s.position >= latest->position))
            latest = &s;
    return latest != nullptr && latest->title == title;
}
} // namespace orv
