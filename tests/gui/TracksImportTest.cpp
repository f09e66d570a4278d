/*
 * Checks the two ways to name many tracks at once: a pasted list, whose lines go to the slots in
 * order, and a Reaper project, whose tracks go to the slot of their recording input. Lists pass
 * through the menu item and its dialog, while project files are handed straight to importProject.
 * The results are read from the tour in memory, from its reloaded file and from the status or
 * alert text. Both ways are refused while the rig's recording flag is set.
 */
#include "model/Naming.h"
#include "tests/gui/TracksRig.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// May read past the track count: the tour keeps all 128 slots whatever the number of tracks in
// use.
juce::StringArray names (const Tour& t, int n)
{
    juce::StringArray out;
    for (int i = 0; i < n; ++i)
        out.add (t.channels[(size_t) i].name);
    return out;
}

void paste (Rig& r, const juce::String& text)
{
    // A failed assertion in this helper or in run ends only that function, not the test that
    // called it.
    run (menus::names (r.m), "Coller une liste de noms...");
    ASSERT_NE (r.text(), nullptr);
    r.text()->editor.setText (text, false);
    r.text()->confirm();
}

TEST (TracksImport, PastedListsNameTheSlotsInOrderAndAddWhatIsMissing)
{
    struct Case
    {
        const char* what;
        int tracksBefore;
        juce::String text;
        int tracksAfter;
        juce::StringArray first;
    };
    const auto lines = [] (int n, const juce::String& prefix) {
        juce::StringArray a;
        for (int i = 0; i < n; ++i)
            a.add (prefix + juce::String (i + 1));
        return a;
    };
    // A blank line uses up its slot without renaming it: in "A, blank, C" the C lands in slot 2
    // and slot 1 keeps INPUT 02. Blank lines at the end add no track, hence a count of 3. Where
    // the result is 128 tracks, the last name listed is also the one expected in slot 127.
    const Case cases[] = {
        { "three lines into eight tracks", 8, "Kick\nSnare\nHat", 8, { "Kick", "Snare", "Hat", "INPUT 04", "INPUT 08" } },
        { "twelve lines into eight", 8, lines (12, "V").joinIntoString ("\n"), 12, { "V1", "V9", "V12" } },
        { "a blank line in the middle, blank lines at the end", 2, "A\n  \nC\n\n \n", 3, { "A", "INPUT 02", "C" } },
        { "130 lines: 128 tracks, the last two ignored", 0, lines (130, "N").joinIntoString ("\n"), 128, { "N1", "N128" } },
        { "500 lines", 4, lines (500, "L").joinIntoString ("\n"), 128, { "L1", "L128" } },
        { "CR/LF and tabs", 1, "\tBasse\t\r\nGuitare  1\r\n\r\n", 2, { "Basse", "Guitare  1" } },
        { "names that look like paths are kept as names", 0,
          juce::String::fromUTF8 ("../../etc\n.cachée\na/b\n") + juce::String::repeatedString ("x", 300), 4,
          { "../../etc", juce::String::fromUTF8 (".cachée"), "a/b", juce::String::repeatedString ("x", 300) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r;
        r.m.addTracks (c.tracksBefore);
        // Also done when there are no tracks yet: slot 0 is then an unused slot left disarmed, and
        // the loop over the added tracks expects the paste to arm it.
        r.m.tour->channels[0].armed = false;
        r.m.tour->channels[0].colour = 0xFF112233;
        paste (r, c.text);
        auto& t = *r.m.tour;
        EXPECT_EQ (t.trackCount, c.tracksAfter);
        const auto got = names (t, 128);
        for (const auto& name : c.first)
            EXPECT_TRUE (got.contains (name)) << name;
        if (c.first.size() >= 4 && c.first[3] == "INPUT 04")
            EXPECT_EQ (got[3], "INPUT 04");
        EXPECT_EQ (t.channels[127].name, c.tracksAfter == 128 ? juce::String (c.first[c.first.size() - 1]) : defaultName (127));
        // Arming and colours of tracks in use are never touched; added tracks are armed.
        if (c.tracksBefore > 0)
        {
            EXPECT_FALSE (t.channels[0].armed);
            EXPECT_EQ (t.channels[0].colour, 0xFF112233u);
        }
        for (int i = c.tracksBefore; i < t.trackCount; ++i)
            EXPECT_TRUE (t.channels[(size_t) i].armed);
        EXPECT_EQ (r.saved()->channels[2].name, t.channels[2].name);
    }
}

TEST (TracksImport, PasteDialogStartsFromTheCustomNamesAndIsRefusedDuringATake)
{
    Rig r;
    r.m.addTracks (4);
    run (menus::names (r.m), "Coller une liste de noms...");
    ASSERT_NE (r.text(), nullptr);
    EXPECT_EQ (r.titles.strings.getLast(), "Noms des voies");
    EXPECT_TRUE (r.text()->editor.isMultiLine());
    // Four new tracks have nothing but default names, and those are not offered as text.
    EXPECT_EQ (r.text()->editor.getText(), "");
    r.text()->editor.setText ("\nCaisse");
    r.text()->confirm();

    run (menus::names (r.m), "Coller une liste de noms...");
    // Slot 0 still has its default name and shows as a blank line, which keeps Caisse on the
    // second line; the default names after it are left out. Confirming this text unchanged would
    // therefore give the same names.
    EXPECT_EQ (r.text()->editor.getText(), "\nCaisse");

    // A take that starts while the dialog is open: the list is refused, nothing changes.
    r.recording (true);
    // Six lines for four tracks: had the list been taken even in part, the count or the first name
    // would differ.
    r.text()->editor.setText ("a\nb\nc\nd\ne\nf");
    r.text()->confirm();
    EXPECT_EQ (r.m.tour->trackCount, 4);
    EXPECT_EQ (r.m.tour->channels[0].name, "INPUT 01");
    EXPECT_EQ (r.m.status, "Noms non repris : un enregistrement est en cours.");
    for (const char* text : { "Coller une liste de noms...", "Reprendre les pistes d'un projet Reaper..." })
        EXPECT_FALSE (findItem (menus::names (r.m), text)->enabled) << text;
    EXPECT_TRUE (findItem (menus::names (r.m), "Couleurs automatiques")->enabled);
}

juce::File writeProject (Rig& r, const juce::String& name, const juce::String& text)
{
    // The name matters to the callers, since the status and the alert quote it.
    auto f = r.temp / name;
    f.replaceWithText (text);
    return f;
}

TEST (TracksImport, ProjectTracksGoToTheSlotOfTheirInput)
{
    Rig r;
    r.m.addTracks (10);
    // State from before the import: the colour in slot 7 must go, since that slot ends up above
    // the new count, while the outputs and their patch must stay.
    r.m.tour->channels[7].colour = 0xFF445566;
    r.m.tour->outputCount = 3;
    r.m.tour->patchOut[2] = 9;
    // The second number after REC is the input: 0, 1 and 5 here, so the highest one gives 5 + 1 =
    // 6 tracks. The NAME inside the ITEM block belongs to the item and must not replace "Kick in".
    // Voix has 0 as its first REC number and is armed all the same.
    const auto file = writeProject (r, "Concert.RPP",
                                    "<REAPER_PROJECT 0.1\n  <TRACK\n    NAME \"Kick in\"\n    REC 1 0 1 0 0 0 0\n    <ITEM\n"
                                    "      NAME prise\n    >\n  >\n  <TRACK\n    NAME Snare\n    REC 1 1 1\n  >\n"
                                    "  <TRACK\n    NAME Voix\n    REC 0 5 1\n  >\n>\n");
    r.m.importProject (file);
    auto& t = *r.m.tour;
    EXPECT_EQ (t.trackCount, 6);
    EXPECT_EQ (names (t, 7), list ({ "Kick in", "Snare", "INPUT 03", "INPUT 04", "INPUT 05", "Voix", "INPUT 07" }));
    // Slots 2 to 4 lie below the count but got no track, so they are disarmed; slot 6 is above the
    // count and has the armed default.
    const bool armed[] = { true, true, false, false, false, true, true };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (t.channels[(size_t) i].armed, armed[i]) << i;
    EXPECT_EQ (t.channels[7].colour, 0u);
    EXPECT_EQ (t.patchIn[5], 5);
    EXPECT_EQ (t.outputCount, 3);
    EXPECT_EQ (t.patchOut[2], 9);
    EXPECT_EQ (r.m.status, "3 pistes reprises de Concert.RPP");
    EXPECT_EQ (r.saved()->channels[5].name, "Voix");
    EXPECT_EQ (r.saved()->trackCount, 6);

    // One track without REC: the three go to slots 0, 1 and 2.
    r.m.importProject (writeProject (r, "b.rpp", "<TRACK\nNAME A\nREC 1 0\n>\n<TRACK\nNAME B\n>\n<TRACK\nNAME C\nREC 1 5\n>\n"));
    // C asks for input 5, which would have made six tracks; a single track without an input puts
    // the whole project in file order.
    EXPECT_EQ (t.trackCount, 3);
    EXPECT_EQ (names (t, 3), list ({ "A", "B", "C" }));

    // Sessions as REAPER and SWS write them: the snapshots' copies of tracks count for nothing.
    r.m.importProject (fixture ("rpp/band-reaper7-win.RPP"));
    EXPECT_EQ (r.m.status, "27 pistes reprises de band-reaper7-win.RPP");
    EXPECT_EQ (t.trackCount, 27);
    r.m.importProject (fixture ("rpp/trio-reaper5-mac.RPP"));
    EXPECT_EQ (r.m.status, "3 pistes reprises de trio-reaper5-mac.RPP");
    // Three tracks taken but six in the tour, because Contrebasse sits in slot 5 and the gap
    // before it counts.
    EXPECT_EQ (t.trackCount, 6);
    EXPECT_EQ (names (t, 6), list ({ "Voix", "Guitare", "INPUT 03", "INPUT 04", "INPUT 05", "Contrebasse" }));
}

TEST (TracksImport, NothingFoundOrATakeRunningLeavesTheTourAlone)
{
    Rig r;
    r.m.addTracks (4);
    r.m.tour->channels[1].name = "Basse";
    // The name Basse was set in memory only, so a save by one of the imports below would change
    // the file and fail the last comparison.
    const auto before = r.m.tour->dir.getChildFile ("tournee.json").loadFileAsString();

    struct Case
    {
        const char* file;
        juce::MemoryBlock bytes;
    };
    juce::MemoryBlock binary;
    for (int i = 0; i < 4096; ++i)
        binary.append ("\x00\xff\x3c\x3e\n", 5);
    const Case cases[] = {
        { "vide.rpp", {} },
        { "texte.rpp", juce::MemoryBlock ("<REAPER_PROJECT\n<NOTES\n>\n>\n", 26) },
        { "binaire.rpp", binary },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto f = r.temp / c.file;
        f.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        // Without this, the alert of the previous case could pass for the one expected now, at
        // least in part.
        r.m.alert.clear();
        r.m.importProject (f);
        EXPECT_EQ (r.m.alert, juce::String::fromUTF8 ("Aucune piste trouvée dans ") + c.file);
        EXPECT_EQ (r.m.tour->trackCount, 4);
        EXPECT_EQ (r.m.tour->channels[1].name, "Basse");
    }
    r.m.importProject (fixture ("rpp/empty-reaper7-mac.RPP")); // two tracks, both in a snapshot
    EXPECT_EQ (r.m.alert, juce::String::fromUTF8 ("Aucune piste trouvée dans empty-reaper7-mac.RPP"));
    EXPECT_EQ (r.m.tour->trackCount, 4);
    r.m.importProject (r.temp / "absent.rpp");
    EXPECT_EQ (r.m.alert, juce::String::fromUTF8 ("Aucune piste trouvée dans absent.rpp"));

    r.recording (true);
    // A valid project, so that the recording flag is the one reason left to refuse it.
    r.m.importProject (writeProject (r, "ok.rpp", "<TRACK\nNAME A\nREC 1 0\n>\n"));
    EXPECT_EQ (r.m.tour->channels[0].name, "INPUT 01");
    EXPECT_EQ (r.m.tour->dir.getChildFile ("tournee.json").loadFileAsString(), before);
}
} // namespace
