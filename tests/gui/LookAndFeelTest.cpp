/*
 * Draws through OrvoLookAndFeel into small off-screen images and compares pixels, colours, fonts
 * and bounds with Palette, mostly in both the dark and the light theme. Palette is static state
 * shared by the whole process, so the fixture puts it back to dark around each test, and theme()
 * changes it before the look-and-feel takes the new colours over. The metal surface is checked
 * first for its properties (period, streaks, anchoring), then against a Python model and the
 * framework's own fills. Tests that attach the look-and-feel to a component, or install it as the
 * default, undo that before they end.
 */
#include "ui/OrvoLookAndFeel.h"
#include "tests/support/TestSupport.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// The last argument clears the image, so an untouched pixel has alpha 0. Several tests rely on
// this to show that nothing was painted at a spot.
juce::Image blank (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

// Channel-wise closeness; premultiplied storage rounds translucent colours by a level or two.
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // The limit holds for each channel alone and is inclusive: with a tolerance of 2, 217 against
    // 219 passes and 217 against 220 fails, whatever the other channels do.
    const auto diff = [] (int a, int b) { return std::abs (a - b); };
    if (diff (actual.getAlpha(), expected.getAlpha()) <= tolerance && diff (actual.getRed(), expected.getRed()) <= tolerance
        && diff (actual.getGreen(), expected.getGreen()) <= tolerance
        && diff (actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " != " << expected.toDisplayString (true);
}

class LookAndFeel : public ::testing::Test
{
protected:
    void SetUp() override { Palette::applyTheme (false); }
    // A test may end in the light theme, as the first one does, and Palette outlives the fixture.
    void TearDown() override { Palette::applyTheme (false); }

    void theme (bool light)
    {
        // The palette has to change first, since refreshColours() is the step that carries its
        // current values into the framework colours. With the two swapped, lookups would still
        // give the previous theme.
        Palette::applyTheme (light);
        laf->refreshColours();
    }

    // Member initialisers run before SetUp, so the dark theme has to be applied here as well.
    // Otherwise the object would be constructed under whatever palette an earlier test had left.
    std::unique_ptr<OrvoLookAndFeel> laf = [] {
        Palette::applyTheme (false);
        return std::make_unique<OrvoLookAndFeel>();
    }();
};
} // namespace

TEST_F (LookAndFeel, ThemeReachesTheFrameworkColourScheme)
{
    // This editor exists before any switch, while the one in the loop is created after it. Both
    // must give the new colours, so a component may not be stuck with those of its creation.
    juce::TextEditor before;
    before.setLookAndFeel (laf.get());

    // The fixture starts dark, so light, dark, light makes each pass a real change, and the last
    // one shows that a second switch to light works like the first.
    for (bool light : { true, false, true })
    {
        theme (light);
        juce::TextEditor after;
        after.setLookAndFeel (laf.get());
        for (auto* editor : { &before, &after })
        {
            EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), Palette::metalLight);
            EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), Palette::ink);
            // Selected text is the one colour here that is not tied to a single palette entry: ink
            // in the light theme, plain white in the dark one.
            EXPECT_EQ (editor->findColour (juce::TextEditor::highlightedTextColourId),
                      light ? Palette::ink : juce::Colours::white);
        }
        EXPECT_EQ (laf->findColour (juce::ResizableWindow::backgroundColourId), Palette::metal);
        EXPECT_EQ (laf->findColour (juce::PopupMenu::backgroundColourId), Palette::metalLight);
        EXPECT_EQ (laf->findColour (juce::PopupMenu::textColourId), Palette::ink);
        EXPECT_EQ (laf->findColour (juce::ListBox::backgroundColourId), Palette::metalLight);
        EXPECT_EQ (laf->findColour (juce::Label::backgroundWhenEditingColourId), Palette::metalDark);
        EXPECT_EQ (laf->findColour (juce::Label::outlineWhenEditingColourId), Palette::amber);
        EXPECT_EQ (laf->findColour (juce::TableHeaderComponent::textColourId), Palette::ink);
        EXPECT_EQ (laf->findColour (juce::TableHeaderComponent::backgroundColourId), Palette::metalLight);
        EXPECT_EQ (laf->findColour (juce::TableHeaderComponent::outlineColourId), Palette::edge);

        const auto scheme = laf->getCurrentColourScheme();
        using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
        EXPECT_EQ (scheme.getUIColour (UI::windowBackground), Palette::metal);
        EXPECT_EQ (scheme.getUIColour (UI::defaultFill), Palette::edge);
        EXPECT_EQ (scheme.getUIColour (UI::highlightedFill), Palette::edge);
        EXPECT_EQ (scheme.getUIColour (UI::outline), Palette::edge);
    }
    before.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, AsTheDefaultItColoursComponentsThatNeverChoseOne)
{
    juce::LookAndFeel::setDefaultLookAndFeel (laf.get());
    // None of these three gets a look-and-feel of its own, so their lookups fall through to the
    // default installed above. They are created once and must follow both switches.
    juce::TextEditor editor;
    juce::ListBox list;
    juce::ComboBox combo;
    for (bool light : { true, false })
    {
        theme (light);
        EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), Palette::metalLight);
        EXPECT_EQ (editor.findColour (juce::TextEditor::textColourId), Palette::ink);
        EXPECT_EQ (list.findColour (juce::ListBox::backgroundColourId), Palette::metalLight);
        EXPECT_EQ (combo.findColour (juce::ComboBox::backgroundColourId), Palette::metalLight);
        EXPECT_EQ (combo.findColour (juce::ComboBox::textColourId), Palette::ink);
    }
    // The default is shared by the process and the fixture deletes laf after this body. Passing
    // null brings the framework's own default back, so that later tests don't look up colours in a
    // deleted object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, MetalIsBrushedTiledFromTheOriginAndStableAcrossThemeSwitches)
{
    // The image is larger than the 512 x 256 texture in both directions, so the tile repeats
    // within it. 600 - 512 leaves 88 columns that can be compared with their copy one period to
    // the right.
    constexpr int w = 600, h = 300;
    auto paint = [] (juce::Rectangle<float> area) {
        auto image = blank (w, h);
        juce::Graphics g (image);
        OrvoLookAndFeel::paintMetal (g, area);
        return image;
    };
    const auto full = paint ({ 0, 0, (float) w, (float) h });

    // The gradient only varies down the image, so one texture period apart a row repeats exactly.
    long horizontal = 0, vertical = 0;
    double sum = 0;
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 512; ++x)
            ASSERT_EQ (full.getPixelAt (x, y), full.getPixelAt (x + 512, y)) << x << "," << y;
    // Both loops stop one short of the edge so that x + 1 and y + 1 stay inside the image. That
    // gives 599 * 299 pixels, the same number that divides the sum below.
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x)
        {
            const int p = full.getPixelAt (x, y).getGreen();
            sum += p;
            horizontal += std::abs (p - full.getPixelAt (x + 1, y).getGreen());
            vertical += std::abs (p - full.getPixelAt (x, y + 1).getGreen());
        }
    // Grain and gradient may move single pixels, but the average has to stay within 3 levels of
    // the palette colour.
    EXPECT_NEAR (sum / ((w - 1) * (h - 1)), Palette::metal.getGreen(), 3.0);
    EXPECT_GT (vertical, 0);
    // Steps between neighbours along a row must add up to less than half of those down a column. A
    // horizontal total of 400, for example, needs a vertical total above 800.
    EXPECT_LT (horizontal * 2, vertical) << "streaks run along the rows";

    // A part of the window shows the same metal as the whole: the texture is anchored at the origin.
    const auto part = paint ({ 100, 0, 400, (float) h });
    // The part keeps y = 0 and the full height, so its gradient is the same as that of the whole.
    // A difference could then only come from where the texture starts horizontally.
    for (int y = 0; y < h; y += 7)
    {
        EXPECT_EQ (part.getPixelAt (99, y).getAlpha(), 0) << "painted outside its area";
        for (int x = 100; x < 500; x += 13)
            ASSERT_EQ (part.getPixelAt (x, y), full.getPixelAt (x, y)) << x << "," << y;
    }

    // An area off the pixel grid takes the direct path; it must look the same as the kept surface.
    const auto offGrid = paint ({ 0, 0, (float) w, h - 0.5f });
    // The area ends at 299.5, which leaves row 299 half covered, so sampling stops well above it.
    // The gradient is also half a pixel shorter, hence the allowance of one level.
    for (int y = 0; y < h - 2; y += 5)
        for (int x = 0; x < w; x += 11)
            ASSERT_TRUE (near (offGrid.getPixelAt (x, y), full.getPixelAt (x, y), 1)) << x << "," << y;

    theme (true);
    const auto light = paint ({ 0, 0, (float) w, (float) h });
    // One pixel carries grain and gradient, so it gets a wide margin of 20, unlike the average
    // above. The strict check follows: back in the dark theme the pixels must equal the first
    // image exactly, with nothing kept from the light one.
    EXPECT_NEAR (light.getPixelAt (300, 150).getGreen(), Palette::metal.getGreen(), 20);
    theme (false);
    const auto again = paint ({ 0, 0, (float) w, (float) h });
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3)
            ASSERT_EQ (again.getPixelAt (x, y), full.getPixelAt (x, y)) << x << "," << y;
}

