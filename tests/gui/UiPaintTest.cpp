// The window's paint through the views' kept images, against the same window painted directly.
#include "tests/gui/ArrangeFixture.h"

namespace orv::test
{
namespace
{
using orvo::ui::Palette;

juce::Image windowPaint (MainComponent& m, juce::Rectangle<int> clip = {}, juce::Image onto = {})
{
    auto image = onto.isValid() ? onto.createCopy() : juce::Image (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
    juce::Graphics g (image);
    if (! clip.isEmpty())
        g.reduceClipRegion (clip);
    m.paintEntireComponent (g, true);
    return image;
}

// The side panel draws the window's metal and its own fill under its lists, the inside from an
// image: whole repaints and repaints of parts of it are the window as it was painted when the
// panel was a translucent layer over the window's metal.
TEST (UiPaint, SidePanelOverItsOwnMetalPaintsTheSamePixels)
{
    ArrangeRig rig;
    auto& m = rig.m;
    auto& panel = m.sidePanel;
    if (! m.setlistPanel)
        m.togglePanel (0);
    ASSERT_TRUE (panel.isVisible());
    ASSERT_TRUE (panel.isOpaque());

    struct Step
    {
        const char* name;
        std::function<void()> apply;
    };
    const Step steps[] = {
        { "first paint", [] {} },
        { "kept image", [] {} },
        { "both lists", [&] { if (! m.markersPanel) m.togglePanel (1); } },
        { "marker tab", [&] { m.panelTab = 1; m.refreshAll(); } },
        { "smaller window", [&] { m.setSize (1300, 760); } },
        { "light theme", [&] { Palette::applyTheme (true); } },
    };
    for (const auto& s : steps)
    {
        s.apply();
        ASSERT_TRUE (panel.isVisible()) << s.name;
        const auto bounds = panel.getBoundsInParent();
        panel.drawWindowMetal (true);
        const auto own = windowPaint (m);
        panel.drawWindowMetal (false);
        const auto layered = windowPaint (m);
        juce::Point<int> at;
        EXPECT_EQ (differences (own, layered, {}, &at), 0) << s.name << ", first at " << at.x << "," << at.y;

        // Parts: inside only, across the border, a corner. The rasteriser may round an edge cut
        // by a part's clip differently from a whole repaint; a part painted through the image must
        // match the whole window wherever the translucent layer's part did.
        const juce::Rectangle<int> parts[] = { bounds.reduced (30).withHeight (40), bounds.withWidth (20),
                                               { bounds.getRight() - 9, bounds.getBottom() - 9, 9, 9 } };
        for (const auto& part : parts)
        {
            // Painted over a window in another colour, so that a pixel left unpainted shows.
            juce::Image blank (juce::Image::ARGB, m.getWidth(), m.getHeight(), false);
            blank.clear (blank.getBounds(), juce::Colours::magenta);
            panel.drawWindowMetal (true);
            const auto ownPart = windowPaint (m, part, blank);
            panel.drawWindowMetal (false);
            const auto layeredPart = windowPaint (m, part, blank);
            int unpainted = 0, strays = 0, consistent = 0;
            for (int y = part.getY(); y < part.getBottom(); ++y)
                for (int x = part.getX(); x < part.getRight(); ++x)
                {
                    unpainted += ownPart.getPixelAt (x, y) == juce::Colours::magenta ? 1 : 0;
                    if (layeredPart.getPixelAt (x, y) == layered.getPixelAt (x, y))
                    {
                        ++consistent;
                        strays += ownPart.getPixelAt (x, y) != own.getPixelAt (x, y) ? 1 : 0;
                    }
                }
            EXPECT_EQ (unpainted, 0) << s.name << " part " << part.toString();
            EXPECT_EQ (strays, 0) << s.name << " part " << part.toString();
            EXPECT_GT (consistent, part.getWidth() * part.getHeight() * 3 / 4) << s.name << " part " << part.toString();
        }
        panel.drawWindowMetal (true);
    }
    Palette::applyTheme (false);
}

// The timeline's headers and ruler are opaque children: the window's metal and the timeline's
// frame are no longer painted under them, and the window is the same as when they were.
TEST (UiPaint, OpaqueTimelineLayersPaintTheSamePixels)
{
    ArrangeRig rig;
    auto& m = rig.m;
    auto& v = m.arrange;
    v.fitHeights = false;
    v.trackHeight = 47.3;
    v.setView (20.3, 37);
    v.selection = { 1 };
    for (bool light : { false, true })
    {
        Palette::applyTheme (light);
        for (auto* layer : { &v.headers, &v.ruler })
            ASSERT_TRUE (layer->isOpaque());
        const auto opaque = windowPaint (m);
        for (auto* layer : { &v.headers, &v.ruler })
            layer->setOpaque (false);
        const auto layered = windowPaint (m);
        for (auto* layer : { &v.headers, &v.ruler })
            layer->setOpaque (true);
        juce::Point<int> at;
        EXPECT_EQ (differences (opaque, layered, {}, &at), 0) << light << ", first at " << at.x << "," << at.y;
        // And the layers do draw: without them the window shows the metal there.
        for (auto* layer : { &v.headers, &v.ruler })
        {
            layer->setVisible (false);
            EXPECT_GT (differences (opaque, windowPaint (m), layer->getBounds() + v.getPosition()), 0);
            layer->setVisible (true);
        }
    }
    Palette::applyTheme (false);
}
} // namespace
} // namespace orv::test
