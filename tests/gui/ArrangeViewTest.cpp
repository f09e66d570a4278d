// The timeline's layout, limits, rows, lane image and paint, checked against the formulas.
#include "tests/gui/ArrangeFixture.h"
#include "tests/gui/ScreenModel.h"

#include "model/Naming.h"

namespace orv::test
{
namespace
{
using orvo::ui::Palette;

juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

std::int64_t storeCount (MainComponent& m)
{
    const juce::ScopedLock held (m.peaks->lock);
    return m.peaks->count;
}

TEST (ArrangeView, AreasAndTopRowFollowTheSize)
{
    ArrangeRig rig;
    auto& v = rig.view();
    for (int width : { 1400, 900, 600 })
    {
        v.setBounds (0, 0, width, 700);
        const int W = width;
        EXPECT_EQ (v.rulerArea, juce::Rectangle<int> (244, 38, W - 264, 64));
        EXPECT_EQ (v.headerArea, juce::Rectangle<int> (8, 102, 236, 700 - 20 - 102));
        EXPECT_EQ (v.laneArea, juce::Rectangle<int> (244, 102, W - 264, 700 - 20 - 102));
        EXPECT_EQ (v.hBar.getBounds(), juce::Rectangle<int> (244, 680, W - 264, 12));
        EXPECT_EQ (v.vBar.getBounds(), juce::Rectangle<int> (W - 20, 102, 12, 578));
        EXPECT_EQ (v.markersToggle.getBounds(), juce::Rectangle<int> (W - 108, 6, 100, 26));
        EXPECT_EQ (v.setlistToggle.getRight(), W - 112);
        EXPECT_EQ (v.showAllButton.getBounds(), juce::Rectangle<int> (W - 8 - 100 - 4 - 80 - 14 - 26 - 4 - 26 - 44 - 26 - 4 - 26 - 52 - 84, 6, 84, 26));
        EXPECT_EQ (v.armAllButton.getX(), 8);
        // The slider: nothing below 150 pixels of room, room - 150 up to 260, then 110.
        const int room = v.showAllButton.getX() - 14 - (v.markerButton.getRight() + 4);
        const int slider = room < 150 ? 0 : room <= 260 ? room - 150 : 110;
        EXPECT_EQ (v.listenLevel.getWidth(), slider) << width;
        EXPECT_LE (v.listenChoice.getWidth(), 270);
        EXPECT_GE (v.listenChoice.getX(), v.markerButton.getRight()) << width;
    }
    v.setBounds (0, 0, 1400, 30); // shorter than 38: the buttons shrink
    EXPECT_EQ (v.zoomIn.getHeight(), 18);
}

TEST (ArrangeView, HorizontalViewLimits)
{
    ArrangeRig rig;
    auto& v = rig.view();
    Take* take = rig.m.openTakeRecord();
    ASSERT_NE (take, nullptr);
    const double w = v.laneArea.getWidth();
    struct Case { double seconds, start, pps, wantPps, wantStart; };
    const Case cases[] = {
        { 5, 0, 0.0001, w / 120, 0 },                 // two minutes fill the lanes, not 0.9 w / 5
        { 120, 0, 0.0001, 0.9 * w / 120, 0 },        // the whole take in 90 % of the width
        { 120, 1000, 10, 10, 120 - w / 10 / 2 },     // the end may come to the middle, no further
        { 120, -5, 10, 10, 0 },
        { 120, 3, 500, 100, 3 },
    };
    for (const auto& c : cases)
    {
        take->length = (std::int64_t) (c.seconds * ArrangeRig::rate);
        v.setView (c.start, c.pps);
        EXPECT_NEAR (v.pixelsPerSecond, c.wantPps, 1e-9) << c.seconds << " " << c.start;
        EXPECT_NEAR (v.viewStart, c.wantStart, 1e-9) << c.seconds << " " << c.start;
        EXPECT_DOUBLE_EQ (v.hBar.getCurrentRangeStart(), v.viewStart);
        EXPECT_NEAR (v.hBar.getCurrentRangeSize(), w / v.pixelsPerSecond, 1e-9);
    }
    take->length = ArrangeRig::shortLength;
    v.setView (30, 40);
    v.showAll();
    EXPECT_EQ (v.viewStart, 0);
    EXPECT_NEAR (v.pixelsPerSecond, w / 120, 1e-9);

    // The tick step is the first whose width reaches 70 pixels; 10 s at 10 pixels per second.
    v.setView (0, 10);
    const auto image = paintOf (v);
    const int tickX = v.laneArea.getX() + 100, tickY = v.rulerArea.getY() + 42 + 15;
    EXPECT_EQ (image.getPixelAt (tickX, tickY), Palette::inkSoft);
    EXPECT_EQ (image.getPixelAt (tickX + 50, tickY), Palette::metalDark);
}

// The program opens the last take while it is being built, before the window has a size, and
// the window is laid out again once shown: the timeline shows the whole take at the width it
// has after each layout, until the user zooms or scrolls.
TEST (ArrangeView, OpeningShowsTheWholeTakeAtTheViewsRealWidth)
{
    ArrangeRig rig; // opened at zero size, laid out at 1440 x 860, then at 1600 x 900
    auto& v = rig.view();
    auto& m = rig.m;
    const auto expectWhole = [&] (double seconds, const char* step) {
        const double w = v.laneArea.getWidth();
        ASSERT_GT (w, 600) << step;
        EXPECT_EQ (v.viewStart, 0) << step;
        EXPECT_NEAR (v.pixelsPerSecond, w / seconds, 1e-9) << step;
        EXPECT_NEAR (v.hBar.getCurrentRangeSize(), seconds, 1e-6) << step;
    };
    expectWhole (120, "opened before the first layout");
    m.setSize (1920, 1040);
    expectWhole (120, "window made larger");

    // A zoom or a scroll is kept across a resize; TOUT VOIR fits the width again.
    v.zoomIn.onClick();
    const double zoomed = v.pixelsPerSecond;
    m.setSize (1500, 900);
    EXPECT_EQ (v.pixelsPerSecond, zoomed);
    v.showAllButton.onClick();
    juce::MouseWheelDetails wheel {};
    wheel.deltaX = -0.1f;
    const auto inLanes = v.laneArea.getCentre().toFloat();
    v.mouseWheelMove (eventAt (v, inLanes, {}, 0, inLanes, false), wheel);
    const double start = v.viewStart, pps = v.pixelsPerSecond;
    ASSERT_GT (start, 0.0);
    m.setSize (1700, 950);
    EXPECT_EQ (v.viewStart, start);
    EXPECT_EQ (v.pixelsPerSecond, pps);
    v.showAllButton.onClick();
    m.setSize (1400, 800);
    expectWhole (120, "TOUT VOIR, then a resize");

    // Another take opened in a window that is laid out, then resized.
    m.openTake (2);
    m.setSize (1800, 1000);
    expectWhole (5 * 3600, "the long take");
}

TEST (ArrangeView, RowsAndHeights)
{
    ArrangeRig rig;
    auto& v = rig.view();
    ASSERT_EQ (v.rows.size(), 4u);
    const int expectTracks[] = { 0, 1, -1, 2 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (v.rows[(size_t) i].channel, i);
        EXPECT_EQ (v.rows[(size_t) i].takeTrack, expectTracks[i]);
    }
    // A take track recorded beyond the tour's count still shows.
    rig.m.openTakeRecord()->tracks.push_back ({ 7, "Perc", "Audio/Prise 1/08 Perc.wav" });
    v.refresh();
    ASSERT_EQ (v.rows.size(), 5u);
    EXPECT_EQ (v.rows[4].channel, 7);
    EXPECT_EQ (v.rows[4].takeTrack, 3);

    const double lane = v.laneArea.getHeight();
    for (int n : { 2, 4, 30, 128 })
    {
        rig.m.tour->trackCount = n;
        v.fitHeights = true;
        v.refresh();
        const double rows = (double) v.rows.size();
        EXPECT_DOUBLE_EQ (v.trackHeight, juce::jlimit (42.0, 64.0, lane / rows)) << n;
        EXPECT_GE (v.scrollY, 0);
        EXPECT_LE (v.scrollY, std::max (0.0, rows * v.trackHeight - lane)) << n;
        EXPECT_DOUBLE_EQ (v.vBar.getMaximumRangeLimit(), std::max (rows * v.trackHeight, lane));
    }
    for (int i = 0; i < 12; ++i)
        v.heightUp.onClick();
    EXPECT_EQ (v.trackHeight, 160);
    EXPECT_FALSE (v.fitHeights);
    for (int i = 0; i < 12; ++i)
        v.heightDown.onClick();
    EXPECT_EQ (v.trackHeight, 42);
}

struct LaneCase
{
    int take;
    double start, pps; // pps 0: showAll
    double height, scroll;
    bool light;
    int mutedChannel;
};

TEST (ArrangeView, LaneImageMatchesAModelOfThePeakLookUp)
{
    ArrangeRig rig;
    rig.m.setSize (1600, 600); // rows taller than the lanes, so they scroll
    auto& v = rig.view();
    const LaneCase cases[] = {
        { 1, 20.3, 100, 64, 0, false, -1 },      // below one column per pixel: blended neighbours
        { 1, 3.01, 10, 100, 37.3, false, 1 },    // level 0, scrolled, a muted lane
        { 1, 0, 0, 42, 0, true, -1 },            // the whole take: lanes end where the data does
        { 2, 1234.5, 0.5, 80, 120, false, -1 },  // level 1
        { 2, 0, 0, 55, 0, true, 3 },             // most zoomed out, level 2
    };
    for (const auto& c : cases)
    {
        Palette::applyTheme (c.light);
        if (rig.m.takeId != c.take)
            rig.m.openTake (c.take);
        v.fitHeights = false;
        v.trackHeight = c.height;
        v.scrollY = c.scroll;
        v.applyRowHeight();
        if (c.pps == 0)
            v.showAll();
        else
            v.setView (c.start, c.pps);
        for (int ch = 0; ch < 4; ++ch)
            rig.engine().mute[ch] = ch == c.mutedChannel;
        paintOf (v);
        ASSERT_FALSE (v.imageDirty);

        std::vector<bool> muted;
        for (const auto& row : v.rows)
            muted.push_back (row.channel == c.mutedChannel);
        const auto model = modelLaneImage (v, storeCount (rig.m), muted);
        juce::Point<int> at;
        EXPECT_EQ (differences (v.laneImage, model, {}, &at), 0)
            << "take " << c.take << " pps " << v.pixelsPerSecond << " first at " << at.x << "," << at.y;
    }
    for (int ch = 0; ch < 4; ++ch)
        rig.engine().mute[ch] = false;
    Palette::applyTheme (false);
}

TEST (ArrangeView, PaintPlacesPlayheadMarkersTitlesAndWaves)
{
    ArrangeRig rig;
    auto& v = rig.view();
    ASSERT_TRUE (rig.m.playerLoaded());
    v.fitHeights = false;
    v.trackHeight = 80;
    v.scrollY = 0;
    v.setView (50, 20);
    rig.m.seek (52 * 8000);
    ASSERT_EQ (rig.m.currentPosition(), 52 * 8000);
    const auto image = paintOf (v);
    const int lx = v.laneArea.getX(), ly = v.laneArea.getY(), top = v.rulerArea.getY();

    // Playhead at 52 s: a 2-pixel line from one pixel left of its x, in the lanes and the ruler.
    const int px = lx + 40;
    for (int y : { ly + 3, ly + 200, top + 60 })
    {
        EXPECT_EQ (image.getPixelAt (px - 1, y), Palette::ink) << y;
        EXPECT_EQ (image.getPixelAt (px, y), Palette::ink) << y;
        EXPECT_NE (image.getPixelAt (px + 1, y), Palette::ink) << y;
    }

    // Marker "Fin" at 55 s: its tag in the markers row and its stem down to the ruler's bottom.
    const int mx = lx + 100;
    EXPECT_EQ (image.getPixelAt (mx + 2, top + 21 + 4), Palette::amber);
    EXPECT_EQ (image.getPixelAt (mx, top + 60), Palette::amber);
    EXPECT_EQ (image.getPixelAt (mx - 3, top + 60).getARGB(), image.getPixelAt (mx - 40, top + 60).getARGB());

    // The title running at 50..90 s (Balade, second in order) is a bar at alpha 0x73.
    const auto bar = Palette::metalDark.overlaidWith (Palette::blue.withAlpha ((juce::uint8) 0x73));
    const auto seen = image.getPixelAt (lx + 500, top + 15);
    EXPECT_NEAR (seen.getRed(), bar.getRed(), 2);
    EXPECT_NEAR (seen.getGreen(), bar.getGreen(), 2);
    EXPECT_NEAR (seen.getBlue(), bar.getBlue(), 2);

    // Rows: row 1 ends with a separator; row 2 (no take track) is plain lane colour.
    EXPECT_EQ (image.getPixelAt (lx + 300, ly + 159), Palette::lcd);
    EXPECT_EQ (image.getPixelAt (lx + 300, ly + 170), Palette::lane);

    // Snare holds 200 from 60 to 70 s: at 65 s its wave is as high as the formula says.
    const double half = 200 * 80 * 0.47 / 255, mid = 80 + 40;
    const int expected = roundNearest (mid + half) - roundNearest (mid - half);
    const auto snare = juce::Colour (0xff3366cc);
    auto lighter = [] (juce::uint8 c) { return (juce::uint8) (255 - (255 - c) * 0.9090909); }; // dark theme
    const auto wave = juce::Colour (lighter (snare.getRed()), lighter (snare.getGreen()), lighter (snare.getBlue()));
    int waveLines = 0;
    for (int y = ly + 80; y < ly + 159; ++y)
        waveLines += image.getPixelAt (lx + 300, y) == wave ? 1 : 0;
    EXPECT_EQ (waveLines, expected);
    EXPECT_EQ (image.getPixelAt (lx + 300, ly + roundNearest (mid - half)), wave);
    EXPECT_NE (image.getPixelAt (lx + 300, ly + roundNearest (mid - half) - 1), wave);

    // Flags: x from the marker's time; a flag's right stops 2 pixels before the next one.
    v.setView (29, 20);
    const auto f = v.flags();
    ASSERT_EQ (f.size(), 3u);
    EXPECT_EQ (f[0].name, "Larsen");
    EXPECT_FLOAT_EQ (f[0].x, (float) lx + 20);
    EXPECT_FLOAT_EQ (f[0].right, f[1].x - 2);
    EXPECT_GT (f[2].right, f[2].x + 12);
}

// A crash cuts the take where its files end; a marker and a title set after that are kept, and
// shown like the others: in view at TOUT VOIR, drawn with their names, listed in the side panel.
TEST (ArrangeView, MarksPastTheEndOfARepairedTakeAreDrawnAndListed)
{
    ArrangeRig rig;
    auto& v = rig.view();
    rig.m.show->markers.push_back (ArrangeRig::marker ("m4", "Tard", 122));
    rig.m.show->songs.push_back ({ "Rappel", 1, 121 * 8000 });
    rig.m.refreshAll();
    v.showAll();

    const int lx = v.laneArea.getX(), top = v.rulerArea.getY();
    const auto f = v.flags();
    ASSERT_EQ (f.size(), 4u);
    EXPECT_EQ (f[3].name, "Tard");
    EXPECT_LT (f[3].x, (float) v.laneArea.getRight() - 30) << "in view, with room for its flag";
    const auto image = paintOf (v);
    const int mx = (int) std::ceil (f[3].x);
    EXPECT_EQ (image.getPixelAt (mx + 1, top + 21 + 4), Palette::amber);
    EXPECT_EQ (image.getPixelAt (mx, top + 60), Palette::amber);

    // "Rappel" at 121 s: a bar wide enough for its name, in the title row.
    const int sx = (int) std::ceil (v.xOf (121.0));
    EXPECT_GT (sx, lx);
    const auto bar = Palette::metalDark.overlaidWith (Palette::blue.withAlpha ((juce::uint8) 0x73)); // fourth title
    int barPixels = 0;
    for (int x = sx + 1; x < v.laneArea.getRight(); ++x)
    {
        const auto seen = image.getPixelAt (x, top + 3);
        barPixels += std::abs (seen.getRed() - bar.getRed()) <= 2 && std::abs (seen.getBlue() - bar.getBlue()) <= 2 ? 1 : 0;
    }
    EXPECT_GT (barPixels, 30);

    EXPECT_EQ (rig.m.sidePanel.markerList.getNumRows(), 4);
}

// A crash leaves the waveform cache a moment behind the repaired files: opening the take
// completes it from them, so the waveform reaches the take's end.
TEST (ArrangeView, ARepairedTakesWaveformReachesItsEnd)
{
    ArrangeRig rig;
    Take* take = rig.m.openTakeRecord();
    ASSERT_NE (take, nullptr);
    take->recovered = true;
    const auto cache = peaksFile (rig.m.show->dir, *take);
    const auto whole = ArrangeRig::shortLength / samplesPerPeak (ArrangeRig::rate);
    ASSERT_EQ (cache.getSize(), 8 + 3 * whole);
    {
        juce::FileOutputStream out (cache);
        ASSERT_TRUE (out.setPosition (8 + 3 * (whole - 40) + 2)); // 0.8 s and part of a column short
        ASSERT_TRUE (out.truncate().wasOk());
    }
    rig.m.openTake (2);
    rig.m.openTake (1);
    EXPECT_EQ (cache.getSize(), 8 + 3 * whole);
    const juce::ScopedLock held (rig.m.peaks->lock);
    EXPECT_EQ (rig.m.peaks->count, whole);
    // Kick's file holds silence where the cache held peakOf's columns
    EXPECT_EQ (rig.m.peaks->maxIn (0, whole - 30, whole), 0);
    EXPECT_EQ (rig.m.peaks->maxIn (0, whole - 50, whole - 40), modelMaxIn (0, whole - 50, whole - 40, whole));
}

TEST (ArrangeView, StatusTexts)
{
    ArrangeRig rig;
    auto& v = rig.view();
    EXPECT_EQ (v.statusText(), "");
    rig.m.buildProgress = 0.424f;
    EXPECT_EQ (v.statusText(), "Calcul des ondes... 42 %");
    rig.m.buildProgress = -1.0f;
    rig.m.takeId = 0; // no take open
    EXPECT_EQ (v.statusText(), juce::String::fromUTF8 ("Prêt à enregistrer"));
    rig.engine().audioDeviceStopped();
    for (auto& active : rig.engine().inputActive)
        active = false;
    EXPECT_EQ (v.statusText(), juce::String::fromUTF8 ("Aucune entrée active. Choisissez votre interface dans OPTIONS > Interface audio."));
    rig.m.tour->trackCount = 0;
    EXPECT_TRUE (v.statusText().startsWith ("Projet vide. "));
    v.refresh();
    EXPECT_FALSE (v.markerButton.isEnabled());
    EXPECT_TRUE (v.flags().empty());
}

TEST (ArrangeView, ListeningChoiceAndLevelDriveTheEngine)
{
    ArrangeRig rig;
    auto& v = rig.view();
    auto& e = rig.engine();
    EXPECT_EQ (e.monitorMode.load(), 0);
    EXPECT_NEAR (e.listenGain.load(), std::pow (10.0, -12.0 / 20.0), 1e-6);
    struct Case { double dB; float gain; };
    for (const auto& c : { Case { -60, 0.0f }, Case { -6, 0.5011872f }, Case { 0, 1.0f }, Case { -80, 0.0f } })
    {
        v.listenLevel.setValue (c.dB, juce::sendNotificationSync);
        EXPECT_NEAR (e.listenGain.load(), c.gain, 1e-6) << c.dB;
    }
    v.listenChoice.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (e.monitorMode.load(), 1);
    EXPECT_FALSE (v.listenLevel.isEnabled());
    v.listenChoice.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (e.monitorMode.load(), 0);
    EXPECT_TRUE (v.listenLevel.isEnabled());
}

TEST (ArrangeView, TopRowButtons)
{
    ArrangeRig rig;
    auto& v = rig.view();
    v.armNoneButton.onClick();
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_FALSE (rig.savedArmed (ch));
    v.armAllButton.onClick();
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_TRUE (rig.savedArmed (ch));

    const bool panel = rig.m.setlistPanel;
    v.setlistToggle.onClick();
    EXPECT_NE (rig.m.setlistPanel, panel);
    EXPECT_EQ (v.setlistToggle.getToggleState(), rig.m.setlistPanel);

    // Zoom keeps the time under the playhead at the same pixel.
    rig.m.seek (60 * 8000);
    v.setView (50, 10);
    const float before = v.xOf (60);
    v.zoomIn.onClick();
    EXPECT_DOUBLE_EQ (v.pixelsPerSecond, 16);
    EXPECT_NEAR (v.xOf (60), before, 1e-3);
    v.zoomOut.onClick();
    EXPECT_NEAR (v.pixelsPerSecond, 10, 1e-9);
    EXPECT_NEAR (v.xOf (60), before, 1e-3);

    // + MARQUEUR: a marker at the current position, its name open for typing.
    v.markerButton.onClick();
    ASSERT_EQ (rig.m.show->markers.size(), 4u);
    const auto& added = rig.m.show->markers.back();
    EXPECT_EQ (added.position, 60 * 8000);
    EXPECT_EQ (v.editingMarker, added.id);
    EXPECT_TRUE (v.nameEditor().isVisible());
    EXPECT_EQ (v.nameEditor().getText(), added.name);
}

TEST (ArrangeView, RecordingGrowsOnlyTheNewStrip)
{
    ArrangeRig rig;
    auto& v = rig.view();
    rig.startRecording (400); // about 2 s at 48000
    ASSERT_EQ (rig.m.peaks, rig.engine().recorder.peaks);
    // Only the recorded track shows, and nothing in the view may touch the take.
    ASSERT_EQ (v.rows.size(), 1u);
    EXPECT_FALSE (v.armAllButton.isEnabled());
    EXPECT_FALSE (v.tracksButton.isEnabled());
    EXPECT_FALSE (v.addTrackButton.isEnabled());
    EXPECT_TRUE (v.markerButton.isEnabled());

    v.setView (0, 100);
    paintOf (v);
    const auto rendered = v.renderedColumns;
    ASSERT_GT (rendered, 0);
    // Mark the image, let the take grow, and tick: only the strip of new columns is redrawn.
    const auto sentinel = juce::Colours::magenta;
    v.laneImage.clear (v.laneImage.getBounds(), sentinel);
    rig.feed (400);
    // the columns of what the files hold, which the samples the writers still hold may trail
    const auto count = rig.m.recordedColumns();
    ASSERT_GT (count, rendered);
    EXPECT_LE (count, storeCount (rig.m));
    v.tick();
    EXPECT_EQ (v.renderedColumns, count);
    const double cpp = 50.0 / v.pixelsPerSecond;
    const int from = (int) std::floor ((double) rendered / cpp) - 2, to = (int) std::ceil ((double) count / cpp) + 2;
    const int y = roundNearest (v.trackHeight / 2);
    for (int x = 0; x < v.laneImage.getWidth(); ++x)
    {
        const bool inStrip = x >= from && x < to;
        EXPECT_EQ (v.laneImage.getPixelAt (x, y) != sentinel, inStrip) << x;
    }
    // The square wave at 0.5 shows as a wave in the strip.
    const auto mid = v.laneImage.getPixelAt ((int) ((rendered + 5) / cpp), y);
    EXPECT_NE (mid, Palette::lane);

    // The view follows the growing take once it passes 97 % of the width.
    v.setView (0, 100);
    v.followPlayhead = true;
    const double visible = v.visibleSeconds();
    rig.feed ((int) (visible * 48000 / 256) + 10);
    v.tick();
    const double position = (double) rig.m.currentPosition() / 48000;
    EXPECT_NEAR (v.viewStart, position - visible * 0.05, 1e-6);
    // While recording the start is free up to the right edge.
    v.setView (position + 5, 100);
    EXPECT_NEAR (v.viewStart, position + 5, 1e-9);
}

// N during a take: the running title's bar grows with the take, and what the window shows of the
// ruler after the heartbeat's partial repaints is the ruler painted whole, the title's text too.
TEST (ArrangeView, RunningTitleReadsRightWhileItsBarGrows)
{
    ArrangeRig rig;
    auto& v = rig.view();
    auto& m = rig.m;
    m.show->setlist = { "Final" };
    m.show->songs.clear();
    rig.startRecording (40);
    v.setView (0, 100);
    ASSERT_TRUE (m.keyPressed (juce::KeyPress ('n')));
    ASSERT_EQ (m.show->songs.size(), 1u);
    ASSERT_EQ (m.show->songs.back().title, "Final");
    ScreenModel screen (m);
    const auto ruler = m.getLocalArea (&v, v.rulerArea);
    for (int i = 0; i < 60; ++i)
    {
        rig.feed (2);
        v.tick();
        screen.update();
    }
    const auto song = m.show->songs.back();
    EXPECT_GT (v.xOf (v.takeSeconds()) - v.xOf ((double) song.position / 48000), 50.0f) << "the bar outgrew its text";
    juce::Point<int> at;
    EXPECT_EQ (differences (screen.shown(), screen.fresh(), ruler, &at), 0) << "first stale pixel at " << at.x << "," << at.y;
}

// A recording's heartbeat repaints what moved: a meter whose level changed, not the steady ones,
// and the clock only when its text or its dot changes; what the window shows after those partial
// repaints is the window painted whole.
TEST (ArrangeView, RecordingTicksRepaintOnlyWhatMovedAndLeaveNothingStale)
{
    ArrangeRig rig;
    auto& v = rig.view();
    auto& m = rig.m;
    rig.startRecording (40);
    v.setView (0, 100);
    ScreenModel screen (m);
    ASSERT_FALSE (v.rows.empty());
    const auto column = m.getLocalArea (&v, v.meterColumn());
    const int y = (int) std::floor (-v.scrollY) + column.getY();
    const auto meter = juce::Rectangle<int> (column.getX(), y, column.getWidth(), (int) v.trackHeight - 2).getIntersection (column);
    const auto ch = (size_t) v.rows[0].channel;
    m.hold[ch] = -10.0f;
    for (int i = 0; i < 40; ++i)
    {
        const bool moving = i < 20; // then steady
        m.level[ch] = moving ? -40.0f + (float) (i % 7) * 5.0f : -12.0f;
        v.tick();
        m.repaintClockIfChanged();
        if (i > 0 && i != 20)
        {
            EXPECT_EQ (screen.dirty.intersects (meter), moving) << "tick " << i << (moving ? ": a moving meter not repainted" : ": a steady meter repainted");
            EXPECT_FALSE (screen.dirty.intersects (m.clockArea)) << "clock repainted with the same text at tick " << i;
        }
        screen.update();
    }
    rig.feed (200); // past a second at the take's rate: the clock's text changes
    m.repaintClockIfChanged();
    EXPECT_TRUE (screen.dirty.intersects (m.clockArea));
    v.tick();
    screen.update();
    juce::Point<int> at;
    EXPECT_EQ (differences (screen.shown(), screen.fresh(), v.getBounds(), &at), 0) << "first stale pixel at " << at.x << "," << at.y;
}

// The chips and bodies of the headers come from an image redrawn only when what they show
// changes: the window painted through it is the window painted directly, after every kind of change.
TEST (ArrangeView, CachedHeadersPaintTheSamePixelsAsDirectHeaders)
{
    ArrangeRig rig;
    auto& v = rig.view();
    auto& m = rig.m;
    v.fitHeights = false;
    v.trackHeight = 47.3; // rows and meters on fractional pixels
    v.scrollY = 5.6;
    v.applyRowHeight();
    for (int ch = 0; ch < 4; ++ch)
    {
        m.level[(size_t) ch] = -50.0f + 15.0f * (float) ch;
        m.hold[(size_t) ch] = -20.0f + 5.0f * (float) ch;
    }
    m.clip[3] = true;
    v.selection = { 1 };

    auto compare = [&] (const char* step) {
        v.cacheHeaders = true;
        const auto cached = paintOf (m);
        v.cacheHeaders = false;
        const auto direct = paintOf (m);
        v.cacheHeaders = true;
        juce::Point<int> at;
        EXPECT_EQ (differences (cached, direct, {}, &at), 0) << step << ", first at " << at.x << "," << at.y;
    };
    compare ("first paint");

    struct Change
    {
        const char* step;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "muted", [&] { rig.engine().mute[0] = true; } },
        { "soloed", [&] { rig.engine().solo[3] = true; } },
        { "selection", [&] { v.selection = { 0, 2, 3 }; } },
        { "colour drag", [&] { v.colourDragFrom = 0; v.colourDragTo = 2; } },
        { "renamed", [&] { m.tour->channels[2].name = "Basse"; } },
        { "recoloured", [&] { m.tour->channels[0].colour = 0xff20c060; } },
        { "input patched", [&] { rig.engine().patchIn[2] = rig.engine().patchIn[2].load() == 0 ? 1 : 0; } },
        { "disarmed", [&] { m.tour->channels[1].armed = ! m.tour->channels[1].armed; } },
        { "scrolled", [&] { v.scrollY = 0; v.applyRowHeight(); } },
        { "taller", [&] { v.trackHeight = 63.7; v.applyRowHeight(); } },
        { "light theme", [&] { Palette::applyTheme (true); } },
    };
    for (const auto& c : changes)
    {
        c.apply();
        compare (c.step);
    }

