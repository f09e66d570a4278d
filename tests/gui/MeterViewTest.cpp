/*
 * Checks the meter page through its geometry, its painted pixels and synthetic mouse events. A
 * test builds a page over a temporary tour, writes levels, holds, clips or the reference straight
 * into the main component, and then paints the view into an image or calls its handlers. The
 * geometry supplies the points to sample or click, so layout and painting are tested against each
 * other. Changes to the size, the open take or the reference are followed by a refresh, while
 * levels, clips, solo and colours are picked up by the next paint.
 */
#include "tests/gui/MeterPatchFixture.h"

#include "model/AutoColour.h"

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::Palette;

// The meter page of a main component, at a known size.
struct MeterPage
{
    MeterPage (int tracks, int width, int height, bool light = false)
        : root (rootWithTour (temp, tracks, 2)), harness (root)
    {
        // The theme is global state, so every page sets it; a dark page built after a light one
        // would otherwise inherit the wrong colours.
        Palette::applyTheme (light);
        m().setMeterMode (true);
        // The size comes before the refresh, so that the view lays out its channels for these
        // bounds.
        view().setBounds (0, 0, width, height);
        view().refresh();
    }

    MainComponent& m() { return *harness.main; }
    MeterView& view() { return harness.main->meters; }

    // The order of these members matters. The root is created inside `temp` and the harness opens
    // it, so they must be built in this order; on destruction the main component goes before its
    // folder is removed.
    TempDir temp;
    juce::File root;
    MainHarness harness;
};

TEST (MeterViewLayout, LinesColumnsAndMeterParts)
{
    struct Case
    {
        int tracks, width, lines, perLine;
        float column;
    };
    // The column is (width - 20 - 64) / tracks, and below 14 the tracks are split over two lines.
    // For 128 tracks at 1500: 1416 / 128 = 11.1, so 64 a line at 22.1 each. For 4 tracks at 620,
    // 536 / 4 = 134 is cut to 64.
    const Case cases[] = {
        { 40, 620, 2, 20, 26.8f },  // (600 - 64) / 40 = 13.4 < 14: two lines
        { 30, 620, 1, 30, 536.0f / 30.0f },
        { 4, 620, 1, 4, 64.0f },     // columns never wider than 64
        { 128, 1500, 2, 64, 1416.0f / 64.0f },
    };
    for (const auto& c : cases)
    {
        MeterPage page (c.tracks, c.width, 400);
        auto& v = page.view();
        SCOPED_TRACE (c.tracks);
        ASSERT_EQ ((int) v.channels.size(), c.tracks);
        EXPECT_EQ (v.lines, c.lines);
        EXPECT_EQ (v.perLine, c.perLine);
        // Margins of 10 at the sides, 40 at the top and 8 at the bottom: 400 - 48 = 352.
        EXPECT_EQ (v.gridArea, juce::Rectangle<int> (10, 40, c.width - 20, 352));

        const auto first = v.geometry (0), last = v.geometry (c.tracks - 1);
        EXPECT_FLOAT_EQ (first.width, c.column);
        // Centred: the same room on both sides of the meters, 32 pixels at least.
        const float leftRoom = first.column.getX() - 10.0f, rightRoom = (float) (c.width - 10) - last.column.getRight();
        // With 4 tracks the capped columns take 256 of 600 pixels, leaving 172 on either side.
        EXPECT_NEAR (leftRoom, rightRoom, 0.01f);
        EXPECT_GE (leftRoom, 32.0f - 0.01f);
        if (c.lines == 2)
        {
            EXPECT_FLOAT_EQ (last.column.getY(), 40.0f + 176.0f); // second line; 8 pixels between lines
        }
        // Two lines share 352 pixels, 176 each, and both give up 8: 168 is left. A single line
        // keeps the full height.
        EXPECT_FLOAT_EQ (first.column.getHeight(), c.lines == 2 ? 168.0f : 352.0f);
        // From the top: readout, bar, name, dot, number tag at the usable bottom.
        EXPECT_FLOAT_EQ (first.readout.getHeight(), 20.0f);
        EXPECT_FLOAT_EQ (first.bar.getY(), first.column.getY() + 20.0f);
        EXPECT_FLOAT_EQ (first.tag.getBottom(), first.column.getBottom() - 1.0f);
        EXPECT_LT (first.bar.getBottom(), first.nameCentre.y);
        EXPECT_LT (first.nameCentre.y, first.dot.getY());
        EXPECT_LT (first.dot.getBottom(), first.tag.getY());
        // Wide columns have 2.5 pixels beside the bar and narrow ones 1, so at 17.9 pixels a
        // column the bar still gets most of the width.
        EXPECT_FLOAT_EQ (first.bar.getX() - first.column.getX(), c.column > 20.0f ? 2.5f : 1.0f);
    }
}

