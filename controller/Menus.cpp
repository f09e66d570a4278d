/*
 * Builds the application's menus as plain lists of MenuItem, which toPopupMenu turns into JUCE
 * menus and findItem can search by text. Each builder in the menus namespace reads the main
 * component's state once, to set texts, ticks and greyed entries. The actions run later, when that
 * state may have changed, so they reach the component through weak references, and those wrapped
 * by idle also check again that no take is being recorded. The track and output menus share the
 * count builder, and the channel menu embeds the colour menu.
 */
#include "controller/Menus.h"

#include "controller/ColourPicker.h"
#include "controller/MainComponent.h"
#include "controller/PreRecord.h"
#include "model/AutoColour.h"
#include "model/Naming.h"
#include "platform/Permission.h"

namespace orv
{
using orvo::ui::Palette;

MenuItem MenuItem::separator()
{
    MenuItem m;
    m.kind = Kind::separator;
    return m;
}

MenuItem MenuItem::header (const juce::String& text)
{
    MenuItem m;
    m.kind = Kind::header;
    m.text = text;
    return m;
}

// Takes the entries by value and moves them in, so a caller that is done with its list can hand it
// over without a copy.
MenuItem MenuItem::submenu (const juce::String& text, std::vector<MenuItem> items)
{
    MenuItem m;
    m.kind = Kind::submenu;
    m.text = text;
    m.items = std::move (items);
    return m;
}

// Calls itself for submenus, so nesting can go to any depth. The order of the list is the order on
// screen.
juce::PopupMenu toPopupMenu (const MenuItems& items)
{
    juce::PopupMenu menu;
    for (const auto& m : items)
    {
        switch (m.kind)
        {
            case MenuItem::Kind::separator: menu.addSeparator(); break;
            case MenuItem::Kind::header: menu.addSectionHeader (m.text); break;
            case MenuItem::Kind::submenu: menu.addSubMenu (m.text, toPopupMenu (m.items), m.enabled); break;
            case MenuItem::Kind::item:
            {
                juce::PopupMenu::Item item (m.text);
                item.setEnabled (m.enabled).setTicked (m.ticked).setAction (m.action);
                // A transparent colour means none was given, and the entry keeps the menu's normal
                // text colour.
                if (! m.colour.isTransparent())
                    item.setColour (m.colour);
                menu.addItem (std::move (item));
                break;
            }
        }
    }
    return menu;
}

// Searches depth first and returns the first match, so an entry inside an earlier submenu wins
// over a later one at the top level. Headers and submenu titles can match too. The pointer leads
// into the given list and is valid only while that list lives unchanged; nullptr means no match.
const MenuItem* findItem (const MenuItems& items, const juce::String& text)
{
    for (const auto& m : items)
    {
        if (m.text == text && m.kind != MenuItem::Kind::separator)
            return &m;
        if (auto* inner = findItem (m.items, text))
            return inner;
    }
    return nullptr;
}

// The preset colours offered by menus::colours, as ARGB with full opacity. The table is built on
// first use and lasts as long as the program, so the reference can be kept.
const std::vector<NamedColour>& colourTable()
{
    static const std::vector<NamedColour> table = {
        { "Rouge", 0xFFF0474C },   { "Orange", 0xFFF07A28 }, { "Jaune", 0xFFF2C21B },   { "Vert", 0xFF22D27C },
        { "Turquoise", 0xFF4EE0C8 }, { "Bleu", 0xFF2FB6E8 }, { "Violet", 0xFF9A7BFF },  { "Magenta", 0xFFE356E0 },
        { "Rose", 0xFFFF9FB0 },    { "Blanc", 0xFFF0F0F0 },  { "Gris", 0xFF9A9DA4 },
    };
    return table;
}

namespace
{
using Weak = juce::WeakReference<MainComponent>;
// Accented text must go through fromUTF8, because juce::String's plain constructor from a char
// pointer expects ASCII.
const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

// The action is stored as given. Guarding it against a vanished component is up to the caller,
// usually through always or idle.
MenuItem item (const juce::String& text, bool enabled, bool ticked, std::function<void()> action)
{
    MenuItem m;
    m.text = text;
    m.enabled = enabled;
    m.ticked = ticked;
    m.action = std::move (action);
    return m;
}

// An action that runs only while the component exists.
std::function<void()> always (MainComponent& owner, std::function<void (MainComponent&)> fn)
{
    // Only the weak reference is kept, not the owner, so an open menu never prolongs the
    // component's life; once it is gone, choosing the entry does nothing.
    return [weak = Weak (&owner), fn = std::move (fn)] {
        if (auto* self = weak.get())
            fn (*self);
    };
}

// An action that runs only while the component exists and no take is being recorded: a take
// may have started between the click that opened the menu and the choice.
std::function<void()> idle (MainComponent& owner, std::function<void (MainComponent&)> fn)
{
    // Greying an entry reflects the moment the menu was built; this second test covers the moment
    // of the choice.
    return [weak = Weak (&owner), fn = std::move (fn)] {
        if (auto* self = weak.get())
            if (! self->isRecording())
                fn (*self);
    };
}

// The typed number's leading integer, as C atoi reads it, but saturated: "99999999999" is a lot,
// never a negative overflow.
int leadingCount (const juce::String& text)
{
    // " 12 pistes" gives 12 and "+8" gives 8. Text that begins with no digit gives 0, as does a
    // negative number, and the caller takes 0 as nothing to add.
    auto t = text.trimStart();
    if (t.startsWithChar ('-'))
        return 0;
    if (t.startsWithChar ('+'))
        t = t.substring (1);
    const auto digits = t.initialSectionContainingOnly ("0123456789");
    // Six digits fit an int with room to spare. Anything longer returns maxTracks without being
    // converted, so the conversion cannot overflow.
    return digits.length() > 6 ? maxTracks : digits.getIntValue();
}

juce::String takeLine (const Take& take)
{
    // The length is in samples, so it needs a rate to become a time: 144000 samples at 48000 Hz is
    // 3 seconds. A take without a rate is shown as if at 48000.
    const double rate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
    auto text = "Prise " + juce::String (take.id) + "   " + juce::Time (take.startTime).formatted ("%H:%M") + "   "
                + clock ((double) take.length / rate);
    if (take.recovered)
        text += u8 ("   (récupérée)");
    return text;
}
} // namespace

namespace menus
{
// Lists the tour folders found under the root, then the entries that create or rename one. All are
// greyed during a take, since each would change the tour being recorded into.
MenuItems tour (MainComponent& owner)
{
    const bool rec = owner.isRecording();
    MenuItems items;
    // With no tour open this is empty, so no folder is ticked. Paths are compared without regard
    // to case.
    const auto open = owner.tour != nullptr ? owner.tour->dir.getFullPathName() : juce::String();
    // The folder is captured by value, because the loop's reference is gone when the entry is
    // chosen.
    for (const auto& folder : Tour::list (owner.rootDir))
        items.push_back (item (folder.getFileName(), ! rec, folder.getFullPathName().equalsIgnoreCase (open),
                               idle (owner, [folder] (MainComponent& m) { m.openTour (folder); })));
    items.push_back (MenuItem::separator());
    items.push_back (item (u8 ("Nouvelle tournée..."), ! rec, false, idle (owner, [] (MainComponent& m) { m.newTourDialog(); })));
    items.push_back (item ("Renommer...", ! rec, false, idle (owner, [] (MainComponent& m) { m.renameTourDialog(); })));
    return items;
}

MenuItems show (MainComponent& owner)
{
    const bool rec = owner.isRecording();
    MenuItems items;
    items.push_back (item ("Nouvelle date...", ! rec, false, idle (owner, [] (MainComponent& m) { m.newShowDialog(); })));
    // Renaming the venue and showing the files need an open show, so without one they are left out
    // rather than greyed.
    if (owner.show != nullptr)
    {
        items.push_back (item ("Renommer la salle...", ! rec, false,
                               idle (owner, [] (MainComponent& m) { m.renameVenueDialog(); })));
        // Revealing the folder changes nothing in the show, so it stays available during a take.
        // The show is tested again on the click because it may have been closed meanwhile.
        items.push_back (item ("Voir les fichiers dans le Finder", true, false, always (owner, [] (MainComponent& m) {
                                   if (m.show != nullptr)
                                       m.show->dir.revealToUser();
                               })));
    }
    items.push_back (MenuItem::separator());
    if (owner.tour != nullptr)
        for (const auto& date : owner.tour->shows)
        {
            // The action holds this address only to compare it with the shows of the current tour.
            // It is not followed before a match is found, so a show that went away with its tour
            // is simply not opened.
            Show* target = date.get();
            items.push_back (item (date->label(), ! rec, target == owner.show, idle (owner, [target] (MainComponent& m) {
                                       // The tour may have been replaced since the menu was built.
                                       if (m.tour != nullptr)
                                           for (const auto& s : m.tour->shows)
                                               if (s.get() == target)
                                                   return m.openShow (target);
                                   })));
        }
    return items;
}

// Without an open show, or with one that has no takes, the returned list is empty.
MenuItems take (MainComponent& owner)
{
    MenuItems items;
    if (owner.show == nullptr)
        return items;
    const bool rec = owner.isRecording();
    // Kept only to be compared on the click: a take id is looked up in whichever show is open, so
    // it must still be the show the menu was built for.
    const Show* date = owner.show;
    for (const auto& t : owner.show->takes)
    {
        // The id is copied instead of keeping a reference to the take, which would dangle if the
        // list of takes were reallocated.
        const int id = t.id;
        items.push_back (item (takeLine (t), ! rec, id == owner.takeId, idle (owner, [id, date] (MainComponent& m) {
                                   if (m.show == date)
                                       m.openTake (id);
                               })));
    }
    if (items.empty())
        return items;
    // The open take as a Reaper project beside it, to be mixed in the DAW the engineer uses.
    items.push_back (MenuItem::separator());
    items.push_back (item ("Exporter la prise pour Reaper", ! rec && owner.openTakeRecord() != nullptr, false,
                           idle (owner, [date] (MainComponent& m) {
                               if (m.show == date)
                                   m.exportTake();
                           })));
    return items;
}

// Settings that affect the recording go through idle and are greyed during a take; those for the
// display, pedal, status page and input watch stay usable.
MenuItems options (MainComponent& owner)
{
    const bool rec = owner.isRecording();
    MenuItems items;
    items.push_back (item ("Interface audio...", ! rec, false, idle (owner, [] (MainComponent& m) { m.audioDeviceDialog(); })));
    items.push_back (item (u8 ("Pédale MIDI..."), true, false, always (owner, [] (MainComponent& m) { m.pedalDialog(); })));

    MenuItems bits;
    for (int b : { 24, 16 })
        bits.push_back (item ("WAV " + juce::String (b) + " bits", ! rec, owner.recordBits == b,
                              idle (owner, [b] (MainComponent& m) { m.setRecordBits (b); })));
    // The submenu's title repeats the current value, so it can be read without opening it.
    items.push_back (MenuItem::submenu ("Format d'enregistrement : WAV " + juce::String (owner.recordBits) + " bits",
                                        std::move (bits)));

    MenuItems pre;
    // One entry per span the pre-roll supports, its text built from the span and the bytes it
    // would need; the span in force is ticked.
    for (int s : PreRoll::spans)
        pre.push_back (item (prerecord::choiceText (s, owner.preRecordBytes (s)), ! rec, owner.preRecordSeconds == s,
                             idle (owner, [s] (MainComponent& m) { m.setPreRecord (s); })));
    items.push_back (MenuItem::submenu (prerecord::menuText (owner.preRecordSeconds), std::move (pre)));

    MenuItems view;
    view.push_back (item ("Setlist", true, owner.setlistPanel, always (owner, [] (MainComponent& m) { m.togglePanel (0); })));
    view.push_back (item ("Marqueurs", true, owner.markersPanel, always (owner, [] (MainComponent& m) { m.togglePanel (1); })));
    items.push_back (MenuItem::submenu ("Affichage", std::move (view)));

    items.push_back (item ("Dossier des enregistrements...", ! rec, false,
                           idle (owner, [] (MainComponent& m) { m.chooseStorageFolder(); })));
    // An empty File stands for no backup copy. It drives both the tick on the first entry and
    // whether the second, which turns the copy off, can be chosen.
    const bool copyOn = owner.mirrorRoot() != juce::File();
    items.push_back (item ("Copie de secours...", ! rec, copyOn, idle (owner, [] (MainComponent& m) { m.chooseMirrorFolder(); })));
    items.push_back (item ("Sans copie de secours", ! rec && copyOn, false, idle (owner, [] (MainComponent& m) { m.mirrorOff(); })));
    items.push_back (item (u8 ("Page d'état sur le réseau…"), true, owner.statusServer.running(),
                           always (owner, [] (MainComponent& m) { m.statusPageDialog(); })));
    // The tick shows the state when the menu was built, but the action reads it again and flips
    // the value it finds then.
    items.push_back (item (u8 ("Surveiller les entrées (silence, signal figé, saturation)"), true, owner.engine.watchInputs.load(),
                           always (owner, [] (MainComponent& m) { m.setInputWatch (! m.engine.watchInputs.load()); })));
    items.push_back (MenuItem::separator());
    items.push_back (item (u8 ("Thème sombre"), true, ! Palette::light, always (owner, [] (MainComponent& m) { m.applyTheme (false); })));
    items.push_back (item (u8 ("Thème clair"), true, Palette::light, always (owner, [] (MainComponent& m) { m.applyTheme (true); })));
    // Offered only when access to the audio inputs was refused. The action does not use the main
    // component, so it needs no guard.
    if (owner.micDenied)
    {
        items.push_back (MenuItem::separator());
        items.push_back (item (u8 ("Autoriser l'accès aux entrées audio..."), true, false, [] { operm::openMicSettings(); }));
    }
    return items;
}

// Shared by the track and output menus. It knows only a current count and two callbacks that
// receive how many to add or remove; the callbacks must themselves cope with the main component
// being gone. The count is the one at build time, and the greyed entries rest on it.
MenuItems count (int count, std::function<void (int)> add, std::function<void (int)> remove, const juce::String& noun,
                 MainComponent& owner, bool allowed)
{
    MenuItems items;
    for (int k : { 1, 2, 8, 16, 32 })
        items.push_back (item ("Ajouter " + juce::String (k) + " " + noun, allowed && count + k <= maxTracks, false,
                               [add, k] { add (k); }));

    Weak weak (&owner);
    // Two delays separate this menu from the result, the choice and then the typed answer. The
    // weak reference covers the first, and add is copied into the second callback so that it
    // outlives the menu.
    items.push_back (item ("Ajouter un nombre...", allowed && count < maxTracks, false, [weak, add, noun, count] {
        if (auto* self = weak.get())
            self->askText ("Combien de " + noun + " ajouter ?", juce::String::fromUTF8 ("Jusqu'à ") + juce::String (maxTracks - count) + ".",
                           "8", [add] (juce::String text) {
                               const int n = leadingCount (text);
                               // An empty box, a word, a zero or a negative number adds nothing.
                               if (n > 0)
                                   add (n);
                           });
    }));
    items.push_back (MenuItem::separator());
    items.push_back (item (juce::String::fromUTF8 ("Supprimer la dernière"), allowed && count > 0, false, [remove] { remove (1); }));
    // The text shows the count, but the callback is given maxTracks, the upper limit, to stand for
    // all of them.
    items.push_back (item ("Tout supprimer (" + juce::String (count) + ")", allowed && count > 0, false,
                           [remove] { remove (maxTracks); }));
    return items;
}

// With no tour open the count is 0, which greys the two removal entries.
MenuItems tracks (MainComponent& owner)
{
    const int n = owner.tour != nullptr ? owner.tour->trackCount : 0;
    MenuItems items;
    items.push_back (MenuItem::header (juce::String (n) + " pistes sur " + juce::String (maxTracks)));
    Weak weak (&owner);
    // The callbacks hold weak references because count passes them on without a guard of its own.
    // Additions and removals are greyed when a take is being recorded as the menu is built.
    auto more = count (
        n,
        [weak] (int k) {
            if (auto* self = weak.get())
                self->addTracks (k);
        },
        [weak] (int k) {
            if (auto* self = weak.get())
                self->removeLastTracks (k);
        },
        "pistes", owner, ! owner.isRecording());
    items.insert (items.end(), more.begin(), more.end());
    return items;
}

// Same construction as tracks, but it does not pass the last argument, so whether changes are
// allowed follows the default in count's declaration.
MenuItems outputs (MainComponent& owner)
{
    const int n = owner.tour != nullptr ? owner.tour->outputCount : 0;
    MenuItems items;
    items.push_back (MenuItem::header (juce::String (n) + " sorties sur " + juce::String (maxTracks)));
    Weak weak (&owner);
    auto more = count (
        n,
        [weak] (int k) {
            if (auto* self = weak.get())
                self->addOutputs (k);
        },
        [weak] (int k) {
            if (auto* self = weak.get())
                self->removeLastOutputs (k);
        },
        "sorties", owner);
    items.insert (items.end(), more.begin(), more.end());
    return items;
}

MenuItems names (MainComponent& owner)
{
    const bool rec = owner.isRecording();
    MenuItems items;
    // Pasting may add tracks: refused during a take like every other change of the track list.
    items.push_back (item ("Coller une liste de noms...", ! rec, false, idle (owner, [] (MainComponent& m) { m.pasteNames(); })));
    items.push_back (item ("Reprendre les pistes d'un projet Reaper...", ! rec, false,
                           idle (owner, [] (MainComponent& m) { m.importProjectDialog(); })));
    // Colour 0 means automatic, taken from the name, and the range 0 to maxTracks - 1 covers every
    // channel. This stays available during a take because it changes only how tracks look.
    items.push_back (item ("Couleurs automatiques", true, false,
                           always (owner, [] (MainComponent& m) { m.setTrackColour (0, maxTracks - 1, 0); })));
    return items;
}

// The range includes both ends: channel passes the same number twice to colour a single track. The
// mouse position is kept for placing the picker later.
MenuItems colours (MainComponent& owner, int from, int to, juce::Point<int> mouse)
{
    MenuItems items;
    for (const auto& c : colourTable())
    {
        // The table's value is copied into the action, so it does not depend on the loop variable.
        auto m = item (juce::String::fromUTF8 (c.name), true, false,
                       always (owner, [from, to, argb = c.argb] (MainComponent& o) { o.setTrackColour (from, to, argb); }));
        m.colour = juce::Colour (c.argb);
        items.push_back (std::move (m));
    }
    items.push_back (MenuItem::separator());
    items.push_back (item ("Autre couleur...", true, false, always (owner, [from, to, mouse] (MainComponent& o) {
                               // Tested on the click, since the tour may have been closed while
                               // the menu was open, and from is about to index the channels.
                               if (o.tour == nullptr || from < 0 || from >= maxTracks)
                                   return;
                               const auto& ch = o.tour->channels[(size_t) from];
                               auto picker = std::make_unique<ColourPicker>();
                               // The picker opens on the colour the first track shows now, which
                               // for a stored 0 is the one derived from its name. No notification
                               // is sent, so merely opening it recolours nothing.
                               picker->setCurrentColour (ch.colour != 0 ? juce::Colour (ch.colour) : autoColour (ch.name),
                                                         juce::dontSendNotification);
                               Weak weak (&o);
                               // Live while the colour moves; saved once, when the box closes.
                               picker->onPick = [weak, from, to] (juce::Colour c) {
                                   if (auto* self = weak.get())
                                       self->setTrackColour (from, to, c.getARGB(), false);
                               };
                               picker->onClose = [weak] {
                                   if (auto* self = weak.get())
                                       self->saveTour();
                               };
                               // The call-out points at an 8 by 8 square centred on the mouse: for
                               // 100, 50 it runs from 96, 46 to 104, 54.
                               o.presentCallOut (std::move (picker), juce::Rectangle<int> (mouse.x - 4, mouse.y - 4, 8, 8));
                           })));
    items.push_back (item ("Automatique (selon le nom)", true, false,
                           always (owner, [from, to] (MainComponent& o) { o.setTrackColour (from, to, 0); })));
    return items;
}

// Mixes entries for the clicked channel with entries for the selection it belongs to. A channel
// number outside the table, or no open tour, gives an empty menu. A number past the tracks in use
// is accepted, but gets no delete entry.
MenuItems channel (MainComponent& owner, int ch, juce::Point<int> mouse)
{
    MenuItems items;
    if (owner.tour == nullptr || ch < 0 || ch >= maxTracks)
        return items;
    const bool rec = owner.isRecording();
    const int used = owner.tour->trackCount;

    items.push_back (MenuItem::header (owner.shownTrackName (ch)));
    items.push_back (item ("Renommer...", true, false, always (owner, [ch] (MainComponent& m) { m.renameChannel (ch); })));
    items.push_back (MenuItem::submenu ("Couleur", colours (owner, ch, ch, mouse)));
    // The arm state is read again on the click and inverted then, so the result follows the state
    // at that moment, not the tick.
    items.push_back (item ("Arme", ! rec, owner.tour->channels[(size_t) ch].armed, idle (owner, [ch] (MainComponent& m) {
                               m.armTracks ({ ch }, ! m.tour->channels[(size_t) ch].armed);
                           })));
    // Appears only while a take is being recorded with the input watch on. Once the channel has
    // been silenced the entry is ticked and greyed, so this menu cannot undo it.
    if (rec && owner.engine.watchInputs.load())
        items.push_back (item (u8 ("Ne plus signaler cette piste pendant la prise"), ! owner.watchSilenced[(size_t) ch],
                               owner.watchSilenced[(size_t) ch],
                               always (owner, [ch] (MainComponent& m) { m.silenceInputWarning (ch); })));

    // The tracks the group entries act on. With 24 tracks in use and 5, 2 and 40 selected, a click
    // on 2 gives 2 and 5, while a click on 7 gives 7 alone. Acting on the selection when the click
    // fell outside it would change tracks the user was not pointing at.
    std::vector<int> chosen;
    for (int t : owner.selectedTracks())
        if (t >= 0 && t < used)
            chosen.push_back (t);
    std::sort (chosen.begin(), chosen.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it.
    chosen.erase (std::unique (chosen.begin(), chosen.end()), chosen.end());
    if (std::find (chosen.begin(), chosen.end(), ch) == chosen.end())
        chosen = { ch };

    // With a single track the group entries would only repeat the ones above.
    if (chosen.size() > 1)
    {
        items.push_back (MenuItem::separator());
        items.push_back (MenuItem::header (juce::String ((int) chosen.size()) + juce::String::fromUTF8 (" pistes sélectionnées")));
        items.push_back (item (juce::String::fromUTF8 ("Armer la sélection"), ! rec, false,
                               idle (owner, [chosen] (MainComponent& m) { m.armTracks (chosen, true); })));
        items.push_back (item (juce::String::fromUTF8 ("Désarmer la sélection"), ! rec, false,
                               idle (owner, [chosen] (MainComponent& m) { m.armTracks (chosen, false); })));
    }

    items.push_back (MenuItem::separator());
    items.push_back (item ("Ajouter une piste", ! rec && used < maxTracks, false,
                           idle (owner, [] (MainComponent& m) { m.addTracks (1); })));
    // Deletes the whole chosen set, not just the clicked track, and the text says how many. The
    // list is captured by value, so changing the selection afterwards does not alter what goes.
    if (ch < used)
        items.push_back (item (chosen.size() == 1 ? juce::String ("Supprimer la piste")
                                                  : "Supprimer les " + juce::String ((int) chosen.size()) + " pistes",
                               ! rec, false, idle (owner, [chosen] (MainComponent& m) { m.deleteTracks (chosen, false); })));
    return items;
}
} // namespace menus

// Appends the count entries to a menu the caller has already begun, leaving its existing items in
// place.
void countMenu (juce::PopupMenu& menu, int count, std::function<void (int)> add, std::function<void (int)> remove,
                const juce::String& noun, MainComponent& owner)
{
    // Held in a local because the iterator below walks through it; a temporary passed straight to
    // the iterator would be gone before the loop ran.
    const auto built = toPopupMenu (menus::count (count, std::move (add), std::move (remove), noun, owner));
    for (juce::PopupMenu::MenuItemIterator it (built); it.next();)
        menu.addItem (it.getItem());
}

juce::PopupMenu colourItems (MainComponent& owner, int from, int to, juce::Component&)
{
    // The mouse is read while the menu is being built, so a picker opened from it appears where
    // the mouse was then, not where the entry was clicked.
    return toPopupMenu (menus::colours (owner, from, to, juce::Desktop::getMousePosition()));
}
} // namespace orv
