// The setlist of the side panel on a known date: its rows, the running title, clicks, menus and buttons.
#include "tests/gui/SidePanelFixture.h"

#include "model/Naming.h"

namespace
{
using namespace orv;
using namespace orv::test;

juce::StringArray rowStarts (SetlistView& v)
{
    juce::StringArray starts;
    for (int r = 0; r < v.getNumRows(); ++r)
    {
        const auto* s = v.startInOpenTake (v.titleAt (r));
        starts.add (v.titleAt (r) + " " + (s != nullptr ? positionText (v.owner, s->position) : juce::String ("-")));
    }
    return starts;
}

std::vector<int> currentRows (SetlistView& v)
{
    std::vector<int> rows;
    for (int r = 0; r < v.getNumRows(); ++r)
        if (v.isCurrent (r))
            rows.push_back (r);
    return rows;
}

TEST (SetlistView, RowsShowEachTitlesLastStartInTheOpenTake)
{
    PanelRig rig;
    auto& v = rig.setlist();
    ASSERT_EQ (rig.m.takeId, 2);
    EXPECT_TRUE (v.isVisible()) << "the setlist tab is the default";

    // Ouverture was started twice in take 2: the start appended last shows, though earlier.
    EXPECT_EQ (rowStarts (v), juce::StringArray ({ "Intro 0:00", "Ouverture 0:30", "Balade 2:30", "Intro 0:00",
                                                   "Final 2:30", "Rappel -", "Bis -" }));
    EXPECT_EQ (v.list.getModel(), &v);
    EXPECT_EQ (v.list.getRowHeight(), 38);

    rig.m.openTake (1);
    EXPECT_EQ (rowStarts (v), juce::StringArray ({ "Intro -", "Ouverture -", "Balade -", "Intro -", "Final -",
                                                   "Rappel 0:05", "Bis -" }));

    // What is painted: the number, the start at the right end only where there is one, the title.
    rig.m.openTake (2);
    const int w = 240, h = 38;
    const juce::Rectangle<int> startBox { w - 52, 2, 52, h - 4 }, numberBox { 0, 2, 30, h - 4 };
    for (int r = 0; r < v.getNumRows(); ++r)
    {
        SCOPED_TRACE (r);
        const auto image = paintRow (v, r, w, h);
        EXPECT_GT (inkedPixels (image, numberBox), 0);
        EXPECT_GT (inkedPixels (image, { 32, 2, 60, h - 4 }), 0) << "title";
        EXPECT_EQ (inkedPixels (image, startBox) > 0, v.startInOpenTake (v.titleAt (r)) != nullptr);
    }
    EXPECT_EQ (inkedPixels (paintRow (v, 7, w, h), { 0, 0, w, h }), 0) << "a row past the list draws nothing";

    // A damaged date.json with a rate of 0: times are read at 48000, never divided by 0.
    rig.m.openTakeRecord()->sampleRate = 0;
    EXPECT_EQ (rowStarts (v)[1], "Ouverture 0:30");
}

TEST (SetlistView, RunningTitleFollowsThePlayheadInTheOpenTakeOnly)
{
    PanelRig rig;
    auto& v = rig.setlist();

    struct Case
    {
        std::int64_t position;
        std::vector<int> current;
    };
    const Case cases[] = {
        { 0, { 0, 3 } },       // a title listed twice: both rows
        { 1439999, { 0, 3 } }, // Ouverture's later start is not yet reached
        { 1440000, { 1 } },
        { 3000000, { 1 } },
        { 7200000, { 2 } }, // Final and Balade start together: the later entry wins
        { 9600000, { 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        rig.engine().player.cue (c.position);
        ASSERT_EQ (rig.m.currentPosition(), c.position);
        EXPECT_EQ (currentRows (v), c.current);
    }

    // The current row carries the amber bar at its left edge; the others none.
    rig.engine().player.cue (1440000);
    EXPECT_EQ (paintRow (v, 1, 240, 38).getPixelAt (1, 19), orvo::ui::Palette::amber);
    EXPECT_EQ (paintRow (v, 0, 240, 38).getPixelAt (1, 19).getAlpha(), 0);

    // Take 1 holds only Rappel, at 240000.
    rig.m.openTake (1);
    rig.engine().player.cue (200000);
    EXPECT_TRUE (currentRows (v).empty());
    rig.engine().player.cue (300000);
    EXPECT_EQ (currentRows (v), (std::vector<int> { 5 }));

    // No take open: nothing is current.
    rig.m.openTake (9);
    EXPECT_TRUE (currentRows (v).empty());
}

TEST (SetlistView, ClickCuesTheTitlesLastStartOpeningItsTakeFirst)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = rig.setlist();
    std::vector<std::vector<RowMenuItem>> menus;
    v.presentMenu = [&] (juce::Component&, const std::vector<RowMenuItem>& items) { menus.push_back (items); };

    struct Case
    {
        int row;
        int take;
        std::int64_t position;
    };
    const Case cases[] = {
        { 1, 2, 1440000 }, // the start appended last, in the open take
        { 5, 1, 240000 },  // Rappel only started in take 1: it is opened, then cued
        { 4, 2, 7200000 }, // and back
        { 6, 2, 7200000 }, // Bis never started: nothing moves
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        clickRow (v.list, c.row);
        EXPECT_EQ (m.takeId, c.take);
        EXPECT_FALSE (m.playerPlaying());
        EXPECT_EQ (m.currentPosition(), c.position);
        EXPECT_EQ (m.returnPoint, c.position);
    }

    // The right button and Ctrl open the menu and never move the playhead.
    clickRow (v.list, 1, rightButton);
    clickRow (v.list, 1, ctrlClick);
    EXPECT_EQ (menus.size(), 2u);
    EXPECT_EQ (m.currentPosition(), 7200000);

    // A start left by a take that is gone keeps the open take open.
    m.show->songs.push_back ({ "Bis", 7, 1000 });
    clickRow (v.list, 6);
    EXPECT_EQ (m.takeId, 2);
    EXPECT_NE (m.openTakeRecord(), nullptr);
    EXPECT_EQ (m.currentPosition(), 7200000);

    // While playing, a click jumps there and keeps playing.
    m.togglePlay();
    ASSERT_TRUE (m.playerPlaying());
    clickRow (v.list, 1);
    EXPECT_TRUE (m.playerPlaying());
    EXPECT_EQ (rig.requested().start, 1440000);
    EXPECT_EQ (m.returnPoint, 1440000);
}

TEST (SetlistView, DoubleClickPlaysFromTheTitlesStart)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = rig.setlist();
    m.openTake (1);

    doubleClickRow (v.list, 4); // Final: take 2 is opened and played from the start
    EXPECT_EQ (m.takeId, 2);
    EXPECT_TRUE (m.playerPlaying());
    EXPECT_EQ (rig.requested().start, 7200000);
    m.togglePlay();

    m.engine.player.cue (100);
    doubleClickRow (v.list, 6); // Bis has no start: nothing plays
    EXPECT_FALSE (m.playerPlaying());
    EXPECT_EQ (m.currentPosition(), 100);
}

TEST (SetlistView, MenuPlacesAndClearsStartsAndSavesTheDate)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = rig.setlist();

