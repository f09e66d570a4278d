/*
 * Exercises the patch matrix of a main component by calling its mouse handlers and button
 * callbacks directly, with a fake audio device behind it. A page is built for each scenario,
 * gestures are played on it as lists of steps, and the outcome is read from the tour, the engine's
 * atomics, the saved tour file or painted pixels. The tour's vectors hold one column per row, or
 * -1 for no connection: the input tab stores an input for each track, the output tab a track for
 * each output. Points are in view coordinates, so the pixel constants must match the view's layout
 * at the size the page sets up.
 */
#include "tests/gui/MeterPatchFixture.h"

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::Palette;

constexpr int gridX = 246, gridY = 186, cell = 18;

// The middle of a cell while nothing is scrolled: cell (0, 0) gives (255, 195). After scrolling,
// the same point belongs to another cell.
juce::Point<float> cellCentre (int column, int row)
{
    return { (float) (gridX + cell * column + 9), (float) (gridY + cell * row + 9) };
}

// The patch page of a main component whose patch view is 620 x 400 (19 columns and 10 rows
// visible), on a fake device with `inputs` inputs.
struct PatchPage
{
    // The device is opened before the page is shown, so the matrix is already built for it. With
    // inputs at 0 no device is opened at all. The members are declared in the order they depend on
    // each other: root is made from temp, harness from root, and destruction runs backwards, so
    // the main component goes before its folder.
    PatchPage (int tracks, int outputs, int inputs = 8)
        : root (rootWithTour (temp, tracks, outputs)), harness (root)
    {
        Palette::applyTheme (false);
        m().setSize (640, 502);
        if (inputs > 0)
            useFakeDevice (m().engine, inputs);
        m().togglePatch();
    }

    MainComponent& m() { return *harness.main; }
    PatchView& view() { return harness.main->patch; }
    // Copies the first n rows of the patch behind the tab now shown, so the result changes meaning
    // after setTab. n must not exceed the size of the vector, as nothing checks it.
    std::vector<int> rows (int n) const
    {
        const auto& v = harness.main->patch.tab == 0 ? harness.main->tour->patchIn : harness.main->tour->patchOut;
        return { v.begin(), v.begin() + n };
    }

    TempDir temp;
    juce::File root;
    MainHarness harness;
};

struct Step
{
    enum Kind
    {
        down,
        drag,
        up
    } kind;
    juce::Point<float> at;
};

Step press (int column, int row) { return { Step::down, cellCentre (column, row) }; }
Step dragTo (juce::Point<float> p) { return { Step::drag, p }; }
Step dragTo (int column, int row) { return { Step::drag, cellCentre (column, row) }; }
// The default point is the view's origin, outside the grid. The expected patches therefore hold
// only if a gesture is settled by its press and drags, not by where the button is let go.
Step release (juce::Point<float> p = {}) { return { Step::up, p }; }

// Nothing is reset at the end, so a gesture can be split over two calls to look at the view, or
// change the recording state, while the button is held.
void play (PatchView& v, const std::vector<Step>& steps)
{
    for (const auto& s : steps)
    {
        const auto e = mouseAt (v, s.at, juce::ModifierKeys::leftButtonModifier);
        if (s.kind == Step::down)
            v.mouseDown (e);
        else if (s.kind == Step::drag)
            v.mouseDrag (e);
        else
            v.mouseUp (e);
    }
}

