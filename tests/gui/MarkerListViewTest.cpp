// The marker list of the side panel on a known date: order, current marker, songs, clicks, menus and + AJOUTER.
#include "tests/gui/SidePanelFixture.h"

#include "tests/gui/ArrangeFixture.h"
#include "tests/gui/ScreenModel.h"

#include "controller/TextDialog.h"

namespace
{
using namespace orv;
using namespace orv::test;

// "name time song" for every row.
juce::StringArray rows (MarkerListView& v)
{
    juce::StringArray out;
    for (int r = 0; r < v.getNumRows(); ++r)
    {
        const auto* m = v.markerAt (r);
        const auto* song = m != nullptr ? v.songOf (*m) : nullptr;
        out.add (m == nullptr ? juce::String ("?")
                              : m->name + " " + positionText (v.owner, m->position) + " "
                                    + (song != nullptr ? song->title : juce::String ("-")));
    }
    return out;
}

std::vector<int> currentRows (MarkerListView& v)
{
    std::vector<int> out;
    for (int r = 0; r < v.getNumRows(); ++r)
        if (v.isCurrent (r))
            out.push_back (r);
    return out;
}

// The marker list shown, as after a click on its tab.
MarkerListView& shownMarkers (PanelRig& rig)
{
    rig.m.panelTab = 1;
    rig.m.refreshAll();
    EXPECT_TRUE (rig.markers().isVisible());
    return rig.markers();
}

TEST (MarkerListView, OpenTakesMarkersInTimeOrderWithTheirSongs)
{
    PanelRig rig;
    auto& v = shownMarkers (rig);

    // Larsen and Voix share a position: they keep the date's order. Fin falls where Final and
    // Balade start together, and the later entry wins.
    EXPECT_EQ (v.markerIds, (std::vector<juce::String> { "m2", "m1", "m4", "m5" }));
    EXPECT_EQ (rows (v), juce::StringArray ({ "Accord 0:06 Intro", "Larsen 0:30 Ouverture", "Voix 0:30 Ouverture",
                                              "Fin 2:30 Balade" }));
    EXPECT_EQ (v.list.getRowHeight(), 40);
    EXPECT_TRUE (v.addButton.isEnabled());

    rig.m.openTake (1);
    EXPECT_EQ (rows (v), juce::StringArray ({ "Retour 0:02 -" })) << "no song starts before it in take 1";

    // Painted: the number, the time at the right, the name; the song line only where there is one.
    rig.m.openTake (2);
    const int w = 240, h = 40, hh = h - 4, a = hh / 2 + 2;
    for (int r = 0; r < v.getNumRows(); ++r)
    {
        SCOPED_TRACE (r);
        const auto image = paintRow (v, r, w, h);
        EXPECT_GT (inkedPixels (image, { 0, 2, 30, hh }), 0) << "number";
        EXPECT_GT (inkedPixels (image, { w - 60, 2, 54, hh }), 0) << "time";
        EXPECT_GT (inkedPixels (image, { 30, 2, 60, a }), 0) << "name";
        EXPECT_GT (inkedPixels (image, { 30, a + 2, 60, hh - a }), 0) << "song";
    }

    // A row whose marker has gone draws nothing and ignores clicks until the next refresh.
    rig.m.show->markers.erase (rig.m.show->markers.begin()); // m1
    EXPECT_EQ (v.markerAt (1), nullptr);
    EXPECT_EQ (inkedPixels (paintRow (v, 1, w, h), { 0, 0, w, h }), 0);
    rig.engine().player.cue (5000);
    clickRow (v.list, 1);
    EXPECT_EQ (rig.m.currentPosition(), 5000);
}

TEST (MarkerListView, CurrentMarkerIsTheLastAtOrBeforeThePlayhead)
{
    PanelRig rig;
    auto& v = shownMarkers (rig);
    struct Case
    {
        std::int64_t position;
        std::vector<int> current;
    };
    const Case cases[] = {
        { 0, {} },
        { 300000, { 0 } },
        { 1439999, { 0 } },
        { 1440000, { 2 } }, // exactly on two markers: the later row only
        { 7199999, { 2 } },
        { 9600000, { 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        rig.engine().player.cue (c.position);
        EXPECT_EQ (currentRows (v), c.current);
    }
    EXPECT_EQ (paintRow (v, 3, 240, 40).getPixelAt (1, 20), orvo::ui::Palette::amber);
    EXPECT_EQ (paintRow (v, 2, 240, 40).getPixelAt (1, 20).getAlpha(), 0);
}

TEST (MarkerListView, ClickCuesDoubleClickAndMenuRenameAndDelete)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = shownMarkers (rig);
    std::vector<std::vector<RowMenuItem>> menus;
    v.presentMenu = [&] (juce::Component&, const std::vector<RowMenuItem>& items) { menus.push_back (items); };
    struct Asked
    {
        juce::String title;
        std::unique_ptr<juce::Component> dialog;
    };
    std::vector<Asked> asked;
    m.presentDialog = [&] (const juce::String& title, juce::Component* dialog) { asked.push_back ({ title, std::unique_ptr<juce::Component> (dialog) }); };

    clickRow (v.list, 3);
    EXPECT_EQ (m.currentPosition(), 7200000);
    EXPECT_EQ (m.returnPoint, 7200000);
    EXPECT_EQ (m.takeId, 2);

    clickRow (v.list, 1, rightButton);
    clickRow (v.list, 2, ctrlClick);
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_EQ (m.currentPosition(), 7200000) << "a menu click never moves the playhead";
    EXPECT_EQ (menuTexts (menus[0]), juce::StringArray ({ "Renommer...", "Supprimer" }));

    // Renommer... and a double-click both ask for the name of their row's marker.
    menus[0][0].action();
    doubleClickRow (v.list, 0);
    pumpFor (20);
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (m.currentPosition(), 300000) << "the double-click's own clicks cued the marker";
    for (const auto& [a, name] : { std::pair { &asked[0], "Larsen" }, std::pair { &asked[1], "Accord" } })
    {
        EXPECT_EQ (a->title, "Nom du marqueur");
        auto* dialog = dynamic_cast<TextDialog*> (a->dialog.get());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->editor.getText(), name);
    }

    // The name typed and confirmed lands in the row and in date.json.
    auto* larsen = dynamic_cast<TextDialog*> (asked[0].dialog.get());
    larsen->editor.setText ("  Larsen retour  ");
    larsen->confirm();
    pumpFor (20);
    EXPECT_EQ (rows (v)[1], "Larsen retour 0:30 Ouverture");

    // Supprimer removes the marker of its row, saves the date and refreshes the list.
    menus[1][1].action();
    EXPECT_EQ (v.markerIds, (std::vector<juce::String> { "m2", "m1", "m5" }));
    const auto saved = rig.savedDate().markers;
    ASSERT_EQ (saved.size(), 4u);
    EXPECT_TRUE (std::none_of (saved.begin(), saved.end(), [] (const Marker& x) { return x.id == "m4"; }));
    EXPECT_EQ (std::find_if (saved.begin(), saved.end(), [] (const Marker& x) { return x.id == "m1"; })->name,
               "Larsen retour");

    // An item chosen after another date was opened does nothing.
    auto stale = v.menuFor (0);
    Show* nantes = m.show;
    m.openShow (m.tour->addShow ("2024-09-15", "Rennes"));
    stale[1].action();
    m.openShow (nantes);
    EXPECT_EQ (v.markerIds.front(), "m2");
}

// A marker deleted from its row's menu or from the timeline's leaves the list at once: its rows
// and the tab's count, as the window shows them after the partial repaints that followed.
TEST (MarkerListView, DeletingAMarkerUpdatesTheRowsAndTheTabCountOnScreen)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = shownMarkers (rig);
    std::vector<std::vector<RowMenuItem>> rowMenus;
    v.presentMenu = [&] (juce::Component&, const std::vector<RowMenuItem>& items) { rowMenus.push_back (items); };
    std::vector<juce::PopupMenu> timelineMenus;
    m.arrange.showMenu = [&] (juce::PopupMenu& menu, juce::Point<int>) { timelineMenus.push_back (menu); };
    ASSERT_EQ (rows (v), utf8 ({ "Accord 0:06 Intro", "Larsen 0:30 Ouverture", "Voix 0:30 Ouverture", "Fin 2:30 Balade" }));