TEST_F (LookAndFeel, RecessShadowsItsTopEdgeOnly)
{
    auto image = blank (100, 60);
    {
        juce::Graphics g (image);
        OrvoLookAndFeel::paintRecess (g, { 10, 10, 80, 40 }, Palette::lcd, 4.0f);
    }
    // The recess covers columns 10 to 89 and rows 10 to 49. Its middle must be the plain fill, the
    // point two rows below the top edge must be opaque but darker, and x = 5 lies outside and
    // stays empty.
    EXPECT_EQ (image.getPixelAt (50, 30), Palette::lcd);
    const auto top = image.getPixelAt (50, 12);
    EXPECT_EQ (top.getAlpha(), 255);
    EXPECT_LT (top.getBrightness() + 0.001f, Palette::lcd.getBrightness() + 0.001f);
    EXPECT_EQ (image.getPixelAt (5, 30).getAlpha(), 0);
}

TEST_F (LookAndFeel, ComboBoxChevronAndTextLayout)
{
    juce::ComboBox box;
    box.setLookAndFeel (laf.get());
    box.setSize (100, 24);
    juce::Label label;
    laf->positionComboBoxText (box, label);
    // In a box of 100 x 24 the text starts at x 4 and is 80 wide, so it ends at 84 and leaves 16
    // pixels for the chevron. The chevron check below starts at the same 84.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 1, 80, 22));
    EXPECT_EQ (label.getFont().getHeight(), 12.0f);

    for (bool enabled : { true, false })
    {
        box.setEnabled (enabled);
        auto image = blank (100, 24);
        {
            juce::Graphics g (image);
            laf->drawComboBox (g, 100, 24, false, 0, 0, 100, 24, box);
        }
        EXPECT_EQ (image.getPixelAt (50, 12), Palette::metalDark);
        // Every mark of the chevron lies within its stroke around x 85.5 .. 92.5.
        int marked = 0, minX = 100, maxX = -1;
        juce::Colour strongest = Palette::metalDark;
        float strongestDistance = 0;
        // The scan leaves out a rim of 4 pixels, 3 on the right, where an outline would be counted
        // as part of the chevron.
        for (int y = 4; y < 20; ++y)
            for (int x = 4; x < 97; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p == Palette::metalDark)
                    continue;
                ++marked;
                minX = std::min (minX, x);
                maxX = std::max (maxX, x);
                // Smoothed edges blend the stroke with the background, so the pixel furthest from
                // the background in brightness stands for the ink. Even that one may be partly
                // blended, which is why the comparison below allows 40 levels.
                const auto d = std::abs (p.getBrightness() - Palette::metalDark.getBrightness());
                if (d > strongestDistance)
                    strongestDistance = d, strongest = p;
            }
        // Without this count a missing chevron would pass: minX would still be 100 and maxX -1,
        // and both limits below would hold.
        EXPECT_GT (marked, 5);
        EXPECT_GE (minX, 84);
        EXPECT_LE (maxX, 93);
        const auto ink = enabled ? Palette::inkSoft : Palette::edge;
        EXPECT_TRUE (near (strongest, ink, 40)) << (enabled ? "enabled" : "disabled");
    }
    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, NoSliderShowsAValueBox)
{
    // The slider explicitly asks for a text box on the right. The look-and-feel must override that
    // and give the whole 200 x 20 to the track.
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    slider.setLookAndFeel (laf.get());
    slider.setBounds (0, 0, 200, 20);
    const auto layout = laf->getSliderLayout (slider);
    EXPECT_TRUE (layout.textBoxBounds.isEmpty());
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 200, 20));
    // The slider may still own a child for its value, so the rule is that such a child has no size
    // or is hidden.
    for (auto* child : slider.getChildren())
        EXPECT_TRUE (child->getBounds().isEmpty() || ! child->isVisible());
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, FontsOfTheControls)
{
    juce::TextButton button ("x");
    juce::ComboBox box;
    juce::Slider slider;
    juce::Label label;
    // Differs from the control fonts below in size and style, so the last check shows that a label
    // keeps its own font.
    label.setFont (juce::Font (17.0f, juce::Font::italic));

    struct Case
    {
        juce::Font font;
        float height;
        bool bold;
    };
    // The 60 passed for the text button is its height, and the font must still be 11.5 high.
    const Case cases[] = {
        { laf->getTextButtonFont (button, 60), 11.5f, true },
        { laf->getPopupMenuFont(), 13.0f, false },
        { laf->getComboBoxFont (box), 12.0f, false },
        { laf->getSliderPopupFont (slider), 12.0f, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getHeight(), c.height);
        EXPECT_EQ (c.font.isBold(), c.bold) << c.height;
        // Only the typeface name is compared, so the size 10 used for the reference doesn't
        // matter.
        EXPECT_EQ (c.font.getTypefaceName(), OrvoLookAndFeel::sans (10, false).getTypefaceName());
    }
    EXPECT_EQ (laf->getLabelFont (label), label.getFont());
}

