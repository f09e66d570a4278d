#pragma once
// What a window shows after partial repaints: the areas a component and its children invalidate
// are caught, and only those are painted again over the last picture, as the window's peer
// would on its next frame. A view that forgets to repaint something leaves it stale here too.
#include <juce_gui_basics/juce_gui_basics.h>

namespace orv::test
{
class ScreenModel
{
public:
    // Paints `c` whole once; `c` must be a top-level component (no parent, no peer).
    explicit ScreenModel (juce::Component& c) : component (c)
    {
        component.setVisible (true); // hidden components invalidate nothing
        component.setCachedComponentImage (new Catcher (*this)); // owned by the component
        picture = juce::Image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        dirty.clear();
        dirty.add (component.getLocalBounds());
        update();
    }

    ~ScreenModel() { component.setCachedComponentImage (nullptr); }

    // Paints the areas invalidated since the last call.
    void update()
    {
        for (const auto& area : dirty)
        {
            juce::Graphics g (picture);
            g.reduceClipRegion (area);
            component.paintEntireComponent (g, true);
        }
        dirty.clear();
    }

    // A whole paint of the component as it is now.
    juce::Image fresh() const
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    const juce::Image& shown() const { return picture; }
    juce::RectangleList<int> dirty;

private:
    struct Catcher : juce::CachedComponentImage
    {
        explicit Catcher (ScreenModel& s) : screen (s) {}
        void paint (juce::Graphics& g) override { screen.component.paintEntireComponent (g, false); }
        bool invalidateAll() override
        {
            screen.dirty.add (screen.component.getLocalBounds());
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            screen.dirty.add (area);
            return true;
        }
        void releaseResources() override {}
        ScreenModel& screen;
    };

    juce::Component& component;
    juce::Image picture;
};
} // namespace orv::test