    ScreenModel screen (m);
    const auto panel = m.getLocalArea (&m.sidePanel, m.sidePanel.getLocalBounds());
    const auto expectShownAsPainted = [&] (const char* step) {
        screen.update();
        juce::Point<int> at;
        EXPECT_EQ (differences (screen.shown(), screen.fresh(), panel, &at), 0)
            << step << ": the panel shows stale pixels from " << at.x << "," << at.y;
    };

    clickRow (v.list, 1, rightButton);
    ASSERT_EQ (rowMenus.size(), 1u);
    rowMenus[0][1].action(); // Supprimer
    EXPECT_EQ (rows (v), utf8 ({ "Accord 0:06 Intro", "Voix 0:30 Ouverture", "Fin 2:30 Balade" }));
    expectShownAsPainted ("the row's menu");

    const auto flags = m.arrange.flags();
    const auto fin = std::find_if (flags.begin(), flags.end(), [] (const ArrangeView::Flag& f) { return f.id == "m5"; });
    ASSERT_NE (fin, flags.end());
    const juce::Point<float> onFlag { fin->x + 2, (float) m.arrange.rulerArea.getY() + 30 };
    ASSERT_EQ (m.arrange.markerAt (onFlag), "m5");
    play (m.arrange, { { Mouse::down, onFlag, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) } });
    ASSERT_EQ (timelineMenus.size(), 1u);
    const juce::PopupMenu::Item* remove = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (timelineMenus[0]); it.next();)
        if (it.getItem().text == "Supprimer le marqueur")
            remove = &it.getItem();
    ASSERT_NE (remove, nullptr);
    remove->action();
    EXPECT_EQ (rows (v), utf8 ({ "Accord 0:06 Intro", "Voix 0:30 Ouverture" }));
    expectShownAsPainted ("the timeline's menu");
}

