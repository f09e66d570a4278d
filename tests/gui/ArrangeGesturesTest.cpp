// The timeline's gestures as synthetic mouse events, and the model state they leave.
#include "tests/gui/ArrangeFixture.h"

#include <map>

namespace orv::test
{
namespace
{
using MK = juce::ModifierKeys;
// JUCE keeps mouse buttons and keys in the same flag set, so a right click is an ordinary
// `Mouse::down` step that carries `right`. Two flags combine with `withFlags`, as the Shift and
// Command step further down does.
const MK shift { MK::shiftModifier }, command { MK::commandModifier }, alt { MK::altModifier },
    right { MK::rightButtonModifier };

// The view of every case: 10 pixels per second from 20 s, rows 50 pixels high, no scroll.
struct GestureRig : ArrangeRig
{
    // The coordinate helpers below are fixed formulas, so the constructor pins the view to them:
    // 50 pixel rows and no scroll for `rowY`, a start of 20 s at 10 pixels per second for `X`. A
    // change to one of these values needs the same change in the helpers, or the clicks land
    // elsewhere.
    GestureRig()
    {
        auto& v = view();
        v.fitHeights = false;
        v.trackHeight = 50;
        v.scrollY = 0;
        v.setView (20, 10);
        // Takes the place of showing the menu: a copy is kept, so a test can read the items and
        // run their actions itself. The lambda holds `this`, so a rig must stay at the address
        // where it was built.
        v.showMenu = [this] (juce::PopupMenu& menu, juce::Point<int>) { menus.push_back (menu); };
    }

    // Time to horizontal pixel, with the lanes starting at 244: `X (47)` is 244 + 27 * 10 = 514.
    // It holds only while the view starts at 20 s with 10 pixels per second.
    static float X (double seconds) { return (float) (244 + (seconds - 20) * 10); }
    // The middle of a row, the first one starting at 102: row 0 gives 127, row 1 gives 177.
    static float rowY (int row) { return (float) (102 + row * 50 + 25); }
    // Here `x` counts from 8 pixels inside the view, so `header (125, 0)` is the point (133, 127).
    static juce::Point<float> header (float x, int row) { return { 8 + x, rowY (row) }; }
    // Heights of the three ruler rows, all above 102 where the track rows begin.
    static constexpr float titles = 45, tags = 68, times = 90;

    // Returns a reference into the show's own list, so read it at once and do not keep it across
    // an added or deleted marker. An unknown id throws, which fails the test instead of returning
    // some other marker.
    const Marker& marker (const char* id) const
    {
        for (const auto& mk : m.show->markers)
            if (mk.id == id)
                return mk;
        throw std::runtime_error ("no marker");
    }

    // One entry for each menu asked for, oldest first; its size also shows that a gesture opened
    // no menu.
    std::vector<juce::PopupMenu> menus;
};

// Flattens the top level of a menu into strings that compare in one go: "# " marks a section
// header, "---" a separator, "(off) " a disabled item, and an enabled item has its bare text.
// Submenus are not entered.
std::vector<std::string> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ((item.isSectionHeader ? "# " : item.isSeparator ? "---" : item.isEnabled ? "" : "(off) ")
                       + item.text.toStdString());
    }
    return out;
}

