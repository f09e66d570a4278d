/*
 * Draws a panel's border live on each call and its inner rectangle from a cached image. Both parts
 * go through the same metal lambda, which shifts the origin to the parent's corner, so the grain
 * runs on from one to the other.
 */
#include "ui/MetalFrame.h"

#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace orvo::ui
{
bool MetalFrame::paint (juce::Graphics& g, const juce::Component& panel, juce::Colour fill, float radius)
{
    const auto* window = panel.getParentComponent();
    if (window == nullptr)
        return false;

    const auto metal = [&] (juce::Graphics& into, juce::Point<int> offset) {
        juce::Graphics::ScopedSaveState saved (into);
        into.setOrigin (offset);
        OrvoLookAndFeel::paintMetal (into, window->getLocalBounds().toFloat());
    };
    const auto bounds = panel.getLocalBounds();
    // One pixel more than the rounded-up radius keeps the corners out of the image: radius 6
    // leaves a 7-pixel border.
    const auto inner = bounds.reduced ((int) std::ceil (radius) + 1);
    {
        // The border, rounded corners and all, is drawn as it always was.
        juce::Graphics::ScopedSaveState border (g);
        g.excludeClipRegion (inner);
        metal (g, -panel.getPosition());
        g.setColour (fill);
        g.fillRoundedRectangle (bounds.toFloat(), radius);
    }
    if (inner.isEmpty() || ! g.clipRegionIntersects (inner))
        return true;

    const Key now { panel.getBoundsInParent(), window->getLocalBounds(), Palette::light, Palette::metal.getARGB(),
                    fill.getARGB(), radius };
    if (! inside.isValid() || ! (now == key))
    {
        inside = juce::Image (juce::Image::RGB, inner.getWidth(), inner.getHeight(), false);
        juce::Graphics image (inside);
        // Pixel (0, 0) of the image is inner's corner, so the shift covers that too.
        metal (image, -panel.getPosition() - inner.getPosition());
        image.setColour (fill);
        image.fillRect (inside.getBounds());
        key = now;
    }
    // Images take the opacity of the current colour, which may be translucent.
    g.setOpacity (1.0f);
    g.drawImageAt (inside, inner.getX(), inner.getY());
    return true;
}
} // namespace orvo::ui
