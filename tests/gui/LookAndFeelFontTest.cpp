/*
 * Draws single letters with the look and feel's sans font and compares the pixels, to prove that
 * French accents appear in both weights. An accented letter must differ from its base letter and
 * from a missing glyph, and its ink must reach further up or down than the base letter's.
 */
#include "ui/OrvoLookAndFeel.h"

#include <gtest/gtest.h>

using orvo::ui::OrvoLookAndFeel;

namespace
{
constexpr int side = 64;

juce::Image render (juce::juce_wchar c, bool bold)
{
    // The background is transparent and the ink black, so alpha alone tells where ink is. Centring
    // goes by the font's height, not the glyph's, so letters share a baseline and their rows can
    // be compared.
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    g.setFont (OrvoLookAndFeel::sans (40.0f, bold));
    g.drawText (juce::String::charToString (c), 0, 0, side, side, juce::Justification::centred, false);
    return image;
}

// First and last rows holding any ink, or (-1, -1) for an empty image.
std::pair<int, int> inkRows (const juce::Image& image)
{
    int first = -1, last = -1;
    // Faint edge pixels, with alpha 64 or less, do not count. One inked pixel settles a row.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 64)
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return { first, last };
}

// Expects two images from render(), both side pixels square.
bool same (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

#if JUCE_LINUX || JUCE_BSD
TEST (LookAndFeelFont, SansIsTheInstalledDejaVuFace)
{
    for (bool bold : { false, true })
    {
        auto font = OrvoLookAndFeel::sans (12.0f, bold);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans");
        // "Book" is the name this face gives its regular weight.
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), bold ? "Bold" : "Book");
    }
}
#endif

TEST (LookAndFeelFont, EveryFrenchAccentRenders)
{
    struct Case
    {
        juce::juce_wchar accented, base;
        bool above; // the mark sits above the letter, else below (cedilla)
    };
    const Case cases[] = {
        { 0xE9, 'e', true },  // é
        { 0xE8, 'e', true },  // è
        { 0xEA, 'e', true },  // ê
        { 0xE0, 'a', true },  // à
        { 0xE7, 'c', false }, // ç
        { 0xC9, 'E', true },  // É
        { 0xC8, 'E', true },  // È
    };
    for (bool bold : { false, true })
    {
        // A CJK ideograph stands for whatever the face draws when it lacks a glyph (box or nothing).
        const auto missing = render (0x4E00, bold);
        const auto e = render (0xE9, bold), egrave = render (0xE8, bold);
        EXPECT_FALSE (same (e, egrave)) << "acute and grave must differ";

        for (const auto& c : cases)
        {
            const auto accented = render (c.accented, bold), base = render (c.base, bold);
            const auto name = juce::String::charToString (c.accented) + (bold ? " bold" : " plain");
            EXPECT_FALSE (same (accented, base)) << name;
            EXPECT_FALSE (same (accented, missing)) << name;

            const auto [top, bottom] = inkRows (accented);
            const auto [baseTop, baseBottom] = inkRows (base);
            // A blank base letter would give -1 and make the comparisons below meaningless.
            ASSERT_GE (baseTop, 0) << name;
            // The mark must reach at least 3 rows beyond the letter: with the base starting at row
            // 20, the accent must start at 17 or higher.
            if (c.above)
                EXPECT_LT (top, baseTop - 2) << name << ": no mark above the letter";
            else
                EXPECT_GT (bottom, baseBottom + 2) << name << ": no cedilla below the letter";
        }
    }
}
