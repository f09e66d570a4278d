/*
 * Exercises what the main component does to tracks and outputs: adding, removing, deleting,
 * renaming, colouring and patching. A test either calls the operation or runs an item of a menu
 * built for the current state, then looks at the tour in memory, its reloaded file, the status
 * text and the values the engine holds. Menus are snapshots, so a test builds a new one to see
 * changed ticks or enabling. Tests of the refusals during a take set the rig's recording flag
 * last, as it stays on until the rig goes.
 */
#include "controller/ColourPicker.h"
#include "controller/Menus.h"
#include "controller/TextDialog.h"
#include "model/Naming.h"
#include "tests/gui/TracksRig.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

TEST (Tracks, AddingAndRemovingStopAtTheLimitsAndSayTheNewCount)
{
    Rig r;
    auto& t = *r.m.tour;
    r.m.addTracks (126);
    EXPECT_EQ (r.m.status, "126 pistes");
    // A name and an input that differ from the defaults, so that the removal of all tracks further
    // down has something to reset.
    t.channels[3].name = "Voix";
    t.patchIn[3] = 40;

    // 126 + 5 would be 131: the count stops at 128 and the status gives the count reached, not the
    // number asked for.
    r.m.addTracks (5);
    EXPECT_EQ (t.trackCount, 128);
    EXPECT_EQ (r.m.status, "128 pistes");
    EXPECT_EQ (r.m.statusTicks, 150);
    EXPECT_EQ (t.patchIn[127], 127);

    r.m.removeLastTracks (1);
    EXPECT_EQ (t.trackCount, 127);
    EXPECT_EQ (r.m.status, "127 pistes");

    // "Tout supprimer": every slot back to its default, the patch to the identity.
    run (menus::tracks (r.m), "Tout supprimer (127)");
    EXPECT_EQ (t.trackCount, 0);
    EXPECT_EQ (r.m.status, "0 pistes");
    // The fields are the name, the armed flag and the colour, where 0 means no colour of its own.
    // Slot 3 is now above the count, so neither "Voix" nor input 40 may remain for a track added
    // later.
    EXPECT_EQ (t.channels[3], (Channel { defaultName (3), true, 0 }));
    EXPECT_EQ (t.patchIn[3], 3);

    auto reloaded = r.saved();
    EXPECT_EQ (reloaded->trackCount, 0);
    EXPECT_EQ (reloaded->channels[3].name, defaultName (3));
}

TEST (Tracks, CountMenuTextsEnablingAndTheAskedNumber)
{
    Rig r;
    r.m.addTracks (120);
    auto items = menus::tracks (r.m);
    ASSERT_GE (items.size(), 1u);
    EXPECT_EQ (items[0].kind, MenuItem::Kind::header);
    EXPECT_EQ (items[0].text, "120 pistes sur 128");

    struct Expect
    {
        const char* text;
        bool enabled;
    };
    // With 120 tracks there is room for 8: adding 8 is still enabled, adding 16 is not, rather
    // than being cut down to what fits. The empty text stands for the separator.
    const Expect expected[] = { { "Ajouter 1 pistes", true },  { "Ajouter 2 pistes", true },  { "Ajouter 8 pistes", true },
                                { "Ajouter 16 pistes", false }, { "Ajouter 32 pistes", false }, { "Ajouter un nombre...", true },
                                { "", true },                   { "Supprimer la dernière", true }, { "Tout supprimer (120)", true } };
    ASSERT_EQ (items.size(), 1 + std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].text);
        const auto& item = items[i + 1];
        if (juce::String (expected[i].text).isEmpty())
        {
            EXPECT_EQ (item.kind, MenuItem::Kind::separator);
            continue;
        }
        EXPECT_EQ (item.text, juce::String::fromUTF8 (expected[i].text));
        EXPECT_EQ (item.enabled, expected[i].enabled);
    }

    // The asked number: its leading integer; nothing for text that is no positive number.
    const std::pair<const char*, int> asked[] = { { "3 pistes", 123 }, { "abc", 123 }, { "-4", 123 }, { "", 123 },
                                                  { " +2", 125 }, { "99999999999", 128 } };
    for (const auto& [typed, count] : asked)
    {
        SCOPED_TRACE (typed);
        run (menus::tracks (r.m), "Ajouter un nombre...");
        ASSERT_NE (r.text(), nullptr);
        EXPECT_EQ (r.titles.strings.getLast(), "Combien de pistes ajouter ?");
        // Checked before the confirmation, while the count is still the one the dialog was opened
        // with: 8 places left the first time, 5 after that.
        EXPECT_EQ (r.text()->prompt, juce::String::fromUTF8 ("Jusqu'à ") + juce::String (128 - r.m.tour->trackCount) + ".");
        EXPECT_EQ (r.text()->editor.getText(), "8");
        r.text()->editor.setText (typed);
        r.text()->confirm();
        EXPECT_EQ (r.m.tour->trackCount, count);
        if (r.m.tour->trackCount == 120)
            r.m.addTracks (3);
        if (r.m.tour->trackCount == 125)
            r.m.removeLastTracks (2);
    }

    // During a take the track count stays; the outputs stay free.
    r.recording (true);
    for (const auto& item : menus::tracks (r.m))
        if (item.kind == MenuItem::Kind::item)
            EXPECT_FALSE (item.enabled) << item.text;
    r.m.addTracks (1);
    r.m.removeLastTracks (1);
    EXPECT_EQ (r.m.tour->trackCount, 128);
    // Read first, so that the check does not depend on how many outputs a new tour has.
    const int outputs = r.m.tour->outputCount;
    run (menus::outputs (r.m), "Ajouter 2 sorties");
    EXPECT_EQ (r.m.tour->outputCount, outputs + 2);
}

