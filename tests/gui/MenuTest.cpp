/*
 * Drives the menus without a screen: a rig holds a main component, a builder in `menus` turns its
 * present state into a list of items, and an item is run by its text. The effect is then read back
 * from the component, its settings, the files on disk and the dialogs the rig collected. A list is
 * a snapshot, so ticks, labels and enabled flags need a rebuilt menu after a change, while an old
 * item still acts on the live component. That gap lets the tests start a take between building a
 * menu, or opening a dialog, and answering it.
 */
#include "model/Naming.h"
#include "tests/gui/TracksRig.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

using orvo::ui::Palette;

// The search goes into submenus too: "Setlist" is found although the top level of the options
// doesn't list it. A miss fails the test but returns a blank item, so the remaining checks run
// instead of dereferencing null. The result refers into `items` and is valid as long as that list
// is.
const MenuItem& item (const MenuItems& items, const juce::String& text)
{
    static const MenuItem none;
    auto* found = findItem (items, text);
    EXPECT_NE (found, nullptr) << text;
    return found != nullptr ? *found : none;
}

// Flattens the top level alone, with "---" for a separator, so one comparison checks wording and
// order together. The entries of a submenu need a second call on its own `items`.
juce::StringArray texts (const MenuItems& items)
{
    juce::StringArray out;
    for (const auto& m : items)
        out.add (m.kind == MenuItem::Kind::separator ? juce::String ("---") : m.text);
    return out;
}

TEST (Menu, TourMenuListsTheFoldersAndCreatesOrRenamesTours)
{
    Rig r;
    auto& m = r.m;
    // Created on disk but not opened, so the menu has one tour to list beside the open one.
    ASSERT_NE (Tour::create (m.rootDir, "Hiver"), nullptr);
    m.addTracks (3);
    m.tour->channels[1] = { "Basse", false, 0xFF2FB6E8 };
    // Kept by value because `m.tour` is another tour by the time the test returns to this folder.
    const auto first = m.tour->dir;

    auto items = menus::tour (m);
    EXPECT_EQ (texts (items), list ({ "Hiver", juce::String::fromUTF8 ("Ma tournée"), "---",
                                                   juce::String::fromUTF8 ("Nouvelle tournée..."), "Renommer..." }));
    EXPECT_FALSE (items[0].ticked);
    EXPECT_TRUE (items[1].ticked);

    // A new tour carries the channels over, with no track in use.
    run (items, juce::String::fromUTF8 ("Nouvelle tournée..."));
    EXPECT_EQ (r.titles.strings.getLast(), juce::String::fromUTF8 ("Nouvelle tournée"));
    // The padding must go before the text serves as both tour name and folder name.
    r.text()->editor.setText ("  Printemps  ");
    r.text()->confirm();
    EXPECT_EQ (m.tour->name, "Printemps");
    EXPECT_EQ (m.tour->dir, m.rootDir.getChildFile ("Printemps"));
    EXPECT_EQ (m.tour->trackCount, 0);
    EXPECT_EQ (m.tour->channels[1], (Channel { "Basse", false, 0xFF2FB6E8 }));
    EXPECT_EQ (r.saved()->channels[1].name, "Basse");

    // A blank name creates nothing.
    run (menus::tour (m), juce::String::fromUTF8 ("Nouvelle tournée..."));
    r.text()->editor.setText ("   ");
    r.text()->confirm();
    // Three are Hiver, Ma tournée and Printemps; a tour made from the blank answer would be the
    // fourth.
    EXPECT_EQ (Tour::list (m.rootDir).size(), 3);

    run (menus::tour (m), "Renommer...");
    EXPECT_EQ (r.titles.strings.getLast(), juce::String::fromUTF8 ("Nom de la tournée"));
    EXPECT_EQ (r.text()->editor.getText(), "Printemps");
    r.text()->editor.setText (" Printemps 2025 ");
    r.text()->confirm();
    EXPECT_EQ (m.tour->name, "Printemps 2025");
    // Renaming changes the stored name and leaves the folder alone, so paths into the tour stay
    // valid. Code must not derive one from the other after creation.
    EXPECT_EQ (m.tour->dir.getFileName(), "Printemps");
    EXPECT_EQ (m.tourButton.getButtonText(), "Printemps 2025");
    // An empty answer to a rename keeps the old name.
    run (menus::tour (m), "Renommer...");
    r.text()->editor.setText ("");
    r.text()->confirm();
    EXPECT_EQ (m.tour->name, "Printemps 2025");

    run (menus::tour (m), juce::String::fromUTF8 ("Ma tournée"));
    EXPECT_EQ (m.tour->dir, first);
}