    // A meter tick repaints the meter column alone, over the last whole paint.
    const auto column = v.meterColumn() + v.getPosition();
    auto tick = [&] (bool cached, juce::Image& before) {
        v.cacheHeaders = cached;
        for (int ch = 0; ch < 4; ++ch)
            m.level[(size_t) ch] = -50.0f - 3.0f * (float) ch;
        auto window = paintOf (m);
        before = window.createCopy();
        for (int ch = 0; ch < 4; ++ch)
            m.level[(size_t) ch] = -5.0f - 10.0f * (float) ch;
        juce::Graphics g (window);
        g.reduceClipRegion (column);
        m.paintEntireComponent (g, true);
        return window;
    };
    juce::Image before, unused;
    const auto ticked = tick (true, before), reference = tick (false, unused);
    juce::Point<int> at;
    EXPECT_EQ (differences (ticked, reference, {}, &at), 0) << "meter tick, first at " << at.x << "," << at.y;
    EXPECT_GT (differences (ticked, before, column), 0); // the meters did move
    v.cacheHeaders = true;
    Palette::applyTheme (false);
}

// The lane image is opaque RGB; where a platform keeps such images as ARGB the same rows are
// written, and the window copies either to the same pixels as the blended ARGB image did.
TEST (ArrangeView, LaneImageIsTheSameInEitherPixelLayout)
{
    ArrangeRig rig;
    auto& v = rig.view();
    auto& m = rig.m;
    v.fitHeights = false;
    v.trackHeight = 51.5;
    v.scrollY = 12.25;
    v.setView (20.3, 37);
    const auto window = paintOf (m);
    ASSERT_FALSE (v.imageDirty);
    const auto rgb = v.laneImage;
    ASSERT_EQ (rgb.getFormat(), juce::Image::RGB);

    v.laneImage = juce::Image (juce::Image::ARGB, rgb.getWidth(), rgb.getHeight(), true);
    v.render (0, rgb.getWidth());
    juce::Point<int> at;
    EXPECT_EQ (differences (v.laneImage, rgb, {}, &at), 0) << "first at " << at.x << "," << at.y;
    EXPECT_EQ (differences (paintOf (m), window, {}, &at), 0) << "window, first at " << at.x << "," << at.y;

    // A strip, as a recording tick draws it, changes that strip alone in both layouts.
    const auto argb = v.laneImage;
    const auto strip = rgb.createCopy();
    for (auto image : { strip, argb })
    {
        image.clear (image.getBounds(), juce::Colours::magenta);
        v.laneImage = image; // shares the pixels
        v.render (101, 333);
    }
    const juce::Rectangle<int> inside (101, 0, 232, rgb.getHeight());
    EXPECT_EQ (differences (strip, rgb, inside), 0);
    EXPECT_EQ (differences (argb, rgb, inside), 0);
    EXPECT_EQ (differences (strip, argb), 0);
    EXPECT_EQ (strip.getPixelAt (100, 5), juce::Colours::magenta);
    EXPECT_EQ (strip.getPixelAt (333, 5), juce::Colours::magenta);
}
} // namespace
} // namespace orv::test