TEST (Tracks, OutputsFollowTheirTracksAndResetAboveTheCount)
{
    Rig r;
    auto& t = *r.m.tour;
    // Asks for the removal of as many outputs as there can be, which brings the count to 0 from
    // any start and never below.
    r.m.removeLastOutputs (128);
    EXPECT_EQ (r.m.status, "0 sorties");
    r.m.addTracks (3);
    r.m.addOutputs (5);
    EXPECT_EQ (t.outputCount, 5);
    EXPECT_EQ (r.m.status, "5 sorties");
    // A new output plays the track of its own number if there is one. With three tracks, outputs 3
    // and 4 have none and get -1, which is silence.
    EXPECT_EQ (std::vector<int> (t.patchOut.begin(), t.patchOut.begin() + 5), (std::vector<int> { 0, 1, 2, -1, -1 }));
    EXPECT_EQ (menus::outputs (r.m)[0].text, "5 sorties sur 128");

    t.patchOut[1] = 2;
    r.m.removeLastOutputs (4);
    EXPECT_EQ (t.outputCount, 1);
    // Above the count an output goes back to its own number, whatever it held: output 1 from 2 to
    // 1, output 4 from -1 to 4. The -1 is for outputs in use.
    EXPECT_EQ (t.patchOut[1], 1);
    EXPECT_EQ (t.patchOut[4], 4);
}

