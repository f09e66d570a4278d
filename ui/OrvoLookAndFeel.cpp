/*
 * Draws the application's controls and its brushed metal, taking most colours from Palette at
 * paint time. Metal goes through three stages: a noise texture made once per theme, a finished
 * surface with the gradient blended in for each recent area, and a plain copy of that surface to
 * the screen. The texture and surface caches are static and have no lock, so painting has to stay
 * on one thread. Colours that the framework looks up by id are copies, which is why refreshColours
 * has to follow a theme change.
 */
#include "ui/OrvoLookAndFeel.h"

#include "ui/FrameworkTexts.h"
#include "ui/Palette.h"

#include <array>
#include <cmath>
#include <cstring>

namespace orvo::ui
{
namespace
{
// The framework's pick of a default sans face on Linux depends on whatever fonts the machine has
// (falling back to the first sans it finds, which may lack the French accents); DejaVu Sans, which
// the setup installs, carries them all. Elsewhere the system's default sans-serif is the right one.
const juce::String& sansName()
{
    // The list of installed fonts is searched on the first call only; a font installed later is
    // not noticed until the next start.
    static const juce::String name = [] {
#if JUCE_LINUX || JUCE_BSD
        if (juce::Font::findAllTypefaceNames().contains ("DejaVu Sans"))
            return juce::String ("DejaVu Sans");
#endif
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

juce::Colour black (juce::uint8 alpha) { return juce::Colours::black.withAlpha (alpha); }
juce::Colour white (juce::uint8 alpha) { return juce::Colours::white.withAlpha (alpha); }

// Makes one tile of horizontally brushed metal: each row is random noise smeared sideways, then
// shifted lighter or darker as a whole. The amplitudes a (whole row), b (streaks) and c
// (single-pixel grain) are in steps of a 0-255 channel, larger in the light theme.
juce::Image buildTexture (juce::Colour metal, bool light)
{
    constexpr int width = 512, height = 256, radius = 18;
    const float a = light ? 5.0f : 2.6f;
    const float b = light ? 9.0f : 4.2f;
    const float c = light ? 2.2f : 1.2f;

    // Opaque: a new window size then tiles it by copying rows instead of blending every pixel.
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    // The fixed seed gives the same grain on each run; adding, dropping or reordering a nextFloat
    // call changes the whole texture.
    juce::Random random (20261124);
    std::array<float, width> row {}, pass {};
    float rowBias = 0.0f;

    // The sum is made in int and clamped before the cast, as a juce::uint8 would wrap round: 250 +
    // 11 gives 255, not 5.
    const auto channel = [] (juce::uint8 base, float v) {
        return (juce::uint8) juce::jlimit (0, 255, (int) base + juce::roundToInt (v));
    };

    for (int y = 0; y < height; ++y)
    {
        for (auto& value : row)
            value = 2.0f * random.nextFloat() - 1.0f;

        // Two passes of a 37-pixel moving average. Indices wrap at the row's ends (x = 0, k = -18
        // reads column 494), so the left and right edges of neighbouring tiles join without a
        // seam.
        for (int blur = 0; blur < 2; ++blur)
        {
            for (int x = 0; x < width; ++x)
            {
                float sum = 0.0f;
                for (int k = -radius; k <= radius; ++k)
                    sum += row[(size_t) ((x + k + width) % width)];
                pass[(size_t) x] = sum / (float) (2 * radius + 1);
            }
            row = pass;
        }

        // Blurring shrinks the noise, so the row is scaled back by its own peak. Starting at 0.001
        // keeps the division below from ever being by zero.
        float peak = 0.001f;
        for (auto value : row)
            peak = std::max (peak, std::abs (value));

        // Each row keeps 60% of the previous row's bias, so brightness drifts down the tile
        // instead of jumping. Both inputs lie within -1 to 1, so the result does too.
        rowBias = 0.6f * rowBias + 0.4f * (2.0f * random.nextFloat() - 1.0f);

        for (int x = 0; x < width; ++x)
        {
            // The largest shift is 0.6 * 9 + 5 + 1.1 = 11.5 steps in the light theme and about 5.7
            // in the dark one. The same v goes to all three channels, so brightness varies and the
            // tint hardly does.
            const float v = row[(size_t) x] / peak * b * 0.6f + rowBias * a + (random.nextFloat() - 0.5f) * c;
            pixels.setPixelColour (x, y, juce::Colour (channel (metal.getRed(), v), channel (metal.getGreen(), v),
                                                     channel (metal.getBlue(), v), (juce::uint8) 255));
        }
    }
    return image;
}
} // namespace

// Palette::applyTheme has to run before this, because the colours copied here are transparent
// black until then.
OrvoLookAndFeel::OrvoLookAndFeel()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's own components (editors, alert windows) then draw in the same face.
    setDefaultSansSerifTypefaceName (sansName());
#endif
    refreshColours();
}

void OrvoLookAndFeel::refreshColours()
{
    setColour (juce::Label::backgroundWhenEditingColourId, Palette::metalDark);
    setColour (juce::Label::outlineWhenEditingColourId, Palette::amber);
    setColour (juce::TableHeaderComponent::textColourId, Palette::ink);
    setColour (juce::TableHeaderComponent::backgroundColourId, Palette::metalLight);
    setColour (juce::TableHeaderComponent::outlineColourId, Palette::edge);

    // The scheme takes its colours by position: window, widget and menu backgrounds, outline,
    // text, fill, highlighted text, highlighted fill, menu text. Highlighted text lies on edge,
    // which is pale in the light theme and so needs dark ink instead of white.
    setColourScheme ({ Palette::metal, Palette::metalLight, Palette::metalLight, Palette::edge, Palette::ink,
                      Palette::edge, Palette::light ? Palette::ink : juce::Colours::white, Palette::edge,
                      Palette::ink });
}

juce::Font OrvoLookAndFeel::sans (float size, bool bold)
{
    return juce::Font (sansName(), size, bold ? juce::Font::bold : juce::Font::plain);
}

// The scale that brings the font down to 11 pixels, kept between 0.7 and 1: height 13 gives 0.85,
// 20 gives 0.55 raised to 0.7, and 11 or less gives 1. A height of zero or below also gives 1,
// without dividing.
float OrvoLookAndFeel::minimumTextScale (float fontHeight)
{
    return fontHeight > 0.0f ? juce::jlimit (0.7f, 1.0f, 11.0f / fontHeight) : 1.0f;
}

const juce::Image& OrvoLookAndFeel::texture()
{
    // Built once per theme and then only tiled: the window background is painted on every tick.
    static std::array<juce::Image, 2> cache;
    // The slot depends on the theme flag alone, so Palette::metal has to stay the same for as long
    // as a theme is in use.
    auto& slot = cache[Palette::light ? 1 : 0];
    if (slot.isNull())
        slot = buildTexture (Palette::metal, Palette::light);
    return slot;
}

namespace
{
// Runs from faint white at the top of the area to faint black at the bottom. Both points have x =
// 0, so the colour depends on y alone; buildSurface relies on this.
juce::ColourGradient metalGradient (juce::Rectangle<float> area)
{
    const bool light = Palette::light;
    return juce::ColourGradient (white (light ? 0x1A : 0x06), 0.0f, area.getY(), black (light ? 0x0A : 0x0F), 0.0f,
                                 area.getBottom(), false);
}

// The anchor is the point, in the coordinates of g, where a corner of the tile grid falls. The
// gradient is translucent and has to come after the texture.
void fillMetal (juce::Graphics& g, const juce::Image& texture, juce::Rectangle<float> area, juce::Point<int> anchor)
{
    g.setTiledImageFill (texture, anchor.x, anchor.y, 1.0f);
    g.fillRect (area);
    g.setGradientFill (metalGradient (area));
    g.fillRect (area);
}

// The same pixels as fillMetal over the whole of an RGB image, without blending every pixel: the
// gradient is constant along a row and the tiled row repeats every texture width, so each row blends
// one texture period and copies it across. The row colours come from the framework's own gradient.
void buildSurface (juce::Image& surface, const juce::Image& texture, juce::Point<int> anchor)
{
    const int width = surface.getWidth(), height = surface.getHeight();
    const int tw = texture.getWidth(), th = texture.getHeight();

    // One pixel per row is enough to sample the gradient. The image starts out cleared, so each
    // pixel ends up holding just the gradient's premultiplied colour, the form blend expects
    // below.
    juce::Image column (juce::Image::ARGB, 1, height, true);
    {
        juce::Graphics g (column);
        g.setGradientFill (metalGradient (surface.getBounds().toFloat()));
        g.fillRect (column.getBounds().toFloat());
    }

    const juce::Image::BitmapData src (texture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData shade (column, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (surface, juce::Image::BitmapData::writeOnly);
    // The rows below are read and written through PixelRGB pointers, which is right only if pixels
    // are packed with no padding between them.
    jassert (src.pixelStride == (int) sizeof (juce::PixelRGB) && dst.pixelStride == (int) sizeof (juce::PixelRGB));

    const int period = std::min (tw, width);
    // In C++ the remainder of a negative number is negative, hence the second step: anchor 100
    // gives -100, then 412. Anchor -100 gives 100, the texture column that falls on the surface's
    // first pixel.
    const int shift = ((-anchor.x) % tw + tw) % tw;
    for (int y = 0; y < height; ++y)
    {
        const auto* from = reinterpret_cast<const juce::PixelRGB*> (src.getLinePointer (((y - anchor.y) % th + th) % th));
        auto* row = reinterpret_cast<juce::PixelRGB*> (dst.getLinePointer (y));
        const auto colour = *reinterpret_cast<const juce::PixelARGB*> (shade.getLinePointer (y));

        // Copies one period in two pieces, up to the texture's right edge and then from its left.
        // With shift 100 and width 800, head is 412 and the other 100 pixels come from column 0;
        // with width 300 the second piece is empty.
        const int head = std::min (period, tw - shift);
        std::memcpy (row, from + shift, (size_t) head * sizeof (juce::PixelRGB));
        std::memcpy (row + head, from, (size_t) (period - head) * sizeof (juce::PixelRGB));
        for (int x = 0; x < period; ++x)
            row[x].blend (colour);
        // Doubles the finished part each time: width 1300 grows from 512 to 1024, then to 1300. n
        // never exceeds x, so source and target don't overlap, as memcpy requires, and x stays a
        // multiple of the period until the last copy.
        for (int x = period; x < width;)
        {
            const int n = std::min (x, width - x);
            std::memcpy (row + x, row, (size_t) n * sizeof (juce::PixelRGB));
            x += n;
        }
    }
}

// A tiled fill plus a gradient over a whole window costs several milliseconds in software; the
// finished surface of the last few areas is kept so that a repaint is one opaque copy.
struct MetalSurface
{
    // Area and theme together identify a surface. The position counts as well as the size, since
    // it decides which part of the texture shows.
    juce::Rectangle<int> area;
    bool light = false;
    juce::Image image;
};

// Returns the stored surface for this area and theme, or builds it in the next slot in turn. The
// reference points into that slot, which a later call may overwrite, so it should be used at once
// and not kept.
const juce::Image& metalSurface (const juce::Image& texture, juce::Rectangle<int> area)
{
    static std::array<MetalSurface, 3> surfaces;
    static size_t next = 0;

    for (auto& s : surfaces)
        if (s.area == area && s.light == Palette::light && s.image.isValid())
            return s.image;

    // After a theme change the old surfaces can no longer match, so their memory is released here.
    for (auto& s : surfaces)
        if (s.light != Palette::light)
            s = {};

    auto& slot = surfaces[next];
    next = (next + 1) % surfaces.size();
    slot.area = area;
    slot.light = Palette::light;
    slot.image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    // The negated position keeps the texture tied to the caller's origin: for an area at (100,
    // 40), the surface's first pixel is texture pixel (100, 40).
    buildSurface (slot.image, texture, -area.getPosition());
    return slot.image;
}
} // namespace

void OrvoLookAndFeel::paintMetal (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;

    // Only an area on whole pixels can be a plain image copy. One with a fractional edge, such as
    // a width of 800.5, fails the comparison and is blended directly below.
    const auto whole = area.toNearestInt();
    if (whole.toFloat() == area)
    {
        g.setOpacity (1.0f);
        g.drawImageAt (metalSurface (texture(), whole), whole.getX(), whole.getY());
        return;
    }

    juce::Graphics::ScopedSaveState state (g);
    // The clip is rounded outwards, so partly covered pixels along a fractional edge are still
    // drawn.
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    fillMetal (g, texture(), area, {});
}

// Builds the sunken look in layers, each over the last: fill, shadow under the top edge, dark
// outline, light lower lip.
void OrvoLookAndFeel::paintRecess (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, float radius)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, radius);

