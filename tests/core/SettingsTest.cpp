/*
 * Checks the readers that turn stored properties into usable values: where the file lives, what a
 * missing key gives, and which stored values are taken or replaced by a default. Tests that depend
 * on the home folder set up a TempHome before they build a path or open the settings. Those that
 * only check how a value is read use a PropertySet in memory. Writing goes through the key
 * constants and reading through the functions, so each pair is tested together.
 */
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orv;

namespace
{
// "~" is resolved at the call, so this must run after the test's TempHome is in place.
juce::File home (const juce::String& path) { return juce::File ("~").getChildFile (path); }

// Each call builds a new object that loads the file itself, so a second call sees what reached the
// disk and not what the first one held in memory.
std::unique_ptr<juce::PropertiesFile> openSettings()
{
    return std::make_unique<juce::PropertiesFile> (settings::options());
}
} // namespace

TEST (Settings, FileLivesInTheConfigFolderAsXml)
{
    test::TempHome tempHome;
    EXPECT_EQ (settings::options().getDefaultFile(), home (".config/ORVO RAVELO/ORVO RAVELO.settings"));
    EXPECT_EQ (settings::settingsFile(), home (".config/ORVO RAVELO/ORVO RAVELO.settings"));
    EXPECT_EQ (settings::formerSettingsFile(), home (".config/ORVO VELMORA/ORVO VELMORA.settings"));

    {
        // The inner scope destroys this object before the file is read back, so nothing below
        // depends on its memory.
        auto s = openSettings();
        s->setValue (settings::theme, settings::themeDark);
        s->setValue (settings::bits, 16);
        s->setValue ("Theme", "light"); // keys are case-sensitive: a separate key
        // Saved by hand so that a failed write stops the test here; the destructor would save too,
        // but its result would be lost.
        ASSERT_TRUE (s->saveIfNeeded());
    }
    const auto file = settings::settingsFile();
    ASSERT_TRUE (file.existsAsFile());

    // Python's own XML parser judges what JUCE wrote.
    const auto script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'PROPERTIES', root.tag
values = {v.get('name'): v.get('val') for v in root.findall('VALUE')}
assert values == {'theme': 'dark', 'bits': '16', 'Theme': 'light'}, values
print('ok')
)";
    // With -c, the path after the script arrives as sys.argv[1]. A failed Python assert gives a
    // non-zero exit code, and its output is shown with the failure.
    const auto result = test::runProcess ({ ORV_PYTHON, "-c", script, file.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;

    auto reread = openSettings();
    // The separate "Theme" key holds "light", so a false here also shows that the reader looks up
    // the exact key.
    EXPECT_FALSE (settings::lightTheme (*reread));
    EXPECT_EQ (settings::bitDepth (*reread), 16);
}

TEST (Settings, EveryDefaultWhenTheFileIsEmpty)
{
    test::TempHome tempHome;
    auto s = openSettings();
    EXPECT_FALSE (settings::lightTheme (*s));
    EXPECT_EQ (settings::storageRoot (*s), home ("Music/ORVO Ravelo"));
    // With no tour stored, the folder passed as second argument comes back.
    EXPECT_EQ (settings::lastTour (*s, settings::storageRoot (*s)), home ("Music/ORVO Ravelo"));
    EXPECT_TRUE (s->getValue (settings::audioDevice).isEmpty());
    EXPECT_EQ (settings::bitDepth (*s), 24);
    EXPECT_FALSE (settings::meterMode (*s));
    EXPECT_EQ (settings::dbuAtFullScale (*s), 24);
    EXPECT_TRUE (settings::setlistPanel (*s));
    EXPECT_TRUE (settings::markerPanel (*s));
    EXPECT_EQ (settings::panelTab (*s), 0);
    EXPECT_TRUE (settings::consoleText (*s).isEmpty());
    EXPECT_TRUE (settings::consoleScenesFollow (*s));
    EXPECT_EQ (settings::midiReview (*s), 0);
    EXPECT_EQ (settings::midiNext (*s), 0);
    EXPECT_FALSE (settings::statusPageOn (*s)); // the status page is off until asked for
    EXPECT_EQ (settings::statusPagePort (*s), 38080);
    EXPECT_EQ (settings::statusPageInterfaces (*s), "*");
    EXPECT_TRUE (settings::statusPageToken (*s).isEmpty());
    // Reading never writes: the file is not created by defaults.
    EXPECT_FALSE (settings::settingsFile().exists());
}

TEST (Settings, StoredValuesAreRead)
{
    // Declared before the settings and so destroyed after them: the PropertiesFile saves its
    // pending values in its destructor, which must happen while the temporary home is still there.
    test::TempHome tempHome;
    auto s = openSettings();
    s->setValue (settings::vue, true);
    s->setValue (settings::dbu, 18);
    s->setValue (settings::panneauSetlist, false);
    s->setValue (settings::panneauMarqueurs, false);
    s->setValue (settings::panneauOnglet, 1);
    s->setValue (settings::console, "2|192.168.1.20|7001|7000|1");
    s->setValue (settings::consoleScenes, false);
    // Both MIDI values must come back as the same integers; the default for a missing key is 0.
    s->setValue (settings::midiRevoir, 0x90243f);
    s->setValue (settings::midiSuivant, 0xb04000);
    s->setValue (settings::derniereTournee, "/tmp/tournee");
    EXPECT_TRUE (settings::meterMode (*s));
    EXPECT_EQ (settings::dbuAtFullScale (*s), 18);
    EXPECT_FALSE (settings::setlistPanel (*s));
    EXPECT_FALSE (settings::markerPanel (*s));
    EXPECT_EQ (settings::panelTab (*s), 1);
    EXPECT_EQ (settings::consoleText (*s), "2|192.168.1.20|7001|7000|1");
    EXPECT_FALSE (settings::consoleScenesFollow (*s));
    EXPECT_EQ (settings::midiReview (*s), 0x90243f);
    EXPECT_EQ (settings::midiNext (*s), 0xb04000);
    // The stored path wins over the fallback passed in, unlike in the empty-file test.
    EXPECT_EQ (settings::lastTour (*s, settings::defaultRoot()), juce::File ("/tmp/tournee"));
}

TEST (Settings, StatusPageKeys)
{
    // The false argument makes key names case-sensitive; a PropertySet has no file behind it, so
    // no TempHome is needed.
    juce::PropertySet s (false);
    s.setValue (settings::pageEtat, true);
    s.setValue (settings::pageEtatInterfaces, "192.168.1.20,127.0.0.1");
    s.setValue (settings::pageEtatJeton, "00112233445566778899aabbccddeeff");
    EXPECT_TRUE (settings::statusPageOn (s));
    EXPECT_EQ (settings::statusPageInterfaces (s), "192.168.1.20,127.0.0.1");
    EXPECT_EQ (settings::statusPageToken (s), "00112233445566778899aabbccddeeff");
    // Ports from 1024 to 65535 are kept, both ends included; 80, 0 and 70000 give the default
    // 38080 and are not moved to the nearest limit. The first pair is spelled out because it fixes
    // the element type of the whole list.
    for (auto [stored, read] : { std::pair { 40000, 40000 }, { 1024, 1024 }, { 65535, 65535 }, { 80, 38080 }, { 0, 38080 }, { 70000, 38080 } })
    {
        s.setValue (settings::pageEtatPort, stored);
        EXPECT_EQ (settings::statusPagePort (s), read) << stored;
    }
}

TEST (Settings, ThemeAndBitDepthComparisons)
{
    struct Case { const char* theme; bool light; };
    // Only the exact text "light" selects the light theme. Another case or a space on either side
    // falls back to dark.
    const Case themes[] = { { "light", true }, { "Light", false }, { "LIGHT", false }, { "dark", false },
                            { "", false }, { " light", false }, { "light ", false } };
    for (const auto& c : themes)
    {
        juce::PropertySet s (false);
        s.setValue (settings::theme, c.theme);
        // The quotes make an empty value or a stray space visible in the failure message.
        EXPECT_EQ (settings::lightTheme (s), c.light) << '"' << c.theme << '"';
    }

    struct Bits { const char* value; int bits; };
    // Only 16 leaves the default: "32" and "8" are numbers but still give 24, just as text does.
    const Bits depths[] = { { "16", 16 }, { "24", 24 }, { "32", 24 }, { "8", 24 }, { "0", 24 }, { "abc", 24 }, { "", 24 } };
    for (const auto& c : depths)
    {
        juce::PropertySet s (false);
        s.setValue (settings::bits, c.value);
        EXPECT_EQ (settings::bitDepth (s), c.bits) << '"' << c.value << '"';
    }
}

TEST (Settings, PreRecordIsOneOfTheChoicesElseNone)
{
    struct Case { const char* value; int seconds; };
    // A number outside the choices is not rounded to a near one: "15" gives 0, not 10.
    const Case cases[] = { { "5", 5 }, { "10", 10 }, { "30", 30 }, { "60", 60 }, { "0", 0 }, { "15", 0 },
                           { "-10", 0 }, { "120", 0 }, { "abc", 0 }, { "", 0 } };
    for (const auto& c : cases)
    {
        juce::PropertySet s (false);
        s.setValue (settings::preEnregistrement, c.value);
        EXPECT_EQ (settings::preRecordSeconds (s), c.seconds) << '"' << c.value << '"';
    }
    // A missing key behaves like an unusable value.
    juce::PropertySet none (false);
    EXPECT_EQ (settings::preRecordSeconds (none), 0);
}

TEST (Settings, StorageRootFollowsTheMovedFormerFolder)
{
    test::TempHome tempHome;
    // Only a path so far: the folder is not created until the second step, and the first check
    // depends on its absence.
    const auto former = home ("Music/ORVO Velmora");
    const auto elsewhere = home ("Disques/Concerts");
    juce::PropertySet s (false);

    // Pointing at the former folder that was moved away: the new default root.
    s.setValue (settings::dossier, former.getFullPathName());
    EXPECT_EQ (settings::storageRoot (s), home ("Music/ORVO Ravelo"));

    // A former-named folder that still exists stays the root.
    ASSERT_TRUE (former.createDirectory().wasOk());
    EXPECT_EQ (settings::storageRoot (s), former);

    // Any other path is kept even when it does not exist (yet).
    s.setValue (settings::dossier, elsewhere.getFullPathName());
    EXPECT_EQ (settings::storageRoot (s), elsewhere);

    // The stored text is not rewritten.
    s.setValue (settings::dossier, former.getSiblingFile ("gone/ORVO Velmora").getFullPathName());
    // The stored path itself is tested for existence: it now ends in "Music/gone/ORVO Velmora",
    // which is missing, while the former folder created above still exists. The last part of the
    // path is enough to recognise it, whatever its parent.
    EXPECT_EQ (settings::storageRoot (s), home ("Music/ORVO Ravelo"));
    EXPECT_EQ (s.getValue (settings::dossier), former.getSiblingFile ("gone/ORVO Velmora").getFullPathName());
}