TEST (MeterViewLayout, ChannelsCoverTheOpenTakesTracks)
{
    MeterPage page (4, 620, 400);
    Take take;
    take.id = 1;
    // Tracks 0 and 9 need 10 meters: the count follows the highest track index, not the number of
    // tracks in the take nor the tour's 4.
    take.tracks = { { 0, "Kick", "a.wav" }, { 9, "Voix", "b.wav" } };
    page.m().show->takes.push_back (take);
    page.m().takeId = 1;
    page.view().refresh();
    EXPECT_EQ ((int) page.view().channels.size(), 10);

    MeterPage none (0, 620, 400);
    EXPECT_TRUE (none.view().channels.empty());
    EXPECT_EQ (none.view().meterAt ({ 300.0f, 200.0f }), -1);
    paintOf (none.view()); // the message alone, nothing indexed
}

TEST (MeterViewScale, MarksAndReadouts)
{
    // Marks are in displayed units: the reference itself, then the multiples of 6 down to 60 below
    // it. With 20 the floor is -40, so the last mark is -36; with 15 it is -45, so the last is
    // -42.
    EXPECT_EQ (MeterView::marks (0), (std::vector<int> { 0, -6, -12, -18, -24, -30, -36, -42, -48, -54, -60 }));
    EXPECT_EQ (MeterView::marks (24), (std::vector<int> { 24, 18, 12, 6, 0, -6, -12, -18, -24, -30, -36 }));
    EXPECT_EQ (MeterView::marks (20), (std::vector<int> { 20, 18, 12, 6, 0, -6, -12, -18, -24, -30, -36 }));
    EXPECT_EQ (MeterView::marks (15), (std::vector<int> { 15, 12, 6, 0, -6, -12, -18, -24, -30, -36, -42 }));

    struct Case
    {
        float highest;
        int reference;
        const char* text;
    };
    // The text is highest + reference, rounded: -10 + 24 gives "+14". The plus sign appears only
    // with a reference, and -0.4 must not become "-0". The dash is chosen from the unrounded dBFS
    // value, at -60 or below, so -59.6 still reads "-60".
    const Case cases[] = {
        { -30.0f, 24, "-6" },  { -10.0f, 24, "+14" }, { -10.0f, 0, "-10" }, { 1.4f, 0, "1" },
        { -0.4f, 0, "0" },     { -24.0f, 24, "0" },   { -60.0f, 24, "–" },  { -100.0f, 0, "–" },
        { -59.6f, 0, "-60" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MeterView::readoutText (c.highest, c.reference), juce::String::fromUTF8 (c.text))
            << c.highest << " " << c.reference;
}

// Levels, holds, clips and solo, read back from the painted pixels.
TEST (MeterViewPaint, BarsHoldsClipAndSolo)
{
    for (bool light : { false, true })
    {
        SCOPED_TRACE (light ? "light" : "dark");
        MeterPage page (30, 620, 400, light);
        auto& m = page.m();
        auto& v = page.view();
        // Set directly, with no timer tick in between, so nothing decays or overwrites the values
        // before the paint.
        m.level[0] = -10.0f;
        m.level[1] = -3.0f;
        m.hold[2] = -20.0f;
        m.hold[3] = -0.2f;
        m.clip[4] = true;
        m.highest[4] = 0.5f;

        // Samples the middle of a meter's bar at the height of a given level.
        auto at = [&] (const juce::Image& image, int meter, float dBFS) {
            const auto g = v.geometry (meter);
            return image.getPixelAt ((int) g.bar.getCentreX(), (int) MeterView::yOf (dBFS, g.bar));
        };
        auto image = paintOf (v);
        // Meter 5 has no level and no hold; its pixel is the background that the other samples are
        // compared with.
        const auto empty = at (image, 5, -27.0f); // between two scale marks
        // Bars change colour with height: plain green at -30, 65 % of the way to yellow at -12,
        // amber at -4.
        const auto yellow = Palette::green.interpolatedWith (juce::Colour (0xFFD8E04A), 0.65f);
        EXPECT_TRUE (near (at (image, 0, -30.0f), Palette::green, 1)) << hex (at (image, 0, -30.0f));
        EXPECT_TRUE (near (at (image, 0, -12.0f), yellow, 1)) << hex (at (image, 0, -12.0f));
        EXPECT_TRUE (near (at (image, 0, -8.0f), empty, 1)); // above the level
        EXPECT_TRUE (near (at (image, 1, -4.0f), Palette::amber, 1));
        EXPECT_TRUE (near (at (image, 1, -1.0f), empty, 1));
        EXPECT_TRUE (near (at (image, 2, -20.0f), Palette::ink, 1)) << hex (at (image, 2, -20.0f));
        // A hold this close to full scale is drawn in red instead of the ink used at -20.
        EXPECT_TRUE (near (at (image, 3, -0.2f), Palette::red, 1));
        EXPECT_TRUE (near (at (image, 2, -25.0f), empty, 1)); // a hold is a line, not a bar

        // Sampled 3 pixels below the top edge of the readout, where the red of a clip shows.
        auto readoutTop = [&] (const juce::Image& img, int meter) {
            const auto g = v.geometry (meter);
            return img.getPixelAt ((int) g.readout.getCentreX(), (int) g.readout.getY() + 3);
        };
        EXPECT_TRUE (near (readoutTop (image, 4), Palette::red, 1));
        EXPECT_FALSE (near (readoutTop (image, 5), Palette::red, 40));

        // Solo on channel 1: the others fade, the soloed one keeps its colours and gets an outline.
        m.engine.solo[1] = true;
        image = paintOf (v);
        EXPECT_TRUE (near (at (image, 1, -4.0f), Palette::amber, 1));
        // Taken at -27 because `empty` was sampled at that height too. The bar reaches -10, so
        // this is a faded green: 0x4C / 255, about 30 %, over the background.
        const auto faded = at (image, 0, -27.0f);
        EXPECT_FALSE (near (faded, Palette::green, 10)) << hex (faded);
        EXPECT_TRUE (near (faded, empty.interpolatedWith (Palette::green, 0x4C / 255.0f), 3)) << hex (faded);
        // The outline is looked for on the left edge of the tag, at mid height.
        const auto tag1 = v.geometry (1).tag;
        EXPECT_TRUE (near (image.getPixelAt ((int) tag1.getX(), (int) tag1.getCentreY()), Palette::ink, 30));
        m.engine.solo[1] = false;
    }
}

TEST (MeterViewPaint, ScaleFollowsTheReference)
{
    MeterPage page (30, 620, 400);
    auto& m = page.m();
    auto& v = page.view();
    const auto bar = v.geometry (0).bar;
    // A mark shows as a pixel that differs from the one 5 pixels below it. This needs an empty
    // bar, as a level would cover both points.
    auto markShown = [&] (float dBFS) {
        const auto image = paintOf (v);
        const int y = (int) std::floor (MeterView::yOf (dBFS, bar));
        const int x = (int) bar.getCentreX();
        return ! near (image.getPixelAt (x, y), image.getPixelAt (x, y + 5), 1);
    };
    m.dbu = 0;
    v.refresh();
    EXPECT_TRUE (markShown (-6.0f));
    EXPECT_FALSE (markShown (-3.0f));
    m.dbu = 15; // +12 dBu sits at -3 dBFS
    v.refresh();
    EXPECT_TRUE (markShown (-3.0f));
    // -6 dBFS is now +9 dBu, which is no multiple of 6, so the mark that was there must be gone.
    EXPECT_FALSE (markShown (-6.0f));
}

TEST (MeterViewPaint, TagsOnBothLines)
{
    MeterPage page (40, 620, 400);
    auto& m = page.m();
    m.tour->channels[20].colour = 0xFF2FB6E8;
    m.tour->channels[3].colour = 0xFFF0474C;
    const auto image = paintOf (page.view());
    for (int meter : { 3, 20 })
    {
        const auto tag = page.view().geometry (meter).tag;
        // One pixel below the top edge, to hit the tag's fill and not its number.
        const auto pixel = image.getPixelAt ((int) tag.getCentreX(), (int) tag.getY() + 1);
        EXPECT_TRUE (near (pixel, juce::Colour (m.tour->channels[(size_t) meter].colour), 2)) << meter << " " << hex (pixel);
    }
    EXPECT_GT (page.view().geometry (20).tag.getY(), 216.0f); // meter 21 heads the second line

    // What the page keeps from one paint to the next follows the changes.
    m.tour->channels[3].colour = 0xFF22D27C;
    m.clip[20] = true;
    // No refresh was called after the changes, so the paint itself has to notice that the kept
    // parts are out of date.
    const auto again = paintOf (page.view());
    const auto tag = page.view().geometry (3).tag;
    EXPECT_TRUE (near (again.getPixelAt ((int) tag.getCentreX(), (int) tag.getY() + 1), juce::Colour (0xFF22D27C), 2));
    const auto readout = page.view().geometry (20).readout;
    EXPECT_TRUE (near (again.getPixelAt ((int) readout.getCentreX(), (int) readout.getY() + 3), Palette::red, 1));
}

// On a scaled screen the kept parts and the levels still land where the meters are.
TEST (MeterViewPaint, ScaledScreen)
{
    MeterPage page (30, 620, 400);
    auto& m = page.m();
    auto& v = page.view();
    m.tour->channels[3].colour = 0xFFF0474C;
    m.level[3] = -30.0f;
    paintOf (v); // kept at 1x first: a scaled paint must not reuse it
    juce::Image image (juce::Image::ARGB, v.getWidth() * 2, v.getHeight() * 2, true);
    {
        juce::Graphics g (image);
        // The view still paints in its own coordinates; the transform doubles them, which is why
        // the sampled points below are multiplied by 2.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        v.paintEntireComponent (g, true);
    }
    const auto g = v.geometry (3);
    const auto tag = image.getPixelAt ((int) (g.tag.getCentreX() * 2), (int) (g.tag.getY() * 2) + 2);
    EXPECT_TRUE (near (tag, juce::Colour (0xFFF0474C), 2)) << hex (tag);
    // -40 lies below the level of -30, so the bar must cover this point.
    const auto bar = image.getPixelAt ((int) (g.bar.getCentreX() * 2), (int) (MeterView::yOf (-40.0f, g.bar) * 2));
    EXPECT_TRUE (near (bar, Palette::green, 1)) << hex (bar);
}

TEST (MeterViewMouse, ReadoutTagAndNameClicks)
{
    MeterPage page (30, 620, 400);
    auto& m = page.m();
    auto& v = page.view();
    for (int ch : { 3, 4 })
    {
        m.highest[(size_t) ch] = -2.0f;
        m.clip[(size_t) ch] = true;
    }
    // Clicks the middle of a column, at a distance from its top. A double click goes straight to
    // its own handler, without the press that would precede it in real use.
    auto click = [&] (int meter, float yFromTop, int clicks = 1) {
        const auto g = v.geometry (meter);
        const juce::Point<float> p { g.column.getCentreX(), g.column.getY() + yFromTop };
        if (clicks == 2)
            v.mouseDoubleClick (mouseAt (v, p, {}, 2));
        else
            v.mouseDown (mouseAt (v, p, juce::ModifierKeys::leftButtonModifier));
    };
    // 10 pixels above the bottom of the column falls inside the number tag.
    auto tag = [&] (int meter) { return v.geometry (meter).column.getHeight() - 10.0f; };

    click (3, 5.0f); // the readout: this channel only
    // -100 is the value of a cleared readout, which is shown as a dash.
    EXPECT_EQ (m.highest[3], -100.0f);
    EXPECT_FALSE (m.clip[3]);
    EXPECT_EQ (m.highest[4], -2.0f);
    EXPECT_TRUE (m.clip[4]);
    // Clears every channel; 4 is the one still holding a peak and a clip here.
    v.clearButton.onClick();
    EXPECT_EQ (m.highest[4], -100.0f);
    EXPECT_FALSE (m.clip[4]);

    click (2, tag (2)); // no take open: no solo
    EXPECT_FALSE (m.engine.solo[2].load());
    openTakeOf (m, 30);
    click (2, tag (2));
    EXPECT_TRUE (m.engine.solo[2].load());
    // A second click on the same tag takes the solo off again.
    click (2, tag (2));
    EXPECT_FALSE (m.engine.solo[2].load());
    // The flag is set by hand, without a real recording, and lowered before the check so that it
    // can't affect what follows.
    m.engine.recorder.recording = true; // solo is a playback matter
    click (2, tag (2));
    m.engine.recorder.recording = false;
    EXPECT_FALSE (m.engine.solo[2].load());

    std::vector<juce::String> titles;
    std::vector<std::unique_ptr<juce::Component>> dialogs;
    // The callback receives a raw pointer and must own it. The dialogs are declared after the
    // page, so they are destroyed before the component that opened them.
    m.presentDialog = [&] (const juce::String& title, juce::Component* dialog) {
        titles.push_back (title);
        dialogs.emplace_back (dialog);
    };
    click (6, 8.0f, 2);      // on the readout: no rename
    click (6, tag (6), 2);   // on the tag: no rename
    click (6, 100.0f, 2);    // on the bar
    // Three double clicks and one dialog: the bar alone asks for a rename. The index is 6 and the
    // title counts from 1, hence "Voie 7".
    ASSERT_EQ (titles.size(), 1u);
    EXPECT_EQ (titles[0], "Voie 7");
}

TEST (MeterViewReference, ChoiceFollowsAndStoresTheReference)
{
    MeterPage page (8, 620, 400);
    auto& m = page.m();
    auto& v = page.view();
    // An entry's id is its reference in dBu, except for dBFS: a combo box reserves id 0 for
    // "nothing selected", so 100 stands for a reference of 0.
    ASSERT_EQ (v.reference.getNumItems(), 7);
    EXPECT_EQ (v.reference.getItemText (0), "dBu   (0 dBFS = +15 dBu)");
    EXPECT_EQ (v.reference.getItemId (5), 24);
    EXPECT_EQ (v.reference.getText(), "dBu   (0 dBFS = +24 dBu)"); // the default reference
    m.dbu = 0;
    v.refresh();
    EXPECT_EQ (v.reference.getText(), "dBFS");

    // The synchronous notification runs the change handler before the call returns, so the result
    // can be checked at once.
    v.reference.setSelectedId (18, juce::sendNotificationSync);
    EXPECT_EQ (m.dbu, 18);
    EXPECT_EQ (page.harness.properties->getIntValue ("dbu"), 18);
    v.reference.setSelectedId (100, juce::sendNotificationSync);
    EXPECT_EQ (m.dbu, 0);
    // The fallback of 99 shows that the 0 was really stored.
    EXPECT_EQ (page.harness.properties->getIntValue ("dbu", 99), 0);
}

// The heartbeat feeds the page: a peak the engine measured shows as a bar after one tick.
TEST (MeterViewPaint, TimerTickBringsTheEnginesPeak)
{
    MeterPage page (8, 620, 400);
    auto& m = page.m();
    // A linear peak, where 1.0 is full scale: it must raise the clip flag as well as the bar.
    m.engine.meters[2] = 1.0f;
    m.timerCallback();
    EXPECT_TRUE (m.clip[2]);
    const auto image = paintOf (page.view());
    const auto g = page.view().geometry (2);
    // -30 is well below the peak, so this point is covered by the bar and still in its plain green
    // part.
    EXPECT_TRUE (near (image.getPixelAt ((int) g.bar.getCentreX(), (int) MeterView::yOf (-30.0f, g.bar)), Palette::green, 1));
    EXPECT_TRUE (near (image.getPixelAt ((int) g.readout.getCentreX(), (int) g.readout.getY() + 3), Palette::red, 1));
}
} // namespace