namespace
{
// The expected face is a function, not a colour, because the table is built once, before the theme
// changes. A stored colour would still be the dark one during the light pass.
struct ButtonCase
{
    const char* name;
    bool toggled, over, down;
    std::function<juce::Colour()> face;
};
} // namespace

TEST_F (LookAndFeel, ButtonFaceFollowsItsState)
{
    const auto on = juce::Colour (0xFF2F74E6);
    // The order of precedence shows in the flags. A toggled button uses its own on colour, at
    // alpha 217, or 178 when pressed. A pressed one that is also hovered gets plain metalLight,
    // not the brighter hover face.
    const ButtonCase cases[] = {
        { "on", true, false, false, [&] { return on.withAlpha ((juce::uint8) 0xD9); } },
        { "on down", true, false, true, [&] { return on.withAlpha ((juce::uint8) 0xB2); } },
        { "down", false, true, true, [] { return Palette::metalLight; } },
        { "over", false, true, false, [] { return Palette::metalLight.brighter (0.12f); } },
        { "normal", false, false, false, [] { return Palette::metalLight.brighter (0.04f); } },
    };
    for (bool light : { false, true })
    {
        theme (light);
        for (const auto& c : cases)
        {
            juce::TextButton button;
            button.setColour (juce::TextButton::buttonOnColourId, on);
            button.setToggleState (c.toggled, juce::dontSendNotification);
            button.setSize (80, 24);
            auto image = blank (80, 24);
            {
                juce::Graphics g (image);
                // Hot pink is the background colour handed in by the caller. None of the expected
                // faces contains it, so a face that used it would fail.
                laf->drawButtonBackground (g, button, juce::Colours::hotpink, c.over, c.down);
            }
            EXPECT_TRUE (near (image.getPixelAt (40, 12), c.face())) << c.name << (light ? " light" : " dark");
            EXPECT_EQ (image.getPixelAt (40, 0).getAlpha(), 0) << c.name << ": the body starts one pixel down";
        }
    }
}