TEST (Menu, DateMenuOpensRenamesAndTicksTheOpenDate)
{
    Rig r;
    auto& m = r.m;
    // Adding a date doesn't open it: `m.show` is still the rig's own date, which the ticks below
    // rely on.
    auto* older = m.tour->addShow ("2024-06-21", "Lyon");
    ASSERT_NE (older, nullptr);
    Show* today = m.show;

    auto items = menus::show (m);
    EXPECT_EQ (texts (items), list ({ "Nouvelle date...", "Renommer la salle...", "Voir les fichiers dans le Finder",
                                                   "---", today->label(), "21/06/2024  Lyon" }));
    // Three actions and a separator come first, so the dates start at index 4, with the later one
    // ahead of 2024.
    EXPECT_TRUE (items[4].ticked);
    EXPECT_FALSE (items[5].ticked);
    run (items, "21/06/2024  Lyon");
    EXPECT_EQ (m.show, older);

    run (menus::show (m), "Renommer la salle...");
    EXPECT_EQ (r.titles.strings.getLast(), "Ville ou salle");
    EXPECT_EQ (r.text()->editor.getText(), "Lyon");
    r.text()->editor.setText ("  Lyon, Transbordeur ");
    r.text()->confirm();
    EXPECT_EQ (older->venue, "Lyon, Transbordeur");
    // The folder keeps the venue it was created with, while the new one goes into date.json,
    // checked next.
    EXPECT_EQ (older->dir.getFileName(), "2024-06-21 Lyon");
    EXPECT_TRUE (older->dir.getChildFile ("date.json").loadFileAsString().contains ("Lyon, Transbordeur"));

    run (menus::show (m), "Renommer la salle...");
    r.text()->editor.setText ("  ");
    r.text()->confirm();
    EXPECT_EQ (older->venue, ""); // a blank venue is accepted
}

TEST (Menu, TakeLinesTellNumberStartLengthAndRecovery)
{
    Rig r;
    auto& m = r.m;
    EXPECT_TRUE (menus::take (m).empty()); // a date without takes: no menu

    // JUCE counts months from 0, so 5 is June. The time is local, as is the hour in the menu, so
    // the expected text holds in any time zone.
    const auto start = juce::Time (2024, 5, 21, 21, 47, 0).toMilliseconds();
    Take a;
    a.id = 1;
    a.startTime = start - 3600000;
    // 75 seconds at 48000 samples a second, the rate a take has when none is set: shown as 1:15.
    a.length = 48000 * 75;
    Take b;
    b.id = 2;
    b.startTime = start;
    b.sampleRate = 96000;
    // 3733 seconds at this take's own rate, shown as 1:02:13. Dividing by 48000 instead would give
    // 2:04:26, so the line proves that the take's rate is used.
    b.length = (std::int64_t) 96000 * (3600 + 2 * 60 + 13);
    b.recovered = true;
    m.show->takes = { a, b };
    m.takeId = 2;

    auto items = menus::take (m);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (texts (items)[2], "---");
    EXPECT_EQ (items[3].text, "Exporter la prise pour Reaper");
    EXPECT_TRUE (items[3].enabled);
    EXPECT_EQ (items[0].text, "Prise 1   20:47   1:15");
    EXPECT_EQ (items[1].text, juce::String::fromUTF8 ("Prise 2   21:47   1:02:13   (récupérée)"));
    // The tick follows the take's id, here 2, and not its position in the list.
    EXPECT_FALSE (items[0].ticked);
    EXPECT_TRUE (items[1].ticked);
    EXPECT_TRUE (items[0].enabled);

    m.takeId = 7; // no such take: nothing to export
    items = menus::take (m);
    EXPECT_FALSE (items[3].enabled);

    m.show = nullptr;
    EXPECT_TRUE (menus::take (m).empty());
}