TEST (Tracks, DeletingCompactsTheSlotsAndRemapsTheOutputs)
{
    Rig r;
    auto& t = *r.m.tour;
    r.m.addTracks (5);
    // Each slot gets its own name and colour, and arming alternates, so a channel that moves only
    // in part shows up.
    for (int i = 0; i < 5; ++i)
        t.channels[(size_t) i] = { "T" + juce::String (i), i % 2 == 0, 0xFF000000u + (std::uint32_t) i };
    // Filled with -1 so that the 4 expected in the freed slot after the deletion can only come
    // from a reset.
    t.patchIn = std::vector<int> ((size_t) maxTracks, -1);
    for (int i = 0; i < 5; ++i)
        t.patchIn[(size_t) i] = 10 + i;
    t.outputCount = 6;
    // Covers two outputs on the same track (4), one on the track to be deleted (1), one before it
    // (0), one number beyond all slots (200) and one already silent (-1).
    const int out[] = { 4, 1, 0, 4, 200, -1 };
    for (int j = 0; j < 6; ++j)
        t.patchOut[(size_t) j] = out[j];
    r.m.engine.mute[2].store (true);
    r.m.engine.solo[4].store (true);
    r.m.arrange.selection = { 1 };
    r.m.arrange.selectionAnchor = 1;

    // Slots 2 to 4 move down by one, and their inputs 12 to 14 move with them. The selection holds
    // slot numbers, which would point at other tracks afterwards, so it is emptied and its anchor
    // goes back to -1.
    r.m.deleteTracks ({ 1 }, true);
    EXPECT_TRUE (r.m.arrange.selection.empty());
    EXPECT_EQ (r.m.arrange.selectionAnchor, -1);
    EXPECT_EQ (t.trackCount, 4);
    EXPECT_EQ (t.channels[1].name, "T2");
    EXPECT_EQ (t.channels[3], (Channel { "T4", true, 0xFF000004u }));
    EXPECT_EQ (t.channels[4], (Channel { defaultName (4), true, 0 }));
    EXPECT_EQ (std::vector<int> (t.patchIn.begin(), t.patchIn.begin() + 5), (std::vector<int> { 10, 12, 13, 14, 4 }));
    // The output that played slot 4 follows it to slot 3; the one that played slot 1 falls silent.
    EXPECT_EQ (std::vector<int> (t.patchOut.begin(), t.patchOut.begin() + 6), (std::vector<int> { 3, -1, 0, 3, -1, -1 }));
    // These flags belong to slots too: left alone, the mute set on T2 would now silence T3, which
    // has moved into slot 2.
    EXPECT_FALSE (r.m.engine.mute[2].load());
    EXPECT_FALSE (r.m.engine.solo[4].load());
    EXPECT_EQ (r.m.status, juce::String::fromUTF8 ("1 piste supprimée"));
    // The engine plays from its own copy of the patch, which has to be brought up to date along
    // with the tour.
    EXPECT_EQ (r.m.engine.patchOut[0].load(), 3);

    // All the numbers refer to the slots before the deletion. From T0, T2, T3, T4 this leaves T2;
    // removing one at a time in this order without adjusting would shift the later numbers onto
    // the wrong tracks.
    r.m.deleteTracks ({ 0, 2, 3 }, true);
    EXPECT_EQ (t.trackCount, 1);
    EXPECT_EQ (t.channels[0].name, "T2");
    EXPECT_EQ (r.m.status, juce::String::fromUTF8 ("3 pistes supprimées"));

    auto saved = r.saved();
    EXPECT_EQ (saved->trackCount, 1);
    EXPECT_EQ (saved->channels[0].name, "T2");

    r.recording (true);
    r.m.deleteTracks ({ 0 }, true);
    EXPECT_EQ (t.trackCount, 1);
}

TEST (Tracks, ChannelMenuActsOnTheSelectionOrOnTheTrackAlone)
{
    Rig r;
    r.m.addTracks (8);
    r.m.tour->channels[6].name = "Basse";

    auto items = menus::channel (r.m, 6, {});
    EXPECT_EQ (items[0].kind, MenuItem::Kind::header);
    EXPECT_EQ (items[0].text, "Basse");
    ASSERT_NE (findItem (items, "Supprimer la piste"), nullptr);
    EXPECT_EQ (findItem (items, juce::String::fromUTF8 ("Armer la sélection")), nullptr);
    auto* colour = findItem (items, "Couleur");
    ASSERT_NE (colour, nullptr);
    // The eleven colours of the table, then a separator, the picker and the automatic colour.
    EXPECT_EQ (colour->items.size(), 11u + 3u);

    run (items, "Arme");
    EXPECT_FALSE (r.m.tour->channels[6].armed);
    EXPECT_TRUE (menus::channel (r.m, 6, {})[3].enabled);
    EXPECT_FALSE (findItem (menus::channel (r.m, 6, {}), "Arme")->ticked);

    // A selection of four holding the track: the menu acts on the tracks of the selection below
    // the count; opened on a track outside it, on that track alone.
    r.m.arrange.selection = { 1, 3, 6, 30 };
    items = menus::channel (r.m, 6, {});
    ASSERT_NE (findItem (items, juce::String::fromUTF8 ("3 pistes sélectionnées")), nullptr);
    run (items, juce::String::fromUTF8 ("Désarmer la sélection"));
    EXPECT_FALSE (r.m.tour->channels[1].armed);
    EXPECT_FALSE (r.m.tour->channels[3].armed);
    EXPECT_TRUE (r.m.tour->channels[4].armed);
    run (items, juce::String::fromUTF8 ("Armer la sélection"));
    EXPECT_TRUE (r.m.tour->channels[3].armed);
    EXPECT_NE (findItem (items, "Supprimer les 3 pistes"), nullptr);
    // Track 5 is not in the selection, which is still set: the menu must offer the single track
    // and leave the other three out of it.
    items = menus::channel (r.m, 5, {});
    EXPECT_EQ (findItem (items, juce::String::fromUTF8 ("Armer la sélection")), nullptr);
    EXPECT_NE (findItem (items, "Supprimer la piste"), nullptr);
    r.m.arrange.selection.clear();

    // Beyond the track count: no delete item.
    EXPECT_EQ (findItem (menus::channel (r.m, 20, {}), "Supprimer la piste"), nullptr);

    r.recording (true);
    for (const char* text : { "Arme", "Ajouter une piste", "Supprimer la piste" })
        EXPECT_FALSE (findItem (menus::channel (r.m, 6, {}), text)->enabled) << text;
    EXPECT_TRUE (findItem (menus::channel (r.m, 6, {}), "Renommer...")->enabled);
}