TEST (PatchViewLayout, GridButtonsAndBars)
{
    PatchPage page (12, 6);
    auto& v = page.view();
    ASSERT_EQ (v.getBounds(), juce::Rectangle<int> (10, 72, 620, 400));
    EXPECT_EQ (v.visibleColumns(), 19);
    EXPECT_EQ (v.visibleRows(), 10);
    EXPECT_EQ (v.inputsButton.getBounds(), juce::Rectangle<int> (10, 10, 110, 34));
    EXPECT_EQ (v.outputsButton.getX(), 124);
    EXPECT_EQ (v.addButton.getX(), 254);
    EXPECT_EQ (v.oneToOneButton.getBounds(), juce::Rectangle<int> (370, 10, 100, 34));
    EXPECT_EQ (v.clearButton.getBounds(), juce::Rectangle<int> (476, 10, 120, 34));
    EXPECT_EQ (v.closeButton.getBounds(), juce::Rectangle<int> (520, 10, 90, 34));
    EXPECT_EQ (v.verticalBar.getBounds(), juce::Rectangle<int> (596, 186, 14, 190));
    EXPECT_EQ (v.horizontalBar.getBounds(), juce::Rectangle<int> (246, 376, 350, 14));
    EXPECT_TRUE (v.inputsButton.getToggleState());
    EXPECT_EQ (v.addButton.getButtonText(), "+ PISTES");

    // The cell under a point: the grid's edges, and nothing beyond the counts.
    struct Case
    {
        int x, y, column, row;
    };
    // Cell 0 covers pixels 246 to 263, and 264 begins cell 1. The two axes are judged separately:
    // a point left of the grid still has its row. With 8 inputs, x = 395 falls in column 8 and
    // gives -1 although there is room for 19. Row 10 is only partly visible, since 10 rows end at
    // y = 366 and the grid at 376, yet it can be hit.
    const Case cases[] = {
        { 246, 186, 0, 0 }, { 263, 203, 0, 0 }, { 264, 204, 1, 1 }, { 245, 200, -1, 0 },
        { 250, 185, 0, -1 }, { 246 + 18 * 7 + 5, 200, 7, 0 }, { 246 + 18 * 8 + 5, 200, -1, 0 }, // 8 inputs
        { 250, 186 + 18 * 9 + 5, 0, 9 }, { 250, 375, 0, 10 }, { 250, 376, 0, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (v.cellAt ({ c.x, c.y }), juce::Point<int> (c.column, c.row)) << c.x << "," << c.y;

    // The axes change roles here: the 6 outputs become the rows and the 12 tracks the columns.
    v.setTab (1);
    EXPECT_TRUE (v.outputsButton.getToggleState());
    EXPECT_FALSE (v.inputsButton.getToggleState());
    EXPECT_EQ (v.addButton.getButtonText(), "+ SORTIES");
    EXPECT_EQ (v.rowCount(), 6);
    EXPECT_EQ (v.columnCount(), 12);
}

TEST (PatchViewNames, DeviceNamesOrNumbers)
{
    // The fake device gives half as many outputs as inputs, rounded down: 8 inputs come with 4
    // outputs, 7 with 3. The 8-input device shows numbered labels, the 7-input one its own channel
    // names.
    PatchPage numbered (4, 2, 8);
    EXPECT_EQ (numbered.view().inputNames, juce::StringArray ({ "IN 1", "IN 2", "IN 3", "IN 4", "IN 5", "IN 6", "IN 7", "IN 8" }));
    EXPECT_EQ (numbered.view().outputNames, juce::StringArray ({ "OUT 1", "OUT 2", "OUT 3", "OUT 4" }));

    PatchPage named (4, 2, 7);
    EXPECT_EQ (named.view().inputNames.size(), 7);
    EXPECT_EQ (named.view().inputNames[6], "Micro 7");
    EXPECT_EQ (named.view().outputNames, juce::StringArray ({ "Sortie 1", "Sortie 2", "Sortie 3" }));

    PatchPage none (4, 2, 0);
    EXPECT_EQ (none.view().columnCount(), 0);
    paintOf (none.view()); // the "no interface" message, no grid
}

// Gestures as the mouse makes them, and the patch each one leaves (the patch starts as the
// identity: track n on input n).
TEST (PatchViewMouse, GesturesAndThePatchesTheyLeave)
{
    struct Case
    {
        const char* what;
        int tab;
        std::vector<Step> steps;
        std::vector<int> patch; // rows 0..11 (ENTRÉES) or 0..5 (SORTIES)
    };
    // The grid spans y = 186 to 375, so these points lie beyond it vertically while x = 300 is
    // still over column 3.
    const juce::Point<float> belowGrid { 300.0f, 395.0f }, aboveGrid { 300.0f, 100.0f };
    // A drag fills a diagonal from the pressed cell. The row reached sets its length and the
    // pointer's column is ignored: from (4, 1) to (9, 4), rows 1 to 4 take 4, 5, 6, 7. Upwards the
    // columns count down. Rows whose column would fall outside the matrix keep their value: from
    // (6, 0) down to row 4 only rows 0 and 1 change, to 6 and 7, and from (4, 6) to the top the
    // series ends at column 0 in row 2. Row 11 lies below the visible rows, so only scrolling
    // reaches it.
    const Case cases[] = {
        { "a click connects", 0, { press (5, 2), release() }, { 0, 1, 5, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "a click on a dot disconnects", 0, { press (0, 0), release() }, { -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "a click in the row moves it", 0, { press (3, 1), release() }, { 0, 3, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "a shaky click stays a click", 0, { press (0, 0), dragTo (cellCentre (0, 0) + juce::Point<float> (4, 3)), release() },
          { -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "a drag down", 0, { press (2, 3), dragTo (3, 4), dragTo (5, 6), release() }, { 0, 1, 2, 2, 3, 4, 5, 7, 8, 9, 10, 11 } },
        { "a drag up", 0, { press (3, 8), dragTo (1, 6), dragTo (0, 5), release() }, { 0, 1, 2, 3, 4, 0, 1, 2, 3, 9, 10, 11 } },
        { "past the last column", 0, { press (6, 0), dragTo (7, 1), dragTo (7, 4), release() }, { 6, 7, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "leaving the grid below scrolls on", 0, { press (0, 5), dragTo (belowGrid), dragTo (belowGrid), dragTo (belowGrid), release() },
          { 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6 } },
        { "leaving the grid above stops at the top", 0, { press (4, 6), dragTo (aboveGrid), release() },
          { 0, 1, 0, 1, 2, 3, 4, 7, 8, 9, 10, 11 } },
        { "leaving the grid to the left keeps the rows", 0, { press (1, 0), dragTo ({ 100.0f, cellCentre (0, 3).y }), release() },
          { 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "a press outside the grid does nothing", 0, { { Step::down, { 100.0f, 100.0f } }, dragTo (3, 3), release() },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "an output plays another track", 1, { press (7, 2), release() }, { 0, 1, 7, 3, 4, 5 } },
        { "outputs in a series", 1, { press (4, 1), dragTo (6, 3), dragTo (9, 4), release() }, { 0, 4, 5, 6, 7, 5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new page for each case, so every gesture starts from the identity patch and an
        // unscrolled view.
        PatchPage page (12, 6);
        auto& v = page.view();
        v.setTab (c.tab);
        play (v, c.steps);
        EXPECT_EQ (page.rows ((int) c.patch.size()), c.patch);
        // The gesture's state must be cleared even when the press missed the grid, or the next
        // drag would carry on from an old row.
        EXPECT_FALSE (v.dragging);
        EXPECT_EQ (v.pressRow, -1);
        // Every change reaches the engine and the tour file.
        const auto& engineSide = c.tab == 0 ? page.m().engine.patchIn : page.m().engine.patchOut;
        for (size_t i = 0; i < c.patch.size(); ++i)
            EXPECT_EQ (engineSide[i].load(), c.patch[i]) << i;
        juce::StringArray problems;
        // Reading the tour back from disk shows that the change was saved, not just held in
        // memory.
        const auto saved = Tour::load (page.m().tour->dir, problems);
        ASSERT_NE (saved, nullptr);
        const auto& savedPatch = c.tab == 0 ? saved->patchIn : saved->patchOut;
        EXPECT_EQ (std::vector<int> (savedPatch.begin(), savedPatch.begin() + (long) c.patch.size()), c.patch);
    }
}

TEST (PatchViewMouse, DragShowsItsSeriesAndWheelScrolls)
{
    // 40 tracks and 64 inputs exceed the 10 rows and 19 columns visible, so both directions can
    // scroll.
    PatchPage page (40, 6, 64);
    auto& v = page.view();
    // No release yet: the series under way can be inspected and painted before it is settled.
    play (v, { press (2, 1), dragTo (4, 3) });
    EXPECT_TRUE (v.dragging);
    EXPECT_EQ (v.dragCells(), (std::vector<juce::Point<int>> { { 2, 1 }, { 3, 2 }, { 4, 3 } }));
    const auto image = paintOf (v);
    const auto p = cellCentre (3, 2) + juce::Point<float> (2.0f, 2.0f);
    EXPECT_TRUE (near (image.getPixelAt ((int) p.x, (int) p.y), Palette::blue, 2)) << hex (image.getPixelAt ((int) p.x, (int) p.y));
    play (v, { release() });

    const auto wheel = [&] (float dx, float dy, juce::ModifierKeys mods = {}) {
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        v.mouseWheelMove (mouseAt (v, { 300.0f, 300.0f }, mods), w);
    };
    // A delta of 0.2 moves three cells. The two upward turns below go from 3 to 0 and then stay at
    // 0, which checks the lower limit.
    wheel (0.0f, -0.2f);
    EXPECT_EQ (v.firstRow, 3);
    wheel (0.0f, 0.2f);
    wheel (0.0f, 0.2f);
    EXPECT_EQ (v.firstRow, 0);
    // Shift turns a vertical wheel movement into a horizontal one.
    wheel (0.0f, -0.2f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (v.firstColumn, 3);
    // Thirty turns of three columns would pass 90, well beyond the last possible first column, 45.
    for (int i = 0; i < 30; ++i)
        wheel (-0.2f, 0.0f);
    EXPECT_EQ (v.firstColumn, 64 - 19); // clamped at the end
    EXPECT_EQ ((int) v.horizontalBar.getCurrentRangeStart(), 64 - 19);
    // Scrolled cells: the point maps to the scrolled column.
    EXPECT_EQ (v.cellAt ({ 250, 190 }).x, 45);
}

TEST (PatchViewRecording, InputSideLockedOutputsStayEditable)
{
    PatchPage page (12, 6);
    auto& m = page.m();
    auto& v = page.view();
    const auto identity = page.rows (12);
    // Only the flag is set, no take is written. The refresh that follows is what updates the
    // buttons.
    m.engine.recorder.recording = true;
    v.refresh();
    EXPECT_FALSE (v.oneToOneButton.isEnabled());
    EXPECT_FALSE (v.clearButton.isEnabled());
    EXPECT_FALSE (v.addButton.isEnabled());

    // A click and a drag are both tried, since each could write the patch by its own path.
    play (v, { press (5, 2), release() });
    play (v, { press (2, 3), dragTo (5, 6), release() });
    EXPECT_EQ (page.rows (12), identity);
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Patch des entrées verrouillé pendant l'enregistrement"));
    EXPECT_EQ (m.statusTicks, 150);

    v.setTab (1);
    EXPECT_TRUE (v.oneToOneButton.isEnabled());
    play (v, { press (7, 2), release() });
    EXPECT_EQ (page.rows (6), (std::vector<int> { 0, 1, 7, 3, 4, 5 }));
    m.engine.recorder.recording = false;

    // A take that starts while the button is held: the release changes nothing.
    v.setTab (0);
    play (v, { press (5, 2) });
    m.engine.recorder.recording = true;
    play (v, { release() });
    m.engine.recorder.recording = false;
    EXPECT_EQ (page.rows (12), identity);
}

// The buttons check the recording when pressed, not only when the page was drawn: a take that
// started with the page open must keep its input patch.
TEST (PatchViewRecording, OneToOneAndClearCheckTheTakeWhenPressed)
{
    PatchPage page (12, 6);
    auto& m = page.m();
    auto& v = page.view();
    // Makes the patch differ from the identity first. Otherwise a one-to-one that got through
    // would leave the same rows and go unnoticed.
    play (v, { press (5, 2), release() });
    const auto before = page.rows (12);
    ASSERT_TRUE (v.clearButton.isEnabled());
    m.engine.recorder.recording = true; // no refresh since
    // Calling onClick directly bypasses the button's enabled state, so the callback's own check of
    // the recording is what gets tested.
    v.clearButton.onClick();
    v.oneToOneButton.onClick();
    EXPECT_EQ (page.rows (12), before);
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ (m.engine.patchIn[t].load(), before[(size_t) t]);
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Patch des entrées verrouillé pendant l'enregistrement"));
    EXPECT_FALSE (v.clearButton.isEnabled()); // and the page now says so
    m.engine.recorder.recording = false;
}

TEST (PatchViewButtons, OneToOneAndClearAll)
{
    PatchPage page (4, 6);
    auto& m = page.m();
    auto& v = page.view();
    v.setTab (1);
    // Every output plays track 3, so only row 3 is already right. With 4 tracks and 6 outputs,
    // one-to-one must give 0 to 3 and then -1 for the two outputs without a track.
    m.tour->patchOut = std::vector<int> (128, 3);
    v.oneToOneButton.onClick();
    EXPECT_EQ (page.rows (6), (std::vector<int> { 0, 1, 2, 3, -1, -1 }));
    EXPECT_EQ (m.engine.patchOut[3].load(), 3);
    EXPECT_EQ (m.engine.patchOut[4].load(), -1);
    v.clearButton.onClick();
    EXPECT_EQ (page.rows (6), std::vector<int> (6, -1));

    v.setTab (0);
    m.tour->patchIn = std::vector<int> (128, 7);
    v.oneToOneButton.onClick();
    EXPECT_EQ (page.rows (4), (std::vector<int> { 0, 1, 2, 3 }));
    v.clearButton.onClick();
    EXPECT_EQ (page.rows (4), std::vector<int> (4, -1));
    EXPECT_EQ (m.engine.patchIn[0].load(), -1);

    // Closing has to undo all that opening the page did: the mode, the view's visibility and the
    // button that toggles it.
    v.closeButton.onClick();
    EXPECT_FALSE (m.patchMode);
    EXPECT_FALSE (v.isVisible());
    EXPECT_FALSE (m.patchButton.getToggleState());
}

TEST (PatchViewPaint, DotColoursTellWhatIsLive)
{
    PatchPage page (4, 6, 8);
    auto& m = page.m();
    auto& v = page.view();
    m.engine.inputActive[7] = false; // input 8 not active
    // Track 1 gets the inactive input and track 2 is disarmed, each on its own row, so each amber
    // dot has a single cause. Track 0 stays untouched as the green reference.
    m.tour->patchIn[1] = 7;
    m.tour->channels[2].armed = false;
    v.refresh();
    // Paints the view afresh at each call, so a patch value changed just before is seen. The pixel
    // lies 2 to the right of and below the cell's centre, inside the dot.
    auto dotAt = [&] (int column, int row) {
        const auto image = paintOf (v);
        return image.getPixelAt (gridX + cell * column + 11, gridY + cell * row + 11);
    };
    EXPECT_TRUE (near (dotAt (0, 0), Palette::green, 2)) << hex (dotAt (0, 0));
    EXPECT_TRUE (near (dotAt (7, 1), Palette::amber, 2)) << hex (dotAt (7, 1)); // inactive input
    EXPECT_TRUE (near (dotAt (2, 2), Palette::amber, 2)) << hex (dotAt (2, 2)); // disarmed track
    EXPECT_FALSE (near (dotAt (1, 0), Palette::green, 30));                     // no connection

    v.setTab (1); // 4 device outputs, 6 tour outputs
    EXPECT_TRUE (near (dotAt (3, 3), Palette::green, 2));
    // Row 4 is beyond the 4 outputs of the device, whose last index is 3, so its connection to
    // track 1 is drawn but not live.
    m.tour->patchOut[4] = 1;
    EXPECT_TRUE (near (dotAt (1, 4), Palette::amber, 2)) << hex (dotAt (1, 4)); // output 5 is absent
}

// Another device: the matrix is rebuilt with its inputs while the page is shown.
TEST (PatchViewNames, DeviceChangeRebuildsTheMatrix)
{
    PatchPage page (4, 2, 8);
    auto& v = page.view();
    EXPECT_EQ (v.columnCount(), 8);
    ASSERT_TRUE (useFakeDevice (page.m().engine, 64));
    // The view learns of the new device through the message loop, so the test pumps messages for
    // up to 3 seconds instead of checking at once.
    EXPECT_TRUE (pumpUntil ([&] { return v.columnCount() == 64; }, 3000)) << v.columnCount();
    v.setTab (1);
    EXPECT_EQ (v.outputNames.size(), 32);
}
} // namespace
