// The take menu's export for Reaper, on a take recorded from the main component.
#include "model/TrackNames.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// Walks exportTake() through its three answers: no take at all, a take still running, then a
// closed one. Each refusal returns false and leaves its reason in status, and the running take
// must leave no project file behind.
TEST (MainExport, RefusedWhileRecordingThenWrittenBesideTheTake)
{
    DeviceRig rig (3);
    auto& m = rig.m;
    // Silence is enough here: the checks are on the project's text and its names, not on what is
    // heard.
    rig.inputs.clear();
    auto feed = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
            rig.deliver();
    };

    EXPECT_FALSE (m.exportTake()) << "no take yet";
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Aucune prise à exporter."));

    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    feed (20);
    // The double quotes in the title are the point: the project has to wrap it in another quote
    // character, which the text check further down looks for.
    m.startSong ("Intro \"live\"", -1);
    m.addMarker (-1);
    feed (20);
    const auto project = m.show->dir.getChildFile ("Prise 1.RPP");
    EXPECT_FALSE (m.exportTake());
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Export impossible pendant l'enregistrement."));
    EXPECT_FALSE (project.exists());
    // The first STOP click arms and the second ends the take, so one call would leave it running
    // and the export refused.
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());

    ASSERT_TRUE (m.exportTake()) << m.status;
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Projet Reaper écrit : Prise 1.RPP"));
    const auto r = runPython (supportFile ("rpp_check.py").getFullPathName(),
                              { project.getFullPathName(), m.show->dir.getChildFile ("date.json").getFullPathName(), "1" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    // Kept to compare with the second export, which must come out identical although its file has
    // another name.
    const auto text = project.loadFileAsString();
    EXPECT_TRUE (text.contains ("'Intro \"live\"' 1")) << text;

    // A second export never writes over the first: Reaper saves the engineer's work there.
    ASSERT_TRUE (project.replaceWithText ("mon mixage"));
    ASSERT_TRUE (m.exportTake());
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Projet Reaper écrit : Prise 1 (2).RPP"));
    EXPECT_EQ (project.loadFileAsString(), "mon mixage");
    EXPECT_EQ (m.show->dir.getChildFile ("Prise 1 (2).RPP").loadFileAsString(), text);
}
} // namespace

namespace
{
using namespace orv;
using namespace orv::test;

// Names as an older tournee.json (or a console) may hold them, a 96 kHz take left muted,
// soloed and looped: Reaper gets the take's own files, its rate and its listening.
TEST (MainExport, A96kHzTakeOpensInReaperAsItWasLeft)
{
    // Three tracks, one for each awkward name below, at 96 kHz instead of the rig's usual rate.
    DeviceRig rig (3, 96000.0);
    auto& m = rig.m;
    const char* const names[] = { "Guitare\tacoustique", "Voix\nlead\r\n", "tous \" ' ` trois" };
    const auto tourFile = m.tour->dir.getChildFile ("tournee.json");
    auto json = juce::JSON::parse (tourFile);
    // getArray() points into json itself, so renaming through voies changes the tree that is
    // written back to disk.
    auto* voies = json["voies"].getArray();
    ASSERT_NE (voies, nullptr);
    for (int i = 0; i < 3; ++i)
        (*voies)[i].getDynamicObject()->setProperty ("nom", juce::String::fromUTF8 (names[i]));
    ASSERT_TRUE (tourFile.replaceWithText (juce::JSON::toString (json)));
    const auto tourDir = m.tour->dir; // openTour replaces the tour that holds it
    m.openTour (tourDir);
    // Loading keeps the tab as it stands. The cleaning therefore has to happen later, in the
    // take's file names and again in the exported track names.
    ASSERT_EQ (m.tour->channels[0].name, "Guitare\tacoustique");

    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    for (int b = 0; b < 40; ++b)
        rig.deliver();
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());
    const Take* take = m.openTakeRecord();
    ASSERT_NE (take, nullptr);
    ASSERT_EQ (take->sampleRate, 96000.0);
    ASSERT_EQ (take->tracks.size(), 3u);
    for (const auto& t : take->tracks)
    {
        EXPECT_FALSE (t.file.containsAnyOf ("\t\r\n")) << t.file;
        EXPECT_TRUE (m.show->dir.getChildFile (t.file).existsAsFile()) << t.file;
    }

    // Track indexes start at 0 here and in the script's arguments: mute[0] must come out as mute=0
    // and solo[2] as solo=2.
    rig.harness.engine.mute[0].store (true);
    rig.harness.engine.solo[2].store (true);
    m.setLoop (1000, 5000);
    ASSERT_TRUE (m.loopOn);

    ASSERT_TRUE (m.exportTake()) << m.status;
    const auto project = m.show->dir.getChildFile ("Prise 1.RPP");
    const auto r = runPython (supportFile ("rpp_check.py").getFullPathName(),
                              { project.getFullPathName(), m.show->dir.getChildFile ("date.json").getFullPathName(), "1",
                                "mute=0", "solo=2", "loop=1000:5000:1" });
    EXPECT_EQ (r.exitCode, 0) << r.output;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (project.loadFileAsData (bytes));
    // Tabs and line breaks inside a name become one space and trailing ones go. The third name
    // uses all three quote characters, so none is left to wrap it: its backtick becomes an
    // apostrophe and the other two survive.
    const std::vector<ImportedTrack> expected { { 0, "Guitare acoustique" }, { 1, "Voix lead" }, { 2, "tous \" ' ' trois" } };
    EXPECT_TRUE (readProjectTracks (bytes) == expected);
}
} // namespace
