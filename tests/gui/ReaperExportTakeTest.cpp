// The take menu's export for Reaper, on a take recorded from the main component.
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

TEST (MainExport, RefusedWhileRecordingThenWrittenBesideTheTake)
{
    DeviceRig rig (3);
    auto& m = rig.m;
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
    m.startSong ("Intro \"live\"", -1);
    m.addMarker (-1);
    feed (20);
    const auto project = m.show->dir.getChildFile ("Prise 1.RPP");
    EXPECT_FALSE (m.exportTake());
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Export impossible pendant l'enregistrement."));
    EXPECT_FALSE (project.exists());
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());

    ASSERT_TRUE (m.exportTake()) << m.status;
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Projet Reaper écrit : Prise 1.RPP"));
    const auto r = runPython (supportFile ("rpp_check.py").getFullPathName(),
                              { project.getFullPathName(), m.show->dir.getChildFile ("date.json").getFullPathName(), "1" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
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