// Finds an item by its exact text at the top level only; an entry of a submenu needs a second call
// on that submenu. The pointer leads into the menu itself, so use it before the menu is destroyed
// or `menus` grows. No match gives null.
const juce::PopupMenu::Item* itemNamed (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// One row of the table below: the steps are played in order on a fresh rig, and `check` runs once
// after the last of them.
struct Case
{
    const char* name;
    std::vector<Mouse> steps;
    std::function<void (GestureRig&)> check;
};

TEST (ArrangeGestures, PressesAndDragsInTheRulerAndLanes)
{
    const Case cases[] = {
        { "a press in the lanes seeks there and follows the playhead",
          { { Mouse::down, { GestureRig::X (47), GestureRig::rowY (0) } }, { Mouse::up, { GestureRig::X (47), GestureRig::rowY (0) } } },
          [] (GestureRig& r) {
              EXPECT_EQ (r.m.currentPosition(), 47 * 8000);
              EXPECT_TRUE (r.view().followPlayhead);
          } },
        { "a press on a marker's tag seeks to the marker",
          { { Mouse::down, { GestureRig::X (55) + 5, GestureRig::tags } }, { Mouse::up, { GestureRig::X (55) + 5, GestureRig::tags } } },
          [] (GestureRig& r) { EXPECT_EQ (r.m.currentPosition(), 55 * 8000); } },
        { "in the time row a marker is hit within 4 pixels of its line",
          { { Mouse::down, { GestureRig::X (30) + 3, GestureRig::times } }, { Mouse::up, { GestureRig::X (30) + 3, GestureRig::times } } },
          [] (GestureRig& r) {
              // The press is at 30.3 s, which as a plain position would be 242400. Exactly 240000
              // shows that the marker was hit.
              EXPECT_EQ (r.m.currentPosition(), 30 * 8000);
              EXPECT_EQ (r.m.loopEnd, 0);
          } },
        { "dragging a marker by 4 pixels leaves it",
          { { Mouse::down, { GestureRig::X (55) + 5, GestureRig::tags } },
            { Mouse::drag, { GestureRig::X (55) + 9, GestureRig::tags } },
            { Mouse::up, { GestureRig::X (55) + 9, GestureRig::tags } } },
          [] (GestureRig& r) {
              // The press is 5 pixels right of the line and the drag ends at 9. The distance
              // counts from the press, so this is a move of 4 and stays a click.
              EXPECT_EQ (r.marker ("m3").position, 55 * 8000);
              EXPECT_EQ (r.m.loopEnd, 0);
          } },
        { "dragging a marker by 5 pixels or more moves it to the mouse and saves the date",
          { { Mouse::down, { GestureRig::X (55) + 5, GestureRig::tags } },
            { Mouse::drag, { GestureRig::X (55) + 35, GestureRig::tags } },
            { Mouse::up, { GestureRig::X (55) + 35, GestureRig::tags } } },
          [] (GestureRig& r) {
              // The mouse ends at `X (55) + 35` = 629, and 20 + (629 - 244) / 10 = 58.5 s, times
              // 8000 = 468000. The 5 pixels between the press and the marker's line are not kept:
              // keeping them would give 58 s.
              EXPECT_EQ (r.marker ("m3").position, 468000); // 58.5 s
              bool saved = false;
              // The saved copy is read separately, because a marker moved in memory alone would
              // pass the check above.
              for (const auto& mk : r.savedDate().markers)
                  saved = saved || (mk.id == "m3" && mk.position == 468000);
              EXPECT_TRUE (saved);
          } },
        { "a drag in the ruler sets the loop, whichever way",
          { { Mouse::down, { GestureRig::X (70), GestureRig::times } },
            { Mouse::drag, { GestureRig::X (60), GestureRig::times } },
            { Mouse::up, { GestureRig::X (60), GestureRig::times } } },
          [] (GestureRig& r) {
              // The drag runs leftwards from 70 s to 60 s, so the two ends must have been put in
              // order.
              EXPECT_EQ (r.m.loopStart, 60 * 8000);
              EXPECT_EQ (r.m.loopEnd, 70 * 8000);
              EXPECT_TRUE (r.m.loopOn);
          } },
        { "a ruler drag of 4 pixels sets no loop",
          { { Mouse::down, { GestureRig::X (70), GestureRig::titles } },
            { Mouse::drag, { GestureRig::X (70) + 4, GestureRig::titles } },
            { Mouse::up, { GestureRig::X (70) + 4, GestureRig::titles } } },
          [] (GestureRig& r) { EXPECT_EQ (r.m.loopEnd, r.m.loopStart); } },
        { "a drag in the lanes scrubs, clamped to the take",
          { { Mouse::down, { GestureRig::X (40), GestureRig::rowY (1) } },
            { Mouse::drag, { GestureRig::X (45), GestureRig::rowY (1) } },
            { Mouse::drag, { 1300, GestureRig::rowY (1) } } },
          [] (GestureRig& r) {
              // Pixel 1300 stands for 20 + 1056 / 10 = 125.6 s, past the end of the take, so the
              // position stops at the take's length.
              EXPECT_EQ (r.m.currentPosition(), ArrangeRig::shortLength);
              EXPECT_EQ (r.m.loopEnd, 0);
          } },
        { "a press left of the lanes in the ruler band does nothing",
          { { Mouse::down, { 100, GestureRig::times } }, { Mouse::up, { 100, GestureRig::times } } },
          [] (GestureRig& r) { EXPECT_EQ (r.m.currentPosition(), 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new rig for each case, so no position, loop or moved marker carries over to the next.
        GestureRig rig;
        play (rig.view(), c.steps);
        c.check (rig);
    }
}

TEST (ArrangeGestures, HeaderClicksArmMuteSoloAndSelect)
{
    GestureRig rig;
    auto& v = rig.view();
    auto& e = rig.engine();
    play (v, { { Mouse::down, GestureRig::header (10, 1) } });
    EXPECT_FALSE (rig.m.tour->channels[1].armed);
    // Checked apart from the channel's own flag: the click must reach the saved state too.
    EXPECT_FALSE (rig.savedArmed (1));
    play (v, { { Mouse::down, GestureRig::header (125, 0) } });
    EXPECT_TRUE (e.mute[0].load());
    play (v, { { Mouse::down, GestureRig::header (150, 0) } });
    EXPECT_TRUE (e.solo[0].load());
    EXPECT_TRUE (v.selection.empty()); // those buttons do not select
    play (v, { { Mouse::down, GestureRig::header (125, 2) } }); // Bass has no take track: no buttons
    EXPECT_FALSE (e.mute[2].load());
    // This click also leaves the anchor on row 2, which the first step below starts from.
    EXPECT_EQ (v.selection, std::set<int> { 2 });

    // Unlike the cases above, these steps share one rig and build on each other. A Shift click
    // keeps the anchor, while a plain or Command click moves it to the clicked row. So with {0, 2}
    // selected and the anchor on 1, Shift and Command on row 3 add 1 to 3 and give {0, 1, 2, 3}.
    // Inserting or reordering a step changes what the later ones expect.
    struct Step { int row; MK mods; std::set<int> selected; int anchor; };
    const Step steps[] = {
        { 3, shift, { 2, 3 }, 2 },                 // from the anchor left by the click on Bass
        { 0, {}, { 0 }, 0 },
        { 2, shift, { 0, 1, 2 }, 0 },
        { 1, command, { 0, 2 }, 1 },               // Command (Control on Linux) toggles
        { 3, shift.withFlags (MK::commandModifier), { 0, 1, 2, 3 }, 1 }, // adds the range
        { 3, command, { 0, 1, 2 }, 3 },
    };
    for (const auto& s : steps)
    {
        play (v, { { Mouse::down, GestureRig::header (60, s.row), s.mods } });
        EXPECT_EQ (v.selection, s.selected) << s.row;
        EXPECT_EQ (v.selectionAnchor, s.anchor) << s.row;
    }
    // Command on row 3 took it out of the selection, though the anchor now rests there: the anchor
    // need not be a selected row.
    EXPECT_EQ (rig.m.selectedTracks(), (std::vector<int> { 0, 1, 2 }));
    // Four rows of 50 end at 302, so 352 is in the empty part under them, where a click clears
    // both the selection and the anchor.
    play (v, { { Mouse::down, { 60, 102 + 250 } } }); // below the rows
    EXPECT_TRUE (v.selection.empty());
    EXPECT_EQ (v.selectionAnchor, -1);

    GestureRig fresh; // Shift with no click before selects the channel alone
    play (fresh.view(), { { Mouse::down, GestureRig::header (60, 2), shift } });
    EXPECT_EQ (fresh.view().selection, std::set<int> { 2 });
}

TEST (ArrangeGestures, ColourDragOpensTheColourMenuForTheRange)
{
    GestureRig rig;
    auto& v = rig.view();
    // The button is not released yet, so the range under way can be read before the release resets
    // it.
    play (v, { { Mouse::down, GestureRig::header (215, 0) }, { Mouse::drag, GestureRig::header (215, 3) } });
    EXPECT_EQ (v.colourDragFrom, 0);
    EXPECT_EQ (v.colourDragTo, 3);
    play (v, { { Mouse::up, GestureRig::header (215, 3) } });
    EXPECT_EQ (v.colourDragFrom, -1);
    ASSERT_EQ (rig.menus.size(), 1u);
    const auto items = itemsOf (rig.menus[0]);
    ASSERT_GT (items.size(), 2u);
    // Rows 0 to 3 are shown counted from one, hence "1 à 4". A range of a single row is titled
    // with the channel's name instead, as checked next.
    EXPECT_EQ (items[0], juce::String::fromUTF8 ("# Couleur des voies 1 à 4").toStdString());

    play (v, { { Mouse::down, GestureRig::header (215, 1) }, { Mouse::up, GestureRig::header (215, 1) } });
    ASSERT_EQ (rig.menus.size(), 2u);
    EXPECT_EQ (itemsOf (rig.menus[1])[0], "# Couleur de Snare");

    // Released far from the headers: no menu.
    play (v, { { Mouse::down, GestureRig::header (215, 1) }, { Mouse::up, { 900, 500 } } });
    EXPECT_EQ (rig.menus.size(), 2u);
}

TEST (ArrangeGestures, ContextMenuInTheLanesAndOnAMarker)
{
    GestureRig rig;
    auto& v = rig.view();
    play (v, { { Mouse::down, { GestureRig::X (50), GestureRig::rowY (0) }, right } });
    ASSERT_EQ (rig.menus.size(), 1u);
    EXPECT_EQ (itemsOf (rig.menus[0]),
               (std::vector<std::string> { juce::String::fromUTF8 ("# À 0:50").toStdString(),
                                           juce::String::fromUTF8 ("Début du titre...").toStdString(), "Marqueur ici...",
                                           "(off) Effacer la boucle" }));
    EXPECT_EQ (rig.m.currentPosition(), 0); // a menu click does not seek
    auto* here = itemNamed (rig.menus[0], "Marqueur ici...");
    ASSERT_NE (here, nullptr);
    // Runs the item's callback as choosing it would. The marker must land at 50 s, where the menu
    // was opened.
    here->action();
    ASSERT_EQ (rig.m.show->markers.size(), 4u);
    EXPECT_EQ (rig.m.show->markers.back().position, 50 * 8000);
    EXPECT_EQ (v.editingMarker, rig.m.show->markers.back().id);

    auto* song = itemNamed (rig.menus[0], juce::String::fromUTF8 ("Début du titre..."));
    // The song titles sit in a submenu, so the lookup takes two stages, each with its own null
    // check before the pointer is used.
    ASSERT_NE (song, nullptr);
    ASSERT_NE (song->subMenu, nullptr);
    auto* finalTitle = itemNamed (*song->subMenu, "Final");
    ASSERT_NE (finalTitle, nullptr);
    finalTitle->action();
    EXPECT_EQ (rig.m.show->songs.back().title, "Final");
    EXPECT_EQ (rig.m.show->songs.back().position, 50 * 8000);

    // With a loop set, the last item must lose the "(off) " it had in the first menu.
    rig.m.setLoop (8000, 16000);
    play (v, { { Mouse::down, { GestureRig::X (30) + 2, GestureRig::tags }, right } });
    ASSERT_EQ (rig.menus.size(), 2u);
    const auto items = itemsOf (rig.menus[1]);
    ASSERT_GE (items.size(), 4u);
    EXPECT_EQ (items[0], "Renommer le marqueur...");
    EXPECT_EQ (items[1], "Supprimer le marqueur");
    EXPECT_EQ (items.back(), "Effacer la boucle");
    itemNamed (rig.menus[1], "Effacer la boucle")->action();
    EXPECT_EQ (rig.m.loopEnd, 0);
    itemNamed (rig.menus[1], "Supprimer le marqueur")->action();
    for (const auto& mk : rig.savedDate().markers)
        EXPECT_NE (mk.id, "m1");

    // An answer that arrives after another take was opened does nothing.
    play (v, { { Mouse::down, { GestureRig::X (40), GestureRig::rowY (0) }, right } });
    rig.m.openTake (2);
    // Counted after the other take is open, so the comparison covers only what the stale action
    // does.
    const auto before = rig.m.show->markers.size();
    itemNamed (rig.menus.back(), "Marqueur ici...")->action();
    EXPECT_EQ (rig.m.show->markers.size(), before);
}

TEST (ArrangeGestures, DoubleClicksAddMarkersRenameAndAddTracks)
{
    GestureRig rig;
    auto& v = rig.view();
    // The editor answers Return and Escape through its message queue.
    auto press = [&] (int key) {
        v.nameEditor().keyPressed (juce::KeyPress (key));
        // Without this wait the checks after a key would still see the editor as it was before the
        // key was handled.
        pumpFor (30);
    };
    auto pressReturn = [&] { press (juce::KeyPress::returnKey); };

    // In the ruler: a new marker at the click, its name open; a typed name and Return keep it.
    play (v, { { Mouse::doubleClick, { GestureRig::X (65), GestureRig::tags } } });
    ASSERT_EQ (rig.m.show->markers.size(), 4u);
    // A copy of the id, used to find the same marker again in the saved date after it is renamed.
    const auto id = rig.m.show->markers.back().id;
    EXPECT_EQ (rig.m.show->markers.back().position, 65 * 8000);
    EXPECT_EQ (v.editingMarker, id);
    // The show had three markers, so the proposed name carries the number 4.
    EXPECT_EQ (v.nameEditor().getText(), "Marqueur 4");
    v.nameEditor().setText ("Solo guitare");
    pressReturn();
    EXPECT_FALSE (v.nameEditor().isVisible());
    EXPECT_TRUE (v.editingMarker.isEmpty());
    bool saved = false;
    for (const auto& mk : rig.savedDate().markers)
        saved = saved || (mk.id == id && mk.name == "Solo guitare" && mk.position == 65 * 8000);
    EXPECT_TRUE (saved);

    // On an existing marker: its own name; Escape leaves it.
    play (v, { { Mouse::doubleClick, { GestureRig::X (30) + 2, GestureRig::tags } } });
    EXPECT_EQ (v.editingMarker, "m1");
    EXPECT_EQ (v.nameEditor().getText(), "Larsen");
    v.nameEditor().setText ("Autre");
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (v.nameEditor().isVisible());
    EXPECT_EQ (rig.marker ("m1").name, "Larsen");
    EXPECT_EQ (rig.m.show->markers.size(), 4u);

    // Track names: Return commits and moves on; unchanged text renames nothing; the last row ends.
    play (v, { { Mouse::doubleClick, GestureRig::header (60, 0) } });
    EXPECT_EQ (v.editingRow, 0);
    EXPECT_EQ (v.nameEditor().getText(), "Kick");
    v.nameEditor().setText ("Grosse caisse");
    pressReturn();
    EXPECT_EQ (rig.m.tour->channels[0].name, "Grosse caisse");
    EXPECT_EQ (v.editingRow, 1);
    EXPECT_EQ (v.nameEditor().getText(), "Snare");
    // This Return leaves Snare as it is and opens row 2, the next one opens row 3, and the third
    // finds no further row and ends the edit with -1.
    pressReturn();
    pressReturn();
    EXPECT_EQ (v.editingRow, 3);
    pressReturn();
    EXPECT_EQ (v.editingRow, -1);
    EXPECT_FALSE (v.nameEditor().isVisible());
    EXPECT_EQ (rig.m.tour->channels[1].name, "Snare");
    v.tick(); // the edit over, the editor goes, and the framework's pointer poll with it
    EXPECT_EQ (v.nameBox, nullptr);

    // Losing the focus commits without moving on.
    play (v, { { Mouse::doubleClick, GestureRig::header (60, 1) } });
    v.nameEditor().setText ("Caisse claire");
    // Calls the callback directly, since this rig is not on the desktop; real focus changes are
    // covered by the display test at the end.
    v.nameEditor().onFocusLost();
    EXPECT_EQ (rig.m.tour->channels[1].name, "Caisse claire");
    EXPECT_EQ (v.editingRow, -1);

    // Over M and S of a row with a take track the name does not open; on a row without, it does.
    play (v, { { Mouse::doubleClick, GestureRig::header (130, 0) } });
    EXPECT_EQ (v.editingRow, -1);
    play (v, { { Mouse::doubleClick, GestureRig::header (130, 2) } });
    EXPECT_EQ (v.editingRow, 2);
    // Closes the name left open on row 2, so the next double click starts with no edit under way.
    press (juce::KeyPress::escapeKey);

    // Below the rows: one more track.
    play (v, { { Mouse::doubleClick, { 60, 102 + 300 } } });
    EXPECT_EQ (rig.m.tour->trackCount, 5);
    EXPECT_EQ (v.rows.size(), 5u);
}

TEST (ArrangeGestures, WheelAndPinch)
{
    GestureRig rig;
    auto& v = rig.view();
    rig.m.tour->trackCount = 20; // taller than the lanes
    v.refresh();
    v.scrollY = 0;
    auto wheel = [&] (juce::Point<float> at, MK mods, float dx, float dy) {
        // The braces zero the fields that are not set below, so the event carries no stray
        // reversed or inertial flag.
        juce::MouseWheelDetails d {};
        d.deltaX = dx;
        d.deltaY = dy;
        v.mouseWheelMove (eventAt (v, at, mods, 0, at, false), d);
    };
    // 400 pixels right of the start of the lanes. At 20 pixels per second the view must therefore
    // start at 40 s for 60 s to stay under the mouse, and the pinch by 0.5 brings it back to 20 s.
    const juce::Point<float> at { GestureRig::X (60), GestureRig::rowY (1) };

    wheel (at, command, 0, 0.5f); // Command + wheel: zoom around the mouse
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, 20);
    EXPECT_NEAR (v.timeAt (at.x), 60, 1e-9);
    v.mouseMagnify (eventAt (v, at, {}, 0, at, false), 0.5f);
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, 10);
    EXPECT_NEAR (v.timeAt (at.x), 60, 1e-9);

    wheel (at, alt, 0, 0.5f); // Alt + wheel: row height
    // The height grows by two to the power of 1.5 times the wheel movement: 0.5 turns 50 into
    // about 84.1.
    EXPECT_NEAR (v.trackHeight, 50 * std::pow (2.0, 0.75), 1e-9);
    EXPECT_FALSE (v.fitHeights);
    wheel (at, alt, 0, 10);
    // A movement of 10 would multiply the height by 2 to the 15th, so this checks the upper limit.
    EXPECT_EQ (v.trackHeight, 160);

    wheel (at, {}, 0, -0.25f); // plain wheel, mostly vertical: scroll the rows
    // A full unit of wheel scrolls 300 pixels, so 0.25 gives 75. The huge movement the other way
    // then stops at the top and not at a negative offset.
    EXPECT_DOUBLE_EQ (v.scrollY, 75);
    wheel (at, {}, 0, 100);
    EXPECT_EQ (v.scrollY, 0);

    const double start = v.viewStart;
    wheel (at, {}, -0.1f, 0.05f); // mostly horizontal: scroll in time, stop following
    // 0.1 * 300 is 30 pixels, or 3 s at 10 pixels per second. The smaller vertical part is
    // ignored.
    EXPECT_NEAR (v.viewStart, start + 0.1 * 300 / 10, 1e-6);
    EXPECT_FALSE (v.followPlayhead);
    wheel (at, shift, 0, 0.1f); // Shift turns the vertical movement into time
    // The same 3 s the other way, which brings the view back to its start while the rows stay put.
    EXPECT_NEAR (v.viewStart, start, 1e-6);
    EXPECT_EQ (v.scrollY, 0);
}

TEST (ArrangeGestures, RecordingRefusesWhatWouldTouchTheTake)
{
    GestureRig rig;
    auto& v = rig.view();
    rig.startRecording (200);
    v.fitHeights = false;
    v.trackHeight = 50;
    // Sets the view again for the recording, now from 0 s. `X` assumes a start of 20 s and no
    // longer fits, so the gestures below use plain pixels: 300 is 5.6 s and 400 is 15.6 s.
    v.setView (0, 10);
    // Copied before the gestures, so that the track list can be compared with itself afterwards.
    const auto recorded = rig.m.openTakeRecord()->tracks;
    const bool armed = rig.m.tour->channels[0].armed;
    const int tracks = rig.m.tour->trackCount;

    play (v, { { Mouse::down, GestureRig::header (10, 0) } });                        // arm
    play (v, { { Mouse::down, GestureRig::header (125, 0) } });                       // mute
    play (v, { { Mouse::doubleClick, { 60, 102 + 300 } } });                          // add a track
    play (v, { { Mouse::down, { 300, GestureRig::times } }, { Mouse::drag, { 400, GestureRig::times } } }); // loop
    play (v, { { Mouse::down, { 300, GestureRig::rowY (0) } }, { Mouse::drag, { 400, GestureRig::rowY (0) } } }); // scrub
    EXPECT_EQ (rig.m.tour->channels[0].armed, armed);
    EXPECT_FALSE (rig.engine().mute[0].load());
    EXPECT_EQ (rig.m.tour->trackCount, tracks);
    EXPECT_EQ (rig.m.loopEnd, 0);
    EXPECT_EQ (rig.m.openTakeRecord()->tracks, recorded);
    EXPECT_TRUE (rig.m.isRecording());

    // Markers and names stay open to editing.
    play (v, { { Mouse::doubleClick, { 300, GestureRig::tags } } });
    EXPECT_FALSE (v.editingMarker.isEmpty());
    v.nameEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpFor (30);
    play (v, { { Mouse::doubleClick, GestureRig::header (130, 0) } });
    // The same double click on row 0 left the name closed when nothing was recording, because the
    // mute and solo buttons are there. During a recording it opens the name.
    EXPECT_EQ (v.editingRow, 0);
}

// Under a display the editor's focus loss arrives as a message after Return opened the next row:
// typing a name and Return, row after row, names every channel.
TEST (DisplayArrangeGestures, ReturnInTheNameEditorNamesTheChannelsOneAfterAnother)
{
    GestureRig rig;
    auto& m = rig.m;
    auto& v = rig.view();
    constexpr int channels = 48;
    m.tour->trackCount = channels;
    v.refresh();
    ASSERT_EQ ((int) v.rows.size(), channels);
    v.scrollY = 0; // the added rows scrolled the view to the end
    v.applyRowHeight();
    openDisplayWithoutWindowManager();
    m.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    m.setVisible (true);
    auto* peer = m.getPeer();
    ASSERT_NE (peer, nullptr);
    m.toFront (true);
    m.grabKeyboardFocus();
    // Focus is granted by the display some time after the request, and keys sent before that would
    // not reach the editor.
    ASSERT_TRUE (pumpUntil ([&] { return m.hasKeyboardFocus (false); }, 5000)) << "the window never got the focus";
    // Every message posted so far, the editor's own included, is served.
    const auto drain = [] {
        // Stops as soon as the queue is empty. The limit of 1000 keeps messages that post new ones
        // from holding the test forever.
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    };

    play (v, { { Mouse::doubleClick, GestureRig::header (60, 0) } });
    for (int row = 0; row < channels; ++row)
    {
        SCOPED_TRACE (row);
        // Waits for the row and the focus together: the row number alone may change before the
        // editor can take keys.
        ASSERT_TRUE (pumpUntil ([&] { return v.editingRow == row && v.nameEditor().hasKeyboardFocus (false); }, 2000))
            << "editing row " << v.editingRow;
        // Serves a focus loss still in the queue from the previous row, then the row is checked
        // again. Without this, an editor closed by that late message could go unnoticed until the
        // typing went astray.
        drain();
        ASSERT_EQ (v.editingRow, row) << "the editor closed";
        ASSERT_TRUE (v.nameEditor().isVisible());
        const juce::String name = "Voie " + juce::String (row + 1) + "x";
        // The keys go through the window, so they reach whichever component has the focus, as real
        // typing does. The typed text must replace the old name, since the names are compared
        // whole at the end.
        for (auto c : name)
            peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    }
    ASSERT_TRUE (pumpUntil ([&] { return v.editingRow < 0; }, 2000)) << "the last Return ends editing";
    drain();
    EXPECT_FALSE (v.nameEditor().isVisible());
    EXPECT_TRUE (m.hasKeyboardFocus (false)) << "the keys go back to the window";
    // Read only after all rows are done, so a name committed to the wrong row or overwritten later
    // shows up too.
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ (m.tour->channels[(size_t) ch].name, "Voie " + juce::String (ch + 1) + "x");

    // The window's own focus-in, delivered late by X while the editor holds the focus, leaves the
    // editor open (JUCE hands the focus to the window).
    v.editName (0);
    ASSERT_TRUE (pumpUntil ([&] { return v.editingRow == 0 && v.nameEditor().hasKeyboardFocus (false); }, 2000));
    // Plays the late focus-in by hand, as its real timing cannot be relied on.
    peer->handleFocusGain();
    drain();
    EXPECT_EQ (v.editingRow, 0) << "a late focus-in closed the editor";
    EXPECT_TRUE (v.nameEditor().hasKeyboardFocus (false));

    // Another window taking the focus commits the name and closes the editor.
    for (auto c : juce::String ("Kick"))
        peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));
    // A second window of its own, with a component that accepts the keyboard focus.
    juce::TextEditor other;
    other.setBounds (1200, 100, 200, 30);
    other.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    other.setVisible (true);
    // Asked until the window manager has mapped the window: an unmapped window takes no focus.
    EXPECT_TRUE (pumpUntil (
        [&] {
            // Asks again on each pass, but only while the focus is still missing. The wait ends on
            // the closed edit, not on the focus itself.
            if (! other.hasKeyboardFocus (false))
                other.grabKeyboardFocus();
            return v.editingRow < 0;
        },
        5000))
        << "another window's focus left the editor open";
    // No Return was sent after "Kick", so only the loss of focus can have replaced "Voie 1x".
    EXPECT_EQ (m.tour->channels[0].name, "Kick");
    // Both windows leave the desktop before `other` and the rig are destroyed at the end of the
    // test.
    other.removeFromDesktop();
    m.removeFromDesktop();
}
} // namespace
} // namespace orv::test