TEST (Tracks, DeleteQuestionNamesOneTrackOrCountsThem)
{
    Rig r;
    r.m.addTracks (3);
    r.m.tour->channels[1].name = "Basse";
    EXPECT_EQ (r.m.deleteQuestion ({ 1 }), juce::String::fromUTF8 ("Supprimer la piste « Basse » ?"));
    EXPECT_EQ (r.m.deleteQuestion ({ 0, 2 }), "Supprimer 2 pistes ?");

    // Nothing to delete, or a take running: no question, nothing deleted.
    r.m.deleteTracks ({}, false);
    r.recording (true);
    // Tried with both values of the flag, because the refusal has to come before the question as
    // well as before the deletion.
    r.m.deleteTracks ({ 0 }, false);
    r.m.deleteTracks ({ 0 }, true);
    EXPECT_EQ (r.m.tour->trackCount, 3);
}

TEST (Tracks, RenamingTrimsFallsBackToTheDefaultAndFollowsInTheOpenTake)
{
    Rig r;
    r.m.addTracks (4);
    Take take;
    take.id = 1;
    // Each entry starts with the slot it was recorded from. The rename finds its entry by that
    // slot, so the one for slot 3 must keep its name.
    take.tracks = { { 2, "ancien", "a.wav" }, { 3, "autre", "b.wav" } };
    r.m.show->takes.push_back (take);
    // Makes this the open take, the one whose track names follow a rename.
    r.m.takeId = 1;

    r.m.renameChannel (2);
    ASSERT_NE (r.text(), nullptr);
    EXPECT_EQ (r.titles.strings.getLast(), "Voie 3");
    EXPECT_EQ (r.text()->prompt, "");
    EXPECT_EQ (r.text()->editor.getText(), defaultName (2));
    // The spaces at both ends go and the tab inside becomes a single space.
    r.text()->editor.setText ("  Clavier\tgauche ");
    r.text()->confirm();
    EXPECT_EQ (r.m.tour->channels[2].name, "Clavier gauche");
    EXPECT_EQ (r.m.show->takes[0].tracks[0].name, "Clavier gauche");
    EXPECT_EQ (r.m.show->takes[0].tracks[1].name, "autre");
    EXPECT_TRUE (r.m.show->dir.getChildFile ("date.json").loadFileAsString().contains ("Clavier gauche"));

    // Nothing is left after trimming, so the slot gets its default name back, counted from 1: slot
    // 2 is INPUT 03.
    r.m.setChannelName (2, "   ");
    EXPECT_EQ (r.m.tour->channels[2].name, "INPUT 03");

    // Renaming stays possible during a take.
    r.recording (true);
    r.m.setChannelName (1, "Voix");
    EXPECT_EQ (r.m.tour->channels[1].name, "Voix");
}