TEST_F (LookAndFeel, ButtonTextColour)
{
    // The most opaque pixel of the text carries its colour unblended.
    auto strongestInk = [this] (juce::TextButton& button) {
        auto image = blank (button.getWidth(), button.getHeight());
        {
            juce::Graphics g (image);
            laf->drawButtonText (g, button, false, false);
        }
        // If no text is drawn at all, this transparent start value is returned and fails against
        // each expected colour, since near() compares alpha too.
        juce::Colour best = juce::Colours::transparentBlack;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };

    juce::Component parent;
    juce::TextButton button ("ENREGISTRER");
    parent.addAndMakeVisible (button);
    button.setSize (90, 24);

    for (bool light : { false, true })
    {
        theme (light);
        button.setToggleState (true, juce::dontSendNotification);
        EXPECT_TRUE (near (strongestInk (button), juce::Colours::white));
        button.setToggleState (false, juce::dontSendNotification);
        EXPECT_TRUE (near (strongestInk (button), Palette::ink));
        parent.setEnabled (false);
        // At alpha 140 one stored level becomes about 255 / 140 = 1.8 levels when the colour is
        // read back, so the tolerance is 3 here.
        EXPECT_TRUE (near (strongestInk (button), Palette::inkSoft.withAlpha ((juce::uint8) 0x8C), 3))
            << "a disabled parent disables the button";
        parent.setEnabled (true);
    }
}