TEST (Menu, OptionsBitDepthPanelsThemesAndMicrophone)
{
    Rig r;
    auto& m = r.m;
    auto items = menus::options (m);
    EXPECT_EQ (texts (items), list ({ "Interface audio...", juce::String::fromUTF8 ("Pédale MIDI..."),
                                                   "Format d'enregistrement : WAV 24 bits",
                                                   juce::String::fromUTF8 ("Pré-enregistrement : aucun"), "Affichage",
                                                   "Dossier des enregistrements...", "Copie de secours...", "Sans copie de secours",
                                                   juce::String::fromUTF8 ("Page d'état sur le réseau…"),
                                                   juce::String::fromUTF8 ("Surveiller les entrées (silence, signal figé, saturation)"), "---",
                                                   juce::String::fromUTF8 ("Thème sombre"),
                                                   juce::String::fromUTF8 ("Thème clair") }));

    // The input watch: on by default, its own settings key.
    const auto watch = juce::String::fromUTF8 ("Surveiller les entrées (silence, signal figé, saturation)");
    EXPECT_TRUE (item (items, watch).ticked);
    run (items, watch);
    EXPECT_FALSE (m.engine.watchInputs.load());
    // The fallback passed to the settings is the opposite of the expected value, here and after
    // switching back on. A key that was never written would therefore fail the check.
    EXPECT_FALSE (r.h.properties->getBoolValue ("surveillanceEntrees", true));
    EXPECT_FALSE (item (menus::options (m), watch).ticked);
    run (menus::options (m), watch);
    EXPECT_TRUE (m.engine.watchInputs.load());
    EXPECT_TRUE (r.h.properties->getBoolValue ("surveillanceEntrees", false));

    // This entry sits in the format submenu, and its parent's text carries the current depth, so
    // the menu is rebuilt before looking for "WAV 16 bits" in the title.
    run (items, "WAV 16 bits");
    EXPECT_EQ (m.recordBits, 16);
    EXPECT_EQ (r.h.properties->getIntValue ("bits"), 16);
    items = menus::options (m);
    // A reference into `items`: assigning a new menu to `items` while `format` is in use would
    // leave it dangling.
    const auto& format = item (items, "Format d'enregistrement : WAV 16 bits");
    ASSERT_EQ (format.items.size(), 2u);
    EXPECT_EQ (format.items[0].text, "WAV 24 bits");
    EXPECT_FALSE (format.items[0].ticked);
    EXPECT_TRUE (format.items[1].ticked);

    EXPECT_TRUE (item (items, "Setlist").ticked);
    run (items, "Setlist");
    EXPECT_FALSE (m.setlistPanel);
    EXPECT_FALSE (item (menus::options (m), "Setlist").ticked);

    EXPECT_TRUE (item (items, juce::String::fromUTF8 ("Thème sombre")).ticked);
    run (items, juce::String::fromUTF8 ("Thème clair"));
    EXPECT_TRUE (Palette::light);
    EXPECT_TRUE (item (menus::options (m), juce::String::fromUTF8 ("Thème clair")).ticked);
    EXPECT_EQ (r.h.properties->getValue ("theme"), "light");
    // The palette is shared by the whole process, so the dark theme is put back for whatever runs
    // next.
    run (items, juce::String::fromUTF8 ("Thème sombre"));

    m.micDenied = true;
    // A refused microphone adds its entry at the very end, below the themes.
    EXPECT_EQ (texts (menus::options (m)).strings.getLast(), juce::String::fromUTF8 ("Autoriser l'accès aux entrées audio..."));

    run (items, "Interface audio...");
    EXPECT_EQ (r.titles.strings.getLast(), "Interface audio");
    ASSERT_NE (r.dialogs.back(), nullptr);
    EXPECT_EQ (r.dialogs.back()->getWidth(), 540);
    EXPECT_EQ (r.dialogs.back()->getHeight(), 620);
}