    EXPECT_EQ (menuTexts (v.menuFor (5)),
               utf8 ({ "Placer le début du titre au curseur", "Effacer le début du titre" }));
    EXPECT_EQ (menuTexts (v.menuFor (6))[1], juce::String::fromUTF8 ("Effacer le début du titre (off)"))
        << "Bis never started";

    // Placed at the cursor as it stands when the item is chosen; the earlier start in this take goes.
    auto place = v.menuFor (1);
    m.engine.player.cue (4000000);
    place[0].action();
    auto saved = rig.savedDate().songs;
    EXPECT_EQ (std::count_if (saved.begin(), saved.end(), [] (const SongStart& s) { return s.title == "Ouverture"; }), 1);
    EXPECT_EQ (saved.back(), (SongStart { "Ouverture", 2, 4000000 }));

    // Clearing removes the last start of the title, even in another take, and one only.
    m.show->songs.push_back ({ "Intro", 1, 50 });
    m.saveShow();
    v.menuFor (0)[1].action();
    saved = rig.savedDate().songs;
    EXPECT_EQ (std::count_if (saved.begin(), saved.end(), [] (const SongStart& s) { return s.title == "Intro"; }), 1);
    EXPECT_EQ (saved.front(), (SongStart { "Intro", 2, 0 }));
    EXPECT_EQ (rowStarts (v)[0], "Intro 0:00");

    // Chosen after another date was opened, an item does nothing.
    auto stale = v.menuFor (0);
    Show* nantes = m.show;
    m.openShow (m.tour->addShow ("2024-09-15", "Rennes"));
    stale[1].action();
    m.openShow (nantes);
    saved = rig.savedDate().songs;
    EXPECT_EQ (std::count_if (saved.begin(), saved.end(), [] (const SongStart& s) { return s.title == "Intro"; }), 1);

