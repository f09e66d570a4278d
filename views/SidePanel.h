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

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;

    SetlistView setlistView;
    MarkerListView markerList;
    MainComponent& owner;

private:
    JUCE_DECLARE_NON_COPYABLE (SidePanel)
};
} // namespace orv
