/*
 * Draws a transport button as a rounded face, an outline and one filled or stroked icon, all
 * scaled from the component's current size. The toggle state, `highlight`, the enabled state and
 * JUCE's over and down flags pick the colours; `kind` picks the icon. The public fields are read
 * at paint time, so code that changes one must also ask for a repaint.
 */
#include "views/IconButton.h"

#include "ui/Palette.h"

namespace orv
{
using orvo::ui::Palette;

IconButton::IconButton (int iconKind, juce::Colour litColour)
    : juce::Button ({}), kind (iconKind), colour (litColour)
{
    // The transport keys belong to the main window.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void IconButton::enablementChanged()
{
    // A click quicker than a frame makes JUCE flash the button, and only a paint of it enabled
    // ends the flash: until then its timer wakes the program ten times a second. Record, disabled
    // by its own click, would keep it up for the whole take.
    if (! isEnabled())
        juce::Button::visibilityChanged();
    juce::Button::enablementChanged();
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    // One pixel stays free on each side, and the clamp keeps a tiny button from getting a negative
    // size: 40 x 30 gives 38 x 28.
    const float bw = (float) std::max (getWidth() - 2, 0), bh = (float) std::max (getHeight() - 2, 0);
    const bool lit = getToggleState() || highlight;
    const bool enabled = isEnabled();

    // A lit face is translucent, more so while pressed, so what lies behind shows through a
    // little.
    juce::Colour face;
    if (lit)
        face = colour.withAlpha ((juce::uint8) (down ? 0xBF : 0xEB));
    else
        face = down ? Palette::metalLight : Palette::metalLight.brighter (over ? 0.14f : 0.04f);
    g.setColour (face);
    g.fillRoundedRectangle (1.0f, 1.0f, bw, bh, 5.0f);

    g.setColour (lit ? colour.brighter (0.35f) : (over ? Palette::edge.brighter (0.25f) : Palette::edge));
    g.drawRoundedRectangle (1.5f, 1.5f, std::max (bw - 1.0f, 0.0f), std::max (bh - 1.0f, 0.0f), 5.0f, 0.8f);

    // Disabled is tested first, so a button that is both lit and disabled keeps its lit face but
    // gets a greyed icon.
    if (! enabled)
        g.setColour (Palette::inkSoft.withAlpha ((juce::uint8) 0x66));
    else if (lit)
        g.setColour (juce::Colours::white);
    else
        g.setColour (kind == 4 ? Palette::red : Palette::ink);

    // The shorter side sets the icon's unit, so icons keep their proportions: 38 x 28 gives s =
    // 11.2.
    const float s = 0.4f * std::min (bw, bh);
    const float cx = 1.0f + bw / 2.0f, cy = 1.0f + bh / 2.0f;
    juce::Path icon;

    switch (kind)
    {
        case 0:
            icon.addRectangle (cx - 0.55f * s, cy - 0.5f * s, 0.16f * s, s);
            // The triangle's tip points left and stops 0.07 s short of the bar.
            icon.addTriangle (cx + 0.55f * s, cy - 0.5f * s, cx + 0.55f * s, cy + 0.5f * s, cx - 0.32f * s, cy);
            g.fillPath (icon);
            break;
        case 1:
            g.fillRoundedRectangle (cx - 0.45f * s, cy - 0.45f * s, 0.9f * s, 0.9f * s, 1.5f);
            break;
        case 2:
            icon.addTriangle (cx - 0.4f * s, cy - 0.55f * s, cx - 0.4f * s, cy + 0.55f * s, cx + 0.55f * s, cy);
            g.fillPath (icon);
            break;
        case 3:
            g.fillRoundedRectangle (cx - 0.45f * s, cy - 0.5f * s, 0.3f * s, s, 1.0f);
            g.fillRoundedRectangle (cx + 0.15f * s, cy - 0.5f * s, 0.3f * s, s, 1.0f);
            break;
        case 4:
            g.fillEllipse (cx - 0.5f * s, cy - 0.5f * s, s, s);
            break;
        case 5:
        {
            // The loop is stroked and its arrowheads filled, hence two paths. The heads point
            // right on the top edge and left on the bottom one, which reads as clockwise.
            juce::Path loop;
            loop.addRoundedRectangle (cx - 0.625f * s, cy - 0.4f * s, 1.25f * s, 0.8f * s, 0.36f * s);
            g.strokePath (loop, juce::PathStrokeType (0.13f * s, juce::PathStrokeType::mitered,
                                                    juce::PathStrokeType::butt));
            const float y1 = cy - 0.4f * s, y2 = cy + 0.4f * s;
            icon.addTriangle (cx + 0.05f * s, y1 - 0.22f * s, cx + 0.05f * s, y1 + 0.22f * s, cx + 0.36f * s, y1);
            icon.addTriangle (cx - 0.05f * s, y2 - 0.22f * s, cx - 0.05f * s, y2 + 0.22f * s, cx - 0.36f * s, y2);
            g.fillPath (icon);
            break;
        }
        default:
            break;
    }
}
} // namespace orv