    // No take open: a start cannot be placed.
    m.openTake (9);
    EXPECT_FALSE (v.menuFor (0)[0].enabled);
}

TEST (SetlistView, WhileRecordingClicksNeverMoveAndTitlesStartNow)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = rig.setlist();
    EXPECT_FALSE (v.nextButton.isEnabled());
    rig.startRecording (40); // take 3, 10240 samples in
    ASSERT_EQ (m.takeId, 3);
    EXPECT_TRUE (v.nextButton.isEnabled()) << "refreshAll after the take started";

    clickRow (v.list, 5); // Rappel lies in take 1: no other take opens during a recording
    EXPECT_EQ (m.takeId, 3);

    EXPECT_EQ (menuTexts (v.menuFor (2)),
               utf8 ({ "Démarrer ce titre maintenant", "Effacer le début du titre" }));
    v.menuFor (2)[0].action();
    EXPECT_EQ (m.show->songs.back(), (SongStart { "Balade", 3, 10240 }));

    // SUIVANT starts the title after the last one started; a double-click starts its own.
    rig.feed (10);
    v.nextButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (m.show->songs.back(), (SongStart { "Intro", 3, 12800 }));
    doubleClickRow (v.list, 1);
    EXPECT_EQ (m.show->songs.back(), (SongStart { "Ouverture", 3, 12800 }));
    EXPECT_EQ (rig.savedDate().songs.back(), (SongStart { "Ouverture", 3, 12800 }));

    // After the last title SUIVANT has nothing to start.
    v.menuFor (6)[0].action(); // Bis
    EXPECT_TRUE (m.nextTitle().isEmpty());
    EXPECT_FALSE (v.nextButton.isEnabled());

    // An item offered during the take does nothing once it has ended.
    auto late = v.menuFor (0);
    rig.stopRecording();
    ASSERT_FALSE (m.isRecording());
    const auto songs = m.show->songs;
    late[0].action();
    EXPECT_EQ (m.show->songs, songs);
    EXPECT_FALSE (v.nextButton.isEnabled());
}

TEST (SetlistView, EmptyDateShowsTheHintAndModifierOpensTheEditor)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& v = rig.setlist();
    juce::StringArray dialogs;
    m.presentDialog = [&] (const juce::String& title, juce::Component* dialog) {
        dialogs.add (title);
        delete dialog;
    };

    v.editButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (dialogs, juce::StringArray ({ "Setlist" }));

    // Without a date: the hint, MODIFIER does nothing, SUIVANT is off.
    m.openShow (nullptr);
    EXPECT_EQ (v.getNumRows(), 0);
    v.editButton.triggerClick();
    pumpFor (20);
    EXPECT_EQ (dialogs.size(), 1);
    EXPECT_TRUE (v.editButton.isEnabled());
    EXPECT_FALSE (v.nextButton.isEnabled());

    juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
    {
        juce::Graphics g (image);
        v.paint (g);
    }
    EXPECT_GT (inkedPixels (image, { 16, 16, v.getWidth() - 32, v.getHeight() - 32 }), 0);
    m.openShow (m.tour->shows.front().get());
    juce::Image full (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
    {
        juce::Graphics g (full);
        v.paint (g);
    }
    EXPECT_EQ (inkedPixels (full, full.getBounds()), 0) << "the hint only shows for an empty setlist";
}

TEST (SetlistView, LayoutOfButtonsAndList)
{
    PanelRig rig;
    auto& v = rig.setlist();
    struct Case
    {
        int w, h;
        juce::Rectangle<int> edit, next, list;
    };
    const Case cases[] = {
        { 284, 724, { 194, 6, 84, 26 }, { 104, 6, 84, 26 }, { 6, 38, 272, 680 } },
        { 100, 30, { 10, 6, 84, 18 }, { 6, 6, 0, 18 }, { 6, 24, 88, 0 } },
        { 5, 5, { 6, 6, 0, 0 }, { 6, 6, 0, 0 }, { 6, 6, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        v.setSize (c.w, c.h);
        EXPECT_EQ (v.editButton.getBounds(), c.edit);
        EXPECT_EQ (v.nextButton.getBounds(), c.next);
        EXPECT_EQ (v.list.getBounds(), c.list);
    }
}
} // namespace