TEST_F (LookAndFeel, ScrollBarMenuAndBubbleSurfaces)
{
    juce::ScrollBar bar (true);
    for (bool over : { false, true })
    {
        auto image = blank (12, 100);
        {
            juce::Graphics g (image);
            // The thumb starts at 20 and is 40 long, so it covers rows 20 to 59. The pixel (6, 5)
            // is above it, (6, 40) is inside, and (1, 50) is level with it but must show the
            // track, so the thumb is narrower than the bar.
            laf->drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, over, false);
        }
        EXPECT_EQ (image.getPixelAt (1, 50), Palette::metalDark);
        EXPECT_EQ (image.getPixelAt (6, 5), Palette::metalDark);
        const auto thumb = Palette::inkSoft.withAlpha ((juce::uint8) (over ? 0x99 : 0x59));
        // The thumb is translucent, with alpha 153 under the mouse and 89 otherwise, so the
        // expected pixel is that colour laid over the opaque track.
        EXPECT_TRUE (near (image.getPixelAt (6, 40), Palette::metalDark.overlaidWith (thumb))) << over;
    }

    auto menu = blank (50, 30);
    {
        juce::Graphics g (menu);
        laf->drawPopupMenuBackground (g, 50, 30);
    }
    EXPECT_EQ (menu.getPixelAt (25, 15), Palette::metalLight);
    EXPECT_EQ (menu.getPixelAt (0, 15), Palette::edge);
    EXPECT_EQ (menu.getPixelAt (49, 29), Palette::edge);

    // BubbleComponent is abstract, so a stub with empty overrides is needed to have an object to
    // pass. The body's position and size come from the call to drawBubble.
    struct Bubble : juce::BubbleComponent
    {
        void getContentSize (int& w, int& h) override { w = h = 0; }
        void paintContent (juce::Graphics&, int, int) override {}
    } bubble;
    auto image = blank (60, 40);
    {
        juce::Graphics g (image);
        // The body covers rows 5 to 24 and the tip is at row 39. Row 35 lies between them, where a
        // pointer would have to pass.
        laf->drawBubble (g, bubble, { 30, 39 }, { 5, 5, 50, 20 });
    }
    EXPECT_EQ (image.getPixelAt (30, 15), Palette::metalLight);
    EXPECT_EQ (image.getPixelAt (30, 35).getAlpha(), 0) << "no pointer towards the tip";
}

