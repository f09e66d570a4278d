/*
 * Checks how settings and recorded data under a former name are taken over under the new one. Each
 * scenario builds folders in its own temporary home, runs migrateFormerNames and inspects what
 * exists afterwards. The settings file is copied and the old one stays, while the data folder is
 * moved; in both cases a folder already present under the new name stops the takeover.
 */
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orv;

namespace
{
// Resolves "~" when called, so a TempHome has to exist first or the path would point into the real
// home.
juce::File home (const juce::String& path) { return juce::File ("~").getChildFile (path); }

// Values that the first test reads back through the settings accessors, to show that the copied
// file is usable and not merely present.
const char* formerXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="theme" val="light"/>
  <VALUE name="bits" val="16"/>
</PROPERTIES>
)";
} // namespace

TEST (Migration, OnlyTheFormerSettingsFolder)
{
    test::TempHome tempHome;
    const auto former = settings::formerSettingsFile();
    ASSERT_TRUE (former.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (former.replaceWithText (formerXml));

    settings::migrateFormerNames();

    ASSERT_TRUE (settings::settingsFile().existsAsFile());
    EXPECT_TRUE (settings::settingsFile().hasIdenticalContentTo (former));
    EXPECT_TRUE (former.existsAsFile()); // the old one stays

    juce::PropertiesFile s (settings::options());
    EXPECT_TRUE (settings::lightTheme (s));
    EXPECT_EQ (settings::bitDepth (s), 16);
}

// The new folder is created even when there is no file to copy into it.
TEST (Migration, FormerFolderWithoutAFileCreatesTheNewFolderOnly)
{
    test::TempHome tempHome;
    ASSERT_TRUE (home (".config/ORVO VELMORA").createDirectory().wasOk());
    settings::migrateFormerNames();
    EXPECT_TRUE (home (".config/ORVO RAVELO").isDirectory());
    EXPECT_FALSE (settings::settingsFile().exists());
}

// An empty new folder is enough to block the copy.
TEST (Migration, BothSettingsFoldersCopyNothing)
{
    test::TempHome tempHome;
    const auto former = settings::formerSettingsFile();
    ASSERT_TRUE (former.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (former.replaceWithText (formerXml));
    ASSERT_TRUE (home (".config/ORVO RAVELO").createDirectory().wasOk());

    settings::migrateFormerNames();
    EXPECT_FALSE (settings::settingsFile().exists());

    // Nor over an existing file.
    ASSERT_TRUE (settings::settingsFile().replaceWithText ("<PROPERTIES/>"));
    // This run has a file to lose: its content must stay as it was, although the former file still
    // exists.
    settings::migrateFormerNames();
    EXPECT_EQ (settings::settingsFile().loadFileAsString(), "<PROPERTIES/>");
}

// Three separate homes: only the old folder, both folders, and a plain file where the old folder
// would be.
TEST (Migration, DataFolderIsMovedOnlyWhenTheNewOneIsAbsent)
{
    {
        test::TempHome tempHome;
        const auto oldTake = home ("Music/ORVO Velmora/Tournee/date.json");
        ASSERT_TRUE (oldTake.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (oldTake.replaceWithText ("{}"));
        settings::migrateFormerNames();
        // Moved and not copied, unlike the settings: the old path is gone and the nested file is
        // found under the new one.
        EXPECT_FALSE (home ("Music/ORVO Velmora").exists());
        EXPECT_TRUE (home ("Music/ORVO Ravelo/Tournee/date.json").existsAsFile());
        // Running again changes nothing.
        settings::migrateFormerNames();
        EXPECT_TRUE (home ("Music/ORVO Ravelo/Tournee/date.json").existsAsFile());
    }
    {
        test::TempHome tempHome;
        ASSERT_TRUE (home ("Music/ORVO Velmora/A").createDirectory().wasOk());
        ASSERT_TRUE (home ("Music/ORVO Ravelo/B").createDirectory().wasOk());
        settings::migrateFormerNames();
        // With both present nothing is merged, and each folder keeps just its own content.
        EXPECT_TRUE (home ("Music/ORVO Velmora/A").isDirectory());
        EXPECT_TRUE (home ("Music/ORVO Ravelo/B").isDirectory());
        EXPECT_FALSE (home ("Music/ORVO Ravelo/A").exists());
    }
    {
        // A plain file of the former name is not a data folder.
        test::TempHome tempHome;
        ASSERT_TRUE (home ("Music").createDirectory().wasOk());
        ASSERT_TRUE (home ("Music/ORVO Velmora").replaceWithText ("x"));
        settings::migrateFormerNames();
        EXPECT_FALSE (home ("Music/ORVO Ravelo").exists());
    }
}
