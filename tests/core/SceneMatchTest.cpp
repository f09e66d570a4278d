/*
 * Runs a console scene through the title lookup, its label and the check for which song is
 * running. The lookup is table-driven: each row gives a scene's number and name, the "left =
 * title" lines and the setlist, then compares the title returned. The rows show the order of the
 * search: a matching line decides first, even when it leads to no title, and the setlist is
 * searched for words of the scene's name only when no line matches.
 */
#include "console/SceneMatch.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;

juce::String u (const char* text)
{
    // Accented literals have to be decoded as UTF-8, since juce::String's plain char constructor
    // is meant for ASCII.
    return juce::String::fromUTF8 (text);
}

struct Case
{
    const char* what;
    const char* number;
    const char* name;
    std::vector<const char*> lines;
    std::vector<const char*> setlist;
    // Spelled as in the setlist; empty when no title is to start.
    const char* expected;
};

TEST (SceneMatch, TitleOfScene)
{
    const std::vector<Case> cases {
        { "line by exact number, any name", "12", "Whatever", { "12 = Intro" }, { "Song", "Intro" }, "Intro" },
        { "the setlist entry is compared unchanged", "12", "", { "12 = Intro" }, { "Intro " }, "" },
        { "nothing after = starts nothing", "12", "Intro", { "12 =" }, { "Intro" }, "" },
        { "the first matching line decides", "5", "", { "5 = Nope", "5 = Intro" }, { "Intro" }, "" },
        { "number compared exactly", "012", "", { "12 = Intro" }, { "Intro" }, "" },
        { "line by folded name", "", "Hey-Jude (Live)", { "hey  jude LIVE = Jude" }, { "Jude" }, "Jude" },
        { "accents fold on both sides", "7", "ÉCLAIR", { "éclair = Éclair" }, { "Éclair" }, "Éclair" },
        { "a line without = or with an empty left is skipped", "3", "Final",
          { "3 Intro", " = Intro", "=Intro" }, { "Final", "Intro" }, "Final" },
        { "no line matches: the longest contained title", "", "03 - Hey Jude (Live)", { "4 = Intro" },
          { "Jude", "Hey Jude", "Intro" }, "Hey Jude" },
        { "equally long: the first in the setlist", "", "abc def", {}, { "def", "abc" }, "def" },
        { "titles of one or two folded letters never match", "", "A B CD", {}, { "A", "cd", "B-" }, "" },
        { "a title must be whole words of the name", "", "Hey Judeth", {}, { "Jude" }, "" },
        { "a scene without a name matches no title", "4", "", {}, { "Intro" }, "" },
        { "accented title found in a plain name", "", "01 eclair final", {}, { "Éclair" }, "Éclair" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray lines, setlist;
        for (auto* l : c.lines)
            lines.add (u (l));
        for (auto* t : c.setlist)
            setlist.add (u (t));
        // The row's description is printed on failure, as the loop gives no other clue to which
        // case broke.
        EXPECT_EQ (sceneTitle ({ u (c.number), u (c.name) }, lines, setlist), u (c.expected)) << c.what;
    }
}

TEST (SceneMatch, LabelIsNameElseNumber)
{
    EXPECT_EQ (sceneLabel ({ "5", "Intro" }), "Intro");
    EXPECT_EQ (sceneLabel ({ "5", "" }), u ("scène 5"));
}

TEST (SceneMatch, TitleRunningIsTheLatestStartBeforeThePosition)
{
    // Each entry is a title, a take and a position. At 500 in take 1 the starts at 100, 200 and
    // 200 count, and 900 is still ahead.
    const std::vector<SongStart> songs {
        { "Intro", 1, 100 }, { "Final", 2, 150 }, { "Song", 1, 200 }, { "Intro", 1, 200 }, { "Late", 1, 900 },
    };
    EXPECT_TRUE (titleRunning (songs, 1, 500, "Intro")) << "equal positions: the later entry";
    EXPECT_FALSE (titleRunning (songs, 1, 500, "Song"));
    EXPECT_TRUE (titleRunning (songs, 1, 150, "Intro"));
    EXPECT_FALSE (titleRunning (songs, 1, 150, "Final")) << "another take's start";
    EXPECT_FALSE (titleRunning (songs, 1, 50, "Intro")) << "nothing started yet";
    // A start exactly at the position already counts.
    EXPECT_TRUE (titleRunning (songs, 1, 900, "Late"));
}
} // namespace