namespace orvo::ui
{
// Hands out the look-and-feel's texture by reference, so the tests below compare the very tile
// that is used, not a copy.
struct MetalTextureProbe
{
    static const juce::Image& texture() { return OrvoLookAndFeel::texture(); }
};
} // namespace orvo::ui

TEST_F (LookAndFeel, MetalTextureMatchesAnIndependentModelInBothThemes)
{
    orv::test::TempDir dir;
    for (bool light : { false, true })
    {
        theme (light);
        // Taken again after each theme switch, because the tile has to match the theme in force.
        const auto& texture = orvo::ui::MetalTextureProbe::texture();
        ASSERT_EQ (texture.getWidth(), 512);
        ASSERT_EQ (texture.getHeight(), 256);

        juce::MemoryBlock bytes;
        // Pixels are written row by row as red, green, blue, alpha, 512 * 256 * 4 = 524288 bytes
        // in all. Going through getPixelAt fixes that order whatever layout the image uses in
        // memory.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 512; ++x)
            {
                const auto p = texture.getPixelAt (x, y);
                const juce::uint8 rgba[] = { p.getRed(), p.getGreen(), p.getBlue(), p.getAlpha() };
                bytes.append (rgba, sizeof (rgba));
            }
        const auto raw = dir / (light ? "light.raw" : "dark.raw");
        ASSERT_TRUE (raw.replaceWithData (bytes.getData(), bytes.getSize()));

        // The script receives the raw file, the theme name and the metal colour as hex digits
        // without alpha. Exit code 0 means a match; otherwise its output becomes the failure
        // message.
        const auto result = orv::test::runPython (orv::test::supportFile ("metal_texture.py").getFullPathName(),
                                                 { raw.getFullPathName(), light ? "light" : "dark",
                                                   Palette::metal.toDisplayString (false) });
        EXPECT_EQ (result.exitCode, 0) << result.output;
    }
}

// A kept surface is built row by row instead of through the framework's fills; at any size and
// position, in both themes, it must give exactly what the tiled fill and the gradient give.
TEST_F (LookAndFeel, KeptMetalSurfaceEqualsTheFrameworkFills)
{
    // The areas are x, y, width, height. They include one that starts beyond the first tile in
    // both directions (515, 270), two wider than two periods of 512, and a single row exactly one
    // tile wide.
    const juce::Rectangle<int> areas[] = { { 0, 0, 600, 300 }, { 100, 37, 1100, 260 }, { 3, 0, 300, 40 },
                                           { 515, 270, 1030, 9 }, { 0, 0, 512, 1 } };
    for (bool light : { false, true })
    {
        theme (light);
        for (const auto& area : areas)
        {
            // Two spare columns and rows stay black in both images, so paint that runs past the
            // right or bottom edge shows up as a difference.
            const int w = area.getRight() + 2, h = area.getBottom() + 2;
            juce::Image kept (juce::Image::RGB, w, h, true), reference (juce::Image::RGB, w, h, true);
            {
                juce::Graphics g (kept);
                OrvoLookAndFeel::paintMetal (g, area.toFloat());
            }
            {
                juce::Graphics g (reference);
                const auto box = area.toFloat();
                // The tile is anchored at 0, 0, not at the corner of the area, while the gradient
                // below runs from the top of the area to its bottom. The gradient must come
                // second, as it is blended over the texture.
                g.setTiledImageFill (orvo::ui::MetalTextureProbe::texture(), 0, 0, 1.0f);
                g.fillRect (box);
                g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) (light ? 0x1A : 0x06)),
                                                         0.0f, box.getY(),
                                                         juce::Colours::black.withAlpha ((juce::uint8) (light ? 0x0A : 0x0F)),
                                                         0.0f, box.getBottom(), false));
                g.fillRect (box);
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ (kept.getPixelAt (x, y), reference.getPixelAt (x, y))
                        << light << " " << area.toString() << " at " << x << "," << y;
        }
    }
}