TEST (Tracks, ColoursFromTheTableThePickerLiveAndAutomatic)
{
    Rig r;
    r.m.addTracks (6);
    // The range is given backwards, from 4 to 2, and must still cover slots 2, 3 and 4.
    const auto items = menus::colours (r.m, 4, 2, { 300, 200 });
    ASSERT_EQ (items.size(), 14u);
    const char* names[] = { "Rouge", "Orange", "Jaune", "Vert", "Turquoise", "Bleu", "Violet", "Magenta", "Rose", "Blanc", "Gris" };
    for (size_t i = 0; i < 11; ++i)
    {
        EXPECT_EQ (items[i].text, names[i]);
        EXPECT_EQ (items[i].colour.getARGB(), colourTable()[i].argb);
    }
    EXPECT_EQ (items[11].kind, MenuItem::Kind::separator);

    run (items, "Violet");
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ (r.m.tour->channels[(size_t) i].colour, 0xFF9A7BFFu);
    EXPECT_EQ (r.m.tour->channels[5].colour, 0u);
    EXPECT_EQ (r.saved()->channels[3].colour, 0xFF9A7BFFu);

    // The picker colours the whole range at each move, and saves once when it closes.
    run (items, "Autre couleur...");
    auto* picker = dynamic_cast<ColourPicker*> (r.callOut.get());
    ASSERT_NE (picker, nullptr);
    // An area of 8 by 8 pixels centred on the point given to the menu: 300 - 4 = 296 and 200 - 4 =
    // 196.
    EXPECT_EQ (r.callOutArea, juce::Rectangle<int> (296, 196, 8, 8));
    EXPECT_EQ (picker->getCurrentColour().getARGB(), 0xFF9A7BFFu);
    EXPECT_EQ (picker->getWidth(), 280);
    EXPECT_EQ (picker->getHeight(), 260);

    const auto file = r.m.tour->dir.getChildFile ("tournee.json");
    const auto before = file.loadFileAsString();
    // The first colour is half transparent: 0x80102030 must be stored as 0xFF102030, since the
    // tour keeps picked colours opaque.
    for (auto c : { juce::Colour (0x80102030), juce::Colour (0xFF405060) })
    {
        picker->setCurrentColour (c);
        // The picker reports its changes through the message loop, so the tour follows a little
        // later.
        pumpUntil ([&] { return r.m.tour->channels[2].colour == c.withAlpha ((juce::uint8) 0xFF).getARGB(); }, 2000);
        for (int i = 2; i <= 4; ++i)
            EXPECT_EQ (r.m.tour->channels[(size_t) i].colour, c.withAlpha ((juce::uint8) 0xFF).getARGB());
    }
    EXPECT_EQ (file.loadFileAsString(), before); // nothing written while the colour moves
    // Deleting the picker is what closes it here. The file is read on the next line with no
    // pumping, so the save has to happen during the deletion.
    r.callOut = nullptr;
    EXPECT_EQ (r.saved()->channels[4].colour, 0xFF405060u);

    run (menus::colours (r.m, 3, 3, {}), "Automatique (selon le nom)");
    EXPECT_EQ (r.m.tour->channels[3].colour, 0u);
    EXPECT_EQ (r.m.tour->channels[2].colour, 0xFF405060u);

    run (menus::names (r.m), "Couleurs automatiques");
    // Goes through all the slots, including those above the track count.
    for (const auto& ch : r.m.tour->channels)
        EXPECT_EQ (ch.colour, 0u);
}

TEST (Tracks, PatchChangeCountsTheLinkedTracks)
{
    Rig r;
    r.m.addTracks (4);
    r.m.tour->patchIn[1] = -1;
    // The patch was changed directly in the tour, which neither the engine nor the status sees
    // until this call. Of the four tracks one has -1 as its input, so three count as linked.
    r.m.patchChanged();
    EXPECT_EQ (r.m.status, juce::String::fromUTF8 ("Patch : 3 pistes reliées à l'interface"));
    EXPECT_EQ (r.m.engine.patchIn[1].load(), -1);
}
} // namespace
