#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** A panel's translucent rounded fill over the window's metal, drawn by the panel itself so
    that it can be opaque (the window then skips the metal under it). Inside the rounded border
    every pixel is fully covered, the same blend wherever the panel is painted from: that part
    is kept in an image made again only when the panel's size or place, the window's size, the
    theme or the fill change. */
class MetalFrame
{
public:
    /** Paints the metal of `panel`'s parent under `panel` and `fill` over it as a rounded
        rectangle of `radius`, in `panel`'s coordinates and within `g`'s clip. Draws nothing and
        returns false when the panel has no parent. */
    bool paint (juce::Graphics& g, const juce::Component& panel, juce::Colour fill, float radius);

private:
    struct Key
    {
        juce::Rectangle<int> bounds, window;
        bool light = false;
        juce::uint32 metal = 0, fill = 0;
        float radius = 0;
        bool operator== (const Key& o) const
        {
            return bounds == o.bounds && window == o.window && light == o.light && metal == o.metal && fill == o.fill
                   && radius == o.radius;
        }
    };
    Key key;
    juce::Image inside;
};
} // namespace orvo::ui