// Each span says what it costs for the tour's tracks at the device's rate (the date question's
// 10 s included); one the machine's memory cannot hold is refused with the reason; none during a take.
TEST (Menu, PreRecordStatesItsCostAndRefusesWhatMemoryCannotHold)
{
    Rig r;
    auto& m = r.m;
    // The costs below come from tracks x (span + 10 s) x rate x 4 bytes. For 5 s: 128 x 15 x 48000
    // x 4 = 368,640,000 bytes, or 352 Mo when divided by 1024 twice. For 60 s the same sum gives
    // 1641 Mo, which is shown as 1,6 Go.
    m.tour->trackCount = 128;
    const auto title = [] (const char* span) { return juce::String::fromUTF8 ("Pré-enregistrement : ") + span; };
    // `auto` copies the item out of the temporary menu; a reference would dangle after this line.
    auto pre = item (menus::options (m), title ("aucun"));
    EXPECT_EQ (texts (pre.items), list ({ "Aucun", "5 s (352 Mo)", "10 s (469 Mo)", "30 s (938 Mo)", "60 s (1,6 Go)" }));
    EXPECT_TRUE (pre.items[0].ticked);

    run (pre.items, "10 s (469 Mo)");
    EXPECT_EQ (m.preRecordSeconds, 10);
    EXPECT_EQ (r.h.properties->getIntValue ("preEnregistrement"), 10);
    pre = item (menus::options (m), title ("10 s"));
    EXPECT_TRUE (pre.items[2].ticked);
    EXPECT_FALSE (pre.items[0].ticked);

    // At a rate no machine holds 60 s of: refused, the span before kept.
    m.engine.sampleRate = 1.0e8;
    pre = item (menus::options (m), title ("10 s"));
    // Picked by position, because the cost in its text changes with the rate.
    run (pre.items, pre.items[4].text);
    EXPECT_EQ (m.preRecordSeconds, 10);
    EXPECT_EQ (r.h.properties->getIntValue ("preEnregistrement"), 10);
    EXPECT_TRUE (m.alert.startsWith (juce::String::fromUTF8 ("Pré-enregistrement de 60 s impossible : il demande "))) << m.alert;
    EXPECT_TRUE (m.alert.contains (juce::String::fromUTF8 (" de mémoire, plus de la moitié des "))) << m.alert;
    m.engine.sampleRate = 48000.0;

    run (pre.items, "Aucun");
    EXPECT_EQ (m.preRecordSeconds, 0);
    // The fallback of -1 tells a stored 0 from a missing key.
    EXPECT_EQ (r.h.properties->getIntValue ("preEnregistrement", -1), 0);

    r.recording (true);
    for (const auto& choice : item (menus::options (m), title ("aucun")).items)
        EXPECT_FALSE (choice.enabled) << choice.text;
    // The setter checks for a take itself, so a call that bypasses the menu leaves the span at 0
    // too.
    m.setPreRecord (30);
    EXPECT_EQ (m.preRecordSeconds, 0);
}

TEST (Menu, DuringATakeWhatWouldChangeTheTourDateTakeOrDeviceIsDisabled)
{
    Rig r;
    auto& m = r.m;
    Take a;
    m.show->takes = { a };
    m.takeId = 1;
    r.h.properties->setValue ("copieSecours", "/tmp"); // so that turning the copy off is offered
    r.recording (true);

    // The menus are built after recording began, so their flags reflect it. The takes have no
    // names here, as their text holds a time; they are checked by index below. Literals are split
    // after \xa9 where "e" or "d" follows, since a hex escape would swallow those letters as
    // further digits.
    const std::pair<MenuItems, std::vector<const char*>> disabled[] = {
        { menus::tour (m), { "Ma tourn\xc3\xa9""e", "Nouvelle tourn\xc3\xa9""e...", "Renommer..." } },
        { menus::show (m), { "Nouvelle date...", "Renommer la salle..." } },
        { menus::take (m), {} },
        { menus::options (m), { "Interface audio...", "WAV 24 bits", "WAV 16 bits", "Dossier des enregistrements...", "Copie de secours...", "Sans copie de secours" } },
    };
    for (const auto& [items, names] : disabled)
        for (const char* name : names)
            EXPECT_FALSE (item (items, juce::String::fromUTF8 (name)).enabled) << name;
    EXPECT_FALSE (menus::take (m)[0].enabled);
    EXPECT_FALSE (menus::show (m).back().enabled); // the dates

    // What touches neither the recording nor its files stays usable during a take.
    const auto options = menus::options (m);
    for (const char* name : { "P\xc3\xa9""dale MIDI...", "Affichage", "Setlist", "Th\xc3\xa8me sombre", "Th\xc3\xa8me clair" })
        EXPECT_TRUE (item (options, juce::String::fromUTF8 (name)).enabled) << name;
    EXPECT_TRUE (item (menus::show (m), "Voir les fichiers dans le Finder").enabled);

    // Bit depth refused even when called directly.
    m.setRecordBits (16);
    EXPECT_EQ (m.recordBits, 24);
}