TEST (MarkerListView, AddButtonPlacesAMarkerAtTheCursor)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = shownMarkers (rig);
    rig.engine().player.cue (2000000);
    v.addButton.triggerClick();
    pumpFor (20);
    ASSERT_EQ (v.getNumRows(), 5);
    EXPECT_EQ (v.markerAt (3)->name, "Marqueur 5");
    EXPECT_EQ (v.markerAt (3)->position, 2000000);
    EXPECT_EQ (rig.savedDate().markers.size(), 6u);
    EXPECT_TRUE (v.isCurrent (3));

    // While recording, a click on a row never moves anything; + AJOUTER marks the take being recorded.
    rig.startRecording (20);
    ASSERT_EQ (m.takeId, 3);
    EXPECT_TRUE (v.markerIds.empty());
    v.addButton.triggerClick();
    pumpFor (20);
    ASSERT_EQ (v.getNumRows(), 1);
    EXPECT_EQ (v.markerAt (0)->position, 5120);
    clickRow (v.list, 0);
    EXPECT_TRUE (m.isRecording());
    EXPECT_EQ (m.currentPosition(), m.engine.recorder.total.load());
}

TEST (MarkerListView, WithoutATakeTheListIsEmptyAndAddIsOff)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = shownMarkers (rig);
    const auto paintedHint = [&] {
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
        juce::Graphics g (image);
        v.paint (g);
        return inkedPixels (image, image.getBounds());
    };
    EXPECT_EQ (paintedHint(), 0) << "no hint over a list with rows";

    m.openTake (9); // a date whose take list does not hold takeId
    EXPECT_TRUE (v.markerIds.empty());
    EXPECT_FALSE (v.addButton.isEnabled());
    EXPECT_GT (paintedHint(), 0);
    v.addButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (m.show->markers.size(), 5u);

    m.openShow (nullptr);
    EXPECT_TRUE (v.markerIds.empty());
    EXPECT_FALSE (v.addButton.isEnabled());
    EXPECT_GT (paintedHint(), 0);
}

TEST (MarkerListView, Layout)
{
    PanelRig rig;
    auto& v = rig.markers();
    struct Case
    {
        int w, h;
        juce::Rectangle<int> add, list;
    };
    const Case cases[] = {
        { 284, 724, { 178, 6, 100, 26 }, { 6, 38, 272, 680 } },
        { 60, 20, { 6, 6, 48, 8 }, { 6, 14, 48, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        v.setSize (c.w, c.h);
        EXPECT_EQ (v.addButton.getBounds(), c.add);
        EXPECT_EQ (v.list.getBounds(), c.list);
    }
}
} // namespace
