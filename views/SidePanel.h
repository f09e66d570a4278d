#pragma once
#include "views/MarkerListView.h"
#include "views/SetlistView.h"
#include "ui/MetalFrame.h"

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

    // Heartbeat while recording: repaints the panel when the running title or the current
    // marker changed, which a list's highlight follows.
    void repaintIfCurrentChanged();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    SetlistView setlistView;
    MarkerListView markerList;
    MainComponent& owner;

private:
    orvo::ui::MetalFrame frame;
    juce::String currentShown;

    JUCE_DECLARE_NON_COPYABLE (SidePanel)
};
} // namespace orv