    // The shadow fades out over the top 5 pixels; beyond its end point the gradient stays
    // transparent, so the rest of the fill is unchanged.
    g.setGradientFill (juce::ColourGradient (black (0x59), 0.0f, r.getY(), juce::Colours::transparentBlack, 0.0f,
                                           r.getY() + 5.0f, false));
    g.fillRoundedRectangle (r, radius);

    g.setColour (black (0x73));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                           std::max (r.getHeight() - 1.0f, 0.0f), radius, 0.8f);

    // This line lies half a pixel below r, so the caller has to leave a pixel free there for it to
    // show. It is shortened by the radius at both ends to miss the rounded corners.
    g.setColour (white (0x0D));
    g.drawLine (r.getX() + radius, r.getBottom() + 0.5f, r.getRight() - radius, r.getBottom() + 0.5f, 0.8f);
}

void OrvoLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool vertical, int thumbStart, int thumbSize, bool over, bool down)
{
    g.setColour (Palette::metalDark);
    g.fillRect (x, y, width, height);

    // The thumb is inset 3 pixels on each side across the bar, while thumbStart and thumbSize are
    // used as given along it.
    const auto thumb = vertical ? juce::Rectangle<int> (x + 3, thumbStart, width - 6, thumbSize)
                                : juce::Rectangle<int> (thumbStart, y + 3, thumbSize, height - 6);
    g.setColour (Palette::inkSoft.withAlpha ((juce::uint8) (over || down ? 0x99 : 0x59)));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

void OrvoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool over,
                                           bool down)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    // The clamps keep a tiny button from giving negative sizes: at width 1 the outline would be
    // -0.8 wide and becomes 0.
    const juce::Rectangle<float> body (0.5f, 1.0f, std::max (w - 1.0f, 0.0f), std::max (h - 2.0f, 0.0f));
    const juce::Rectangle<float> outline (0.9f, 1.4f, std::max (w - 1.8f, 0.0f), std::max (h - 2.8f, 0.0f));

    // A button that is on takes its colour from its own buttonOnColourId, so each button can have
    // a different one. Hovering changes nothing in this state.
    if (button.getToggleState())
    {
        const auto on = button.findColour (juce::TextButton::buttonOnColourId);
        g.setColour (on.withAlpha ((juce::uint8) (down ? 0xB2 : 0xD9)));
        g.fillRoundedRectangle (body, 4.0f);
        g.setColour (on.brighter (0.3f));
        g.drawRoundedRectangle (outline, 4.0f, 0.8f);
        return;
    }

    // A pressed button keeps the plain face colour, slightly darker than at rest (0.04 brighter)
    // or hovered (0.12), so it seems to sink.
    auto face = Palette::metalLight;
    if (! down)
        face = face.brighter (over ? 0.12f : 0.04f);
    g.setColour (face);
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (over ? Palette::edge.brighter (0.25f) : Palette::edge);
    g.drawRoundedRectangle (outline, 4.0f, 0.7f);
}

