#pragma once
#include "views/SetlistView.h"

namespace orv
{
/** The open take's markers in time order: the current one, the song each falls in, rename,
    delete and + AJOUTER. */
class MarkerListView : public juce::Component, public juce::ListBoxModel
{
public:
    explicit MarkerListView (MainComponent& owner);
    ~MarkerListView() override;

    // Rebuilds markerIds, updates + AJOUTER, reloads the rows, repaints.
    void refresh();

    // The row's marker, looked up again by id; null when it is gone or the row is out of range.
    const Marker* markerAt (int row) const;
    bool isCurrent (int row) const;
    // The song start a marker falls in (its take, the latest start at or before it), or null.
    const SongStart* songOf (const Marker& marker) const;
    // The right-click menu of a row's marker (empty when it is gone).
    std::vector<RowMenuItem> menuFor (int row);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    MainComponent& owner;
    juce::ListBox list;
    juce::TextButton addButton { "+ AJOUTER" };
    std::vector<juce::String> markerIds;
    // Shows a row's menu; tests catch the items here instead of a pop-up.
    std::function<void (juce::Component&, const std::vector<RowMenuItem>&)> presentMenu = showRowMenu;

private:
    JUCE_DECLARE_NON_COPYABLE (MarkerListView)
};
} // namespace orv