TEST (Menu, AnAnswerArrivingAfterATakeStartedChangesNothing)
{
    Rig r;
    auto& m = r.m;
    // Built while idle, so their entries are enabled and the refusal has to come from the action
    // itself.
    const auto tours = menus::tour (m);
    const auto dates = menus::show (m);
    const auto before = m.tour->shows.size();

    // A menu built before the take: its action checks again when it runs.
    r.recording (true);
    run (tours, juce::String::fromUTF8 ("Nouvelle tournée..."));
    run (dates, "Nouvelle date...");
    // The action stops before opening a dialog, not merely when the answer is confirmed.
    EXPECT_TRUE (r.dialogs.empty());
    r.recording (false);

    // A dialog opened before the take and confirmed during it.
    m.newShowDialog();
    run (dates, "Renommer la salle...");
    // `r.text()` gives the latest dialog, so this pointer is taken before the next one opens.
    auto* venue = r.text();
    run (tours, juce::String::fromUTF8 ("Nouvelle tournée..."));
    auto* tour = r.text();
    r.recording (true);
    // The first dialog is no longer the latest, so it is reached by index. All three answers are
    // well formed, which leaves the running take as the reason for refusing them.
    static_cast<TextDialog*> (r.dialogs[0].get())->editor.setText ("12/06/2024 Lyon");
    static_cast<TextDialog*> (r.dialogs[0].get())->confirm();
    venue->editor.setText ("Ailleurs");
    venue->confirm();
    tour->editor.setText ("Autre");
    tour->confirm();
    EXPECT_EQ (m.tour->shows.size(), before);
    EXPECT_EQ (m.show->venue, "");
    EXPECT_EQ (Tour::list (m.rootDir).size(), 1);
}

TEST (Menu, StorageFolderIsRememberedAndOpenedOnlyWhenItIsAFolder)
{
    Rig r;
    auto& m = r.m;
    const auto first = m.rootDir;
    const auto file = r.temp / "fichier.txt";
    file.replaceWithText ("x");
    // An empty path, an ordinary file and a missing folder: each must leave the current root in
    // place.
    for (const auto& refused : { juce::File(), file, r.temp / "absent" })
    {
        m.useStorageFolder (refused);
        EXPECT_EQ (m.rootDir, first);
    }
    const auto other = r.temp / "Disque externe";
    ASSERT_TRUE (other.createDirectory().wasOk());
    // The folder is valid now, so this refusal comes from the take alone.
    r.recording (true);
    m.useStorageFolder (other);
    EXPECT_EQ (m.rootDir, first);
    r.recording (false);

    m.useStorageFolder (other);
    EXPECT_EQ (m.rootDir, other);
    EXPECT_EQ (r.h.properties->getValue ("dossier"), other.getFullPathName());
    // Changing the root also replaces the open tour with one inside the new folder; the old one
    // isn't kept open.
    EXPECT_TRUE (m.tour->dir.isAChildOf (other));
}

TEST (Menu, SetlistEditorTrimsDropsBlanksAndRepeats)
{
    Rig r;
    auto& m = r.m;
    m.show->setlist = juce::StringArray ("Ouverture", "Final");
    m.editSetlist();
    EXPECT_EQ (r.titles.strings.getLast(), "Setlist");
    EXPECT_EQ (r.text()->prompt, "Un titre par ligne. Elle servira aussi de base aux prochaines dates.");
    EXPECT_TRUE (r.text()->editor.isMultiLine());
    EXPECT_EQ (r.text()->editor.getText(), "Ouverture\nFinal");
    // Traced: "Intro" is trimmed, the empty line goes, the second "Intro" is a repeat, "intro"
    // stays because case counts, the carriage return and the tab line vanish, and "Outro" ends the
    // list.
    r.text()->editor.setText ("  Intro  \n\nIntro\nintro\r\n\t\nOutro\n");
    r.text()->confirm();
    const juce::StringArray expected ("Intro", "intro", "Outro");
    EXPECT_EQ (m.show->setlist, expected);
    // The answer goes to the open date and to the tour, where later dates pick it up.
    EXPECT_EQ (m.tour->setlist, expected);
    EXPECT_EQ (r.saved()->setlist, expected);
    EXPECT_TRUE (m.show->dir.getChildFile ("date.json").loadFileAsString().contains ("intro"));

    // A later date starts from it.
    auto* next = m.tour->addShow ("2030-01-02", "");
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->setlist, expected);

    // Without an open date there is nothing to edit, so no dialog may appear.
    m.show = nullptr;
    const auto count = r.dialogs.size();
    m.editSetlist();
    EXPECT_EQ (r.dialogs.size(), count);
}
} // namespace