juce::Font OrvoLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return sans (11.5f, true); }

void OrvoLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The toggle state is tested first, so a button that is on keeps white text even when
    // disabled.
    if (button.getToggleState())
        g.setColour (juce::Colours::white);
    else if (! button.isEnabled())
        g.setColour (Palette::inkSoft.withAlpha ((juce::uint8) 0x8C));
    else
        g.setColour (Palette::ink);

    // 2 pixels from each side: a label such as "Aucune prise" then fits the take button at 11 pixels.
    const juce::Rectangle<int> area (2, 1, std::max (button.getWidth() - 4, 0), std::max (button.getHeight() - 2, 0));
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1,
                      minimumTextScale (g.getCurrentFont().getHeight()));
}

// Only the body is drawn; the tip is ignored, so the bubble has no arrow.
void OrvoLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                                 const juce::Rectangle<float>& body)
{
    g.setColour (Palette::metalLight);
    g.fillRoundedRectangle (body, 4.0f);
    g.setColour (Palette::edge);
    g.drawRoundedRectangle (body, 4.0f, 0.8f);
}

void OrvoLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Palette::metalLight);
    g.setColour (Palette::edge);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font OrvoLookAndFeel::getPopupMenuFont() { return sans (13.0f, false); }

void OrvoLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (Palette::metalDark);
    g.fillRoundedRectangle (0.5f, 1.0f, std::max (w - 1.0f, 0.0f), std::max (h - 2.0f, 0.0f), 4.0f);
    g.setColour (Palette::edge);
    g.drawRoundedRectangle (0.9f, 1.4f, std::max (w - 1.8f, 0.0f), std::max (h - 2.8f, 0.0f), 4.0f, 0.7f);

    // The arrow is placed from the right edge, not from the button rectangle passed in: at 100 by
    // 24 it runs from (85.5, 10.5) down to (89, 14) and up to (92.5, 10.5).
    juce::Path chevron;
    chevron.startNewSubPath (w - 14.5f, h / 2.0f - 1.5f);
    chevron.lineTo (w - 11.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 7.5f, h / 2.0f - 1.5f);
    g.setColour (box.isEnabled() ? Palette::inkSoft : Palette::edge);
    g.strokePath (chevron, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font OrvoLookAndFeel::getComboBoxFont (juce::ComboBox&) { return sans (12.0f, false); }

void OrvoLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 16 pixels from the right edge, just short of the arrow, which starts at 14.5.
    // Moving one means moving the other.
    label.setBounds (4, 1, std::max (box.getWidth() - 20, 0), std::max (box.getHeight() - 2, 0));
    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)
        label.setFont (font);
    label.setMinimumHorizontalScale (minimumTextScale (font.getHeight()));
}

