#pragma once
#include "views/MarkerListView.h"
#include "views/SetlistView.h"

namespace orv
{
/** The panel right of the timeline: the setlist or the marker list, chosen by two tabs. */
class SidePanel : public juce::Component
{
public:
    explicit SidePanel (MainComponent& owner);

    // Shows the list the tabs and the enabled lists choose, refreshes both, repaints.
    void refresh();

    // The two tabs; empty when their list is not enabled.
    juce::Rectangle<int> setlistTab() const;
    juce::Rectangle<int> markerTab() const;

    // True (the default): the panel draws the window's metal and its fill itself, the inside
    // from an image; false: only its translucent fill, over the window's metal.
    void drawWindowMetal (bool draws);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    SetlistView setlistView;
    MarkerListView markerList;
    MainComponent& owner;

private:
    void paintBackground (juce::Graphics& g);

    struct Background
    {
        juce::Rectangle<int> bounds, window;
        bool light = false;
        juce::uint32 metal = 0, fill = 0;
        bool operator== (const Background& o) const
        {
            return bounds == o.bounds && window == o.window && light == o.light && metal == o.metal && fill == o.fill;
        }
    };
    Background backgroundKey;
    juce::Image backgroundImage;

    JUCE_DECLARE_NON_COPYABLE (SidePanel)
};
} // namespace orv
