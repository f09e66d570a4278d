// Drill: a 60 s recording on a JACK dummy server that follows three consoles in turn (DiGiCo,
// HD96, Allen & Heath dLive), each a real protocol peer recalling scenes at known moments.
// The song starts must land in date.json where the scenes were recalled; the HD96's 128
// channel names then name the tracks and the files of the next take.
#include "console/SceneMatch.h"
#include "model/Naming.h"
#include "tests/gui/ConsoleJackRig.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace orv;
using namespace orv::test;

juce::String u (const char* text)
{
    return juce::String::fromUTF8 (text);
}

struct Recall
{
    juce::String scene;
    std::int64_t wallMs = 0;
};

std::vector<Recall> recallsOf (const FakePeer& peer)
{
    std::vector<Recall> list;
    const auto parsed = juce::JSON::parse (peer.report.getSiblingFile ("report.txt.recalls"));
    if (auto* items = parsed.getArray())
        for (const auto& item : *items)
            list.push_back ({ item["scene"].toString(), (std::int64_t) ((double) item["wall"] * 1000.0) });
    return list;
}

struct Segment
{
    const char* mode;
    int kind;
    const char* scenes; // as given to the peer
    std::vector<const char*> titles; // the title each recall starts, "" for none
    int delayMs;        // the link's own delay between a recall and the moment it sees it
};

TEST (DrillConsoleScenes, ThreeConsolesStartTheirTitlesWhereTheyRecalledScenes)
{
    ConsoleJackRig r (8);
    ASSERT_TRUE (r.jack.running()) << r.jack.log();
    ASSERT_TRUE (r.opened);
    auto& m = r.m;
    const juce::StringArray setlist { "Ouverture", "Le Vent", "Minuit", u ("Éclair"), u ("Rivière"), "Soleil",
                                      "Ballade", u ("Tempête"), "Rappel" };
    m.tour->setlist = setlist;
    m.tour->scenes = juce::StringArray { "21 = Ballade", u ("22 = Tempête"), "23 = Rappel" };
    m.saveTour();
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    m.show->setlist = setlist;
    const auto dateJson = m.show->dir.getChildFile ("date.json");

    const Segment segments[] = {
        // The DiGiCo is asked for its current snapshot every 1001 ms; its answer waits up to
        // 50 ms more in the link's read.
        { "digico", 2, "01 - Ouverture (Live);Le Vent;MINUIT", { "Ouverture", "Le Vent", "Minuit" }, 1101 },
        // The HD96 sends a scene's number and name apart: the link pairs them for 120 ms,
        // looking again after its read wait of at most 100 ms.
        { "hd96", 1, "Éclair;Rivière - acoustique;Soleil;Changement de plateau",
          { "Éclair", "Rivière", "Soleil", "" }, 221 },
        // The Allen & Heath pushes its program changes; the link reads at once.
        { "allenheath", 4, "21;22;23", { "Ballade", "Tempête", "Rappel" }, 20 },
    };

    struct Expected
    {
        juce::String title;
        std::int64_t low, high;
    };
    std::vector<Expected> expected;
    bool namesTaken = false;
    for (const auto& s : segments)
    {
        HeldPort held;
        const int reply = held.port;
        FakePeer peer ("e2e_console.py", s.mode,
                       { "--at", "4,7,10,13", "--scenes", u (s.scenes), "--until", "14.5", "--reply", juce::String (reply) });
        ASSERT_TRUE (peer.started) << s.mode;
        held.release(); // the link binds it now
        m.console.start ({ s.kind, "127.0.0.1", peer.port, reply, 1 });
        r.serveUntil ([&] {
            // The HD96's names come as it links: taken as the tour's track names.
            if (s.kind == 1 && ! namesTaken && m.console.namesCopy().size() == 128)
            {
                m.takeConsoleNames (m.console.namesCopy());
                namesTaken = true;
            }
            return ! peer.process.isRunning();
        },
                      30000);
        EXPECT_EQ (peer.finish (1000), "") << s.mode;
        const auto recalls = recallsOf (peer);
        ASSERT_EQ (recalls.size(), juce::StringArray::fromTokens (u (s.scenes), ";", "").size()) << s.mode;
        for (size_t i = 0; i < recalls.size(); ++i)
        {
            const auto title = u (i < s.titles.size() ? s.titles[i] : "");
            if (title.isEmpty())
            {
                EXPECT_TRUE (r.statuses.contains ("Console : " + recalls[i].scene + ", aucun titre correspondant"))
                    << s.mode << ": " << r.statuses.joinIntoString (" / ");
                continue;
            }
            // Within one block before the recall and the link's delay plus one block after it.
            expected.push_back ({ title, r.recordedBefore (recalls[i].wallMs) - ConsoleJackRig::block,
                                  r.recordedAfter (recalls[i].wallMs + s.delayMs) + ConsoleJackRig::block });
        }
        // The last recall of each console repeats nothing: its title is the one running now.
        const auto* running = m.sidePanel.setlistView.currentSong();
        ASSERT_NE (running, nullptr) << s.mode;
        EXPECT_EQ (running->title, u (s.titles[2])) << s.mode << ": the setlist follows";
    }
    ASSERT_TRUE (namesTaken);

    r.serveUntil ([&] { return r.recorded() >= 60 * 48000; }, 30000);
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());

    // date.json, as Python's json module reads it.
    ASSERT_EQ (jsonValues (dateJson, { "len:titres" })[0].getIntValue(), (int) expected.size())
        << dateJson.loadFileAsString() << "\n" << r.statuses.joinIntoString ("\n");
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto base = "titres." + juce::String ((int) i) + ".";
        const auto values = jsonValues (dateJson, { base + "titre", base + "prise", base + "position" });
        EXPECT_EQ (values[0], "\"" + expected[i].title + "\"") << i;
        EXPECT_EQ (values[1], "1") << i;
        const auto position = values[2].getLargeIntValue();
        EXPECT_GE (position, expected[i].low) << expected[i].title;
        EXPECT_LE (position, expected[i].high) << expected[i].title;
        std::cout << "info scene " << expected[i].title << " lands " << (position - expected[i].low - ConsoleJackRig::block)
                  << " samples after the recall" << std::endl;
    }

    // The next take names its tracks and files after the console's names.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ (m.tour->channels[(size_t) t].name, juce::String::formatted ("HD %03d", t + 1));
    EXPECT_EQ (m.tour->channels[127].name, "HD 128");
    m.tour->trackCount = 128;
    m.applyPatch();
    m.saveTour();
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    r.serveUntil ([&] { return r.recorded() >= 48000; }, 10000);
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());
    const auto* take = m.openTakeRecord();
    ASSERT_NE (take, nullptr);
    ASSERT_EQ (take->tracks.size(), 128u);
    for (const auto& track : take->tracks)
    {
        const auto name = juce::String::formatted ("HD %03d", track.input + 1);
        EXPECT_EQ (track.name, name);
        const auto file = fileInside (m.show->dir, track.file);
        EXPECT_TRUE (file.existsAsFile()) << track.file;
        EXPECT_TRUE (file.getFileNameWithoutExtension().endsWith (" " + safeName (name))) << track.file;
    }
}
} // namespace
