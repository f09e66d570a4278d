// Console scenes starting setlist titles in a recording, and console names taken as track names.
#include "tests/gui/ConsoleFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace orv;
using namespace orv::test;
using Songs = std::vector<std::pair<juce::String, std::int64_t>>;

juce::String u (const char* text)
{
    return juce::String::fromUTF8 (text);
}

TEST (ConsoleScenes, ActedOnOnlyWhileRecordingWithFollowingOnAndADateOpen)
{
    struct Case
    {
        const char* what;
        bool record, follow, date;
    };
    const Case cases[] = {
        { "not recording", false, true, true },
        { "following off", true, false, true },
        { "no date open", true, true, false },
    };
    for (const auto& c : cases)
    {
        ConsoleRig r;
        r.setlist ({ "Intro", "Final" });
        if (c.record)
            r.startRecording();
        r.feed (4);
        r.m.consoleScenes = c.follow;
        const auto songsBefore = r.m.show->songs.size();
        Show* open = r.m.show;
        if (! c.date)
            r.m.show = nullptr;
        r.m.status.clear();
        r.m.sceneReceived ({ "1", "Intro" }, 100);
        r.m.show = open;
        EXPECT_EQ (r.m.show->songs.size(), songsBefore) << c.what;
        EXPECT_EQ (r.m.status, "") << c.what << ": no message either";
    }
}

TEST (ConsoleScenes, ScenesStartTheirTitlesAtTheReportedPosition)
{
    ConsoleRig r;
    r.setlist ({ "Intro", "Jude", "Hey Jude", "Final" });
    r.m.tour->scenes = juce::StringArray { "12 = Intro", "13 =", "Fin du show = Final" };
    r.startRecording();
    r.feed (40); // 10240 samples recorded; the scenes below were seen earlier

    r.m.sceneReceived ({ "12", "Whatever" }, 1000);
    EXPECT_EQ (r.songs(), (Songs { { "Intro", 1000 } }));
    EXPECT_EQ (r.m.status, "Console : Whatever");
    EXPECT_EQ (r.m.statusTicks, 150);

    // Already the running title: not started twice.
    r.m.sceneReceived ({ "12", "" }, 2000);
    EXPECT_EQ (r.songs().size(), 1u);

    r.m.sceneReceived ({ "", "03 - Hey Jude (Live)" }, 3000);
    r.m.sceneReceived ({ "13", "" }, 4000);
    EXPECT_EQ (r.m.status, u ("Console : scène 13, aucun titre correspondant"));
    r.m.sceneReceived ({ "", "Autre chose" }, 4500);
    EXPECT_EQ (r.m.status, "Console : Autre chose, aucun titre correspondant");
    r.m.sceneReceived ({ "12", "" }, 5000); // after another title: starts again
    r.m.sceneReceived ({ "7", "FIN DU SHOW!" }, 6000);
    EXPECT_EQ (r.songs(), (Songs { { "Intro", 1000 }, { "Hey Jude", 3000 }, { "Intro", 5000 }, { "Final", 6000 } }));

    // Saved at once (on the saver thread, since a take runs).
    r.m.saves.flush();
    const auto saved = runPython (supportFile ("json_get.py").getFullPathName(),
                                  { r.m.show->dir.getChildFile ("date.json").getFullPathName(), "len:titres" });
    EXPECT_EQ (saved.output.trim(), "4") << saved.output;
}

// The link's callback runs on its own thread; the title lands at the position it captured,
// and nothing happens once the component is gone.
TEST (ConsoleScenes, LinkCallbackPostsTheSceneWithItsPosition)
{
    ConsoleRig r;
    r.setlist ({ "Intro" });
    r.startRecording();
    r.feed (8);
    std::thread link ([&] { r.m.console.onScene ({ "1", "Intro" }, 777); });
    link.join();
    r.feed (8);
    ASSERT_TRUE (pumpUntil ([&] { return ! r.songs().empty(); }, 2000));
    EXPECT_EQ (r.songs(), (Songs { { "Intro", 777 } }));

    // Reported, then the component goes before the message thread gets to it: dropped.
    std::thread late ([&] { r.m.console.onScene ({ "2", "Intro" }, 900); });
    late.join();
    r.m.stopClicked();
    r.m.stopClicked();
    r.harness.main = nullptr;
    pumpFor (50);
}

TEST (ConsoleNames, ValidNonEmptyIndexesBecomeTrackNamesAndAreSaved)
{
    ConsoleRig r;
    r.m.tour->channels[3].name = "Ancien";
    const auto fourth = r.m.tour->channels[4].name;
    r.m.takeConsoleNames ({ { -1, "Moins" }, { 3, "Kick" }, { 4, "" }, { 127, "Dernier" }, { 200, "Loin" } });
    EXPECT_EQ (r.m.tour->channels[3].name, "Kick");
    EXPECT_EQ (r.m.tour->channels[127].name, "Dernier") << "beyond the track count: kept for later";
    EXPECT_EQ (r.m.tour->channels[4].name, fourth) << "an empty name changes nothing";
    EXPECT_EQ (r.m.status, "2 noms repris de la console");

    juce::StringArray problems;
    auto reloaded = Tour::load (r.m.tour->dir, problems);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_EQ (reloaded->channels[3].name, "Kick");

    r.m.takeConsoleNames ({});
    EXPECT_EQ (r.m.status, "0 noms repris de la console");
}
} // namespace