juce::Font OrvoLookAndFeel::getLabelFont (juce::Label& label) { return label.getFont(); }

juce::Font OrvoLookAndFeel::getSliderPopupFont (juce::Slider&) { return sans (12.0f, true); }

// Only the slider's bounds are set; the text box's stay empty, so the track or knob gets the whole
// component.
juce::Slider::SliderLayout OrvoLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = slider.getLocalBounds();
    return layout;
}

void OrvoLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                   juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().reduced (1);
    // The outline goes first and the fill, one pixel further in, covers its inner part, leaving a
    // thin rim.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), 4.0f, 2.0f);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), 4.0f);

    // The framework's own layout keeps an 80-pixel column left of the text for the icon (text from
    // x = 81, y = 30): the icon sits whole inside that column, level with the title.
    constexpr int column = 80, textTop = 30;
    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // With bounds starting at x = 1 the icon spans x 17 to 69 and y 26 to 78, inside the
        // 80-pixel column.
        const auto area = juce::Rectangle<float> ((float) bounds.getX() + 16.0f, (float) textTop - 4.0f, 52.0f, 52.0f);
        juce::Path shape;
        juce::String mark;
        juce::Colour fill;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            shape.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                               area.getBottom());
            shape = shape.createPathWithRoundedCorners (5.0f);
            mark = "!";
            fill = Palette::amber;
        }
        else
        {
            shape.addEllipse (area);
            mark = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
            fill = Palette::blue;
        }
        g.setColour (fill);
        g.fillPath (shape);
        g.setColour (type == juce::MessageBoxIconType::WarningIcon ? juce::Colour (0xFF141414) : juce::Colours::white);
        g.setFont (sans (30.0f, true));
        // A triangle is widest at the bottom, so trimming 14 pixels off the top moves the centred
        // mark down by 7.
        const auto markArea = type == juce::MessageBoxIconType::WarningIcon ? area.withTrimmedTop (14.0f) : area;
        g.drawText (mark, markArea, juce::Justification::centred, false);
    }

    // Without an icon the text starts at the left edge of bounds; with one it starts at 1 + 80 =
    // 81.
    const int indent = type != juce::MessageBoxIconType::NoIcon ? column : 0;
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + indent, textTop, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}
// The framework writes a file's size and date in English ("12 bytes", "21 Dec '26") without
// passing them through its translation.
void OrvoLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                         const juce::String& filename, juce::Image* icon, const juce::String& size,
                                         const juce::String& time, bool isDirectory, bool isItemSelected, int itemIndex,
                                         juce::DirectoryContentsDisplayComponent& list)
{
    // Only the two descriptions are replaced; the base class still does all the drawing.
    LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, filename, icon, FrameworkTexts::french (size),
                                        FrameworkTexts::french (time), isDirectory, isItemSelected, itemIndex, list);
}
} // namespace orvo::ui
