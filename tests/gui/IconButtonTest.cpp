/*
 * Paints icon buttons into off-screen images and reads single pixels back, so no display is
 * needed. A pixel near the corner, (5, 5), gives the face colour and one at the centre gives the
 * icon, which is how the lit, disabled, hovered and pressed looks are told apart. The icon shapes
 * are compared as masks of the pixels that differ from the resting face. Expected colours come
 * from the shared palette, whose theme the fixture sets before each test.
 */
#include "ui/Palette.h"
#include "views/IconButton.h"

#include <gtest/gtest.h>

using orv::IconButton;
using orvo::ui::Palette;

namespace
{
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // Each channel, alpha included, may be off by the tolerance. Translucent colours need this,
    // because blending and reading them back rounds the values.
    const auto off = [tolerance] (int a, int b) { return std::abs (a - b) > tolerance; };
    if (off (actual.getAlpha(), expected.getAlpha()) || off (actual.getRed(), expected.getRed())
        || off (actual.getGreen(), expected.getGreen()) || off (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " != "
                                             << expected.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

juce::Image paint (juce::Button& button)
{
    // The image starts fully transparent, so a translucent face keeps its own alpha and can be
    // compared with it directly.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintEntireComponent (g, true);
    return image;
}

class IconButtons : public ::testing::Test
{
protected:
    // The theme is global and one test leaves the other theme applied, so each test starts by
    // setting it again.
    void SetUp() override { Palette::applyTheme (false); }
    juce::Component parent;
};
} // namespace

TEST_F (IconButtons, NeverTakeTheKeyboardFocus)
{
    IconButton button (2, Palette::green);
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_FALSE (button.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (button.getButtonText().isEmpty());
    EXPECT_FALSE (button.highlight);
}

TEST_F (IconButtons, HighlightLightsTheStopButton)
{
    IconButton stop (1, Palette::red);
    stop.setSize (40, 30);
    stop.highlight = true;
    auto image = paint (stop);
    EXPECT_TRUE (near (image.getPixelAt (5, 5), Palette::red.withAlpha ((juce::uint8) 0xEB)));
    // The lit icon is white and opaque; the stop square covers the centre of the 40 x 30 button.
    EXPECT_EQ (image.getPixelAt (20, 15), juce::Colours::white.overlaidWith (juce::Colours::white));

    stop.highlight = false;
    image = paint (stop);
    EXPECT_EQ (image.getPixelAt (5, 5), Palette::metalLight.brighter (0.04f));
    EXPECT_EQ (image.getPixelAt (20, 15), Palette::ink);
}

TEST_F (IconButtons, DisabledIconIsFadedWhetherLitOrNot)
{
    IconButton record (4, Palette::red);
    parent.addAndMakeVisible (record);
    record.setSize (40, 30);
    // 0x66 is 102 of 255, an icon at 40 % over whatever face lies behind it.
    const auto faded = Palette::inkSoft.withAlpha ((juce::uint8) 0x66);

    auto image = paint (record);
    EXPECT_EQ (image.getPixelAt (20, 15), Palette::red) << "an enabled, unlit record disc is red";

    // Only the parent is disabled: a component counts as disabled when one of its ancestors is,
    // and the button must fade then too.
    parent.setEnabled (false);
    image = paint (record);
    const auto face = Palette::metalLight.brighter (0.04f);
    EXPECT_TRUE (near (image.getPixelAt (20, 15), face.overlaidWith (faded)));

    record.setToggleState (true, juce::dontSendNotification);
    image = paint (record);
    // Being disabled fades the icon but not the lit face, which keeps the same alpha as on an
    // enabled button.
    const auto litFace = Palette::red.withAlpha ((juce::uint8) 0xEB);
    EXPECT_TRUE (near (image.getPixelAt (5, 5), litFace));
    EXPECT_TRUE (near (image.getPixelAt (20, 15), litFace.overlaidWith (faded)));
}

TEST_F (IconButtons, PressedAndHoveredFaces)
{
    struct Case
    {
        juce::Button::ButtonState state;
        float brighten;
    };
    for (bool light : { false, true })
    {
        Palette::applyTheme (light);
        for (auto c : { Case { juce::Button::buttonNormal, 0.04f }, Case { juce::Button::buttonOver, 0.14f },
                        Case { juce::Button::buttonDown, 0.0f } })
        {
            IconButton play (2, Palette::green);
            play.setSize (40, 30);
            // Sets the hovered or pressed look directly, without mouse events.
            play.setState (c.state);
            const auto image = paint (play);
            EXPECT_EQ (image.getPixelAt (5, 5), Palette::metalLight.brighter (c.brighten)) << c.state;
        }
        // A lit button shows a press by its alpha, 0xBF instead of 0xEB, where an unlit one
        // changes brightness.
        IconButton lit (2, Palette::green);
        lit.setSize (40, 30);
        lit.setToggleState (true, juce::dontSendNotification);
        lit.setState (juce::Button::buttonDown);
        EXPECT_TRUE (near (paint (lit).getPixelAt (5, 5), Palette::green.withAlpha ((juce::uint8) 0xBF)));
    }
}

TEST_F (IconButtons, EachKindDrawsItsOwnIconSizedFromTheSmallerSide)
{
    // Ink coverage of the icon, read from where the pixels leave the resting face colour.
    auto iconMask = [] (const juce::Image& image) {
        // Leaves a margin of 5 pixels out, so that the button's edge does not count as ink. Pixels
        // are stored row by row, at y * width + x, and those in the margin stay false.
        const auto face = Palette::metalLight.brighter (0.04f);
        std::vector<bool> mask ((size_t) (image.getWidth() * image.getHeight()));
        for (int y = 5; y < image.getHeight() - 5; ++y)
            for (int x = 5; x < image.getWidth() - 5; ++x)
                mask[(size_t) (y * image.getWidth() + x)] = image.getPixelAt (x, y) != face;
        return mask;
    };

    std::vector<std::vector<bool>> masks;
    // The kinds with an icon are 0 to 5; 6 is the unknown one. The mask index is the kind.
    for (int kind = 0; kind <= 6; ++kind)
    {
        IconButton button (kind, Palette::blue);
        button.setSize (60, 60);
        masks.push_back (iconMask (paint (button)));
    }
    // Compares all 21 pairs, the empty mask of kind 6 included, so a kind that drew nothing would
    // fail here.
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 7; ++b)
            EXPECT_NE (masks[(size_t) a], masks[(size_t) b]) << a << " vs " << b;
    EXPECT_EQ (std::count (masks[6].begin(), masks[6].end(), true), 0) << "an unknown kind draws no icon";

    // s = 0.4 * 58 = 23.2 around the centre (30, 30).
    auto at = [&] (int kind, int x, int y) { return bool (masks[(size_t) kind][(size_t) (y * 60 + x)]); };
    EXPECT_TRUE (at (1, 30, 30));                        // stop: a full square
    EXPECT_TRUE (at (4, 30, 30));                        // record: a disc
    EXPECT_FALSE (at (3, 30, 30));                       // pause: a gap between the bars
    EXPECT_TRUE (at (3, 23, 30) && at (3, 37, 30));       // ... and the bars either side
    EXPECT_FALSE (at (5, 30, 30));                       // loop: an outline, hollow
    EXPECT_TRUE (at (5, 16, 30) && at (5, 44, 30));       // ... with its sides
    EXPECT_TRUE (at (0, 18, 25) && ! at (0, 21, 22));     // return: bar at the left, then a gap
    EXPECT_TRUE (at (2, 22, 19) && ! at (2, 40, 19));     // play: tall at the left, pointed at the right

    // A tall narrow button: the stop square follows the width (s = 0.4 * 18, side 6.5).
    IconButton narrow (1, Palette::red);
    // The column at x = 10 runs through the middle of the square, so its ink rows measure the
    // side: 6.5 gives 5 to 7 with soft edges. Sized from the height, the square would cover about
    // 21 rows.
    narrow.setSize (20, 60);
    const auto image = paint (narrow);
    int inkRows = 0;
    for (int y = 0; y < 60; ++y)
        inkRows += image.getPixelAt (10, y) == Palette::ink ? 1 : 0;
    EXPECT_GE (inkRows, 5);
    EXPECT_LE (inkRows, 7);
}
