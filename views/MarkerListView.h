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
    // The rows in time order: a marker (index in markerIds) or a span of the take's loss ledger.
    struct Row
    {
        int marker = -1, loss = -1;
    };
    std::vector<Row> rows;
    // The row's span of the loss ledger; null for a marker's row.
    const LossSpan* lossAt (int row) const;
    // "Perte : disque", "Perte : surcharge", ...
    static juce::String lossName (const LossSpan& loss);
    // Shows a row's menu; tests catch the items here instead of a pop-up.
    std::function<void (juce::Component&, const std::vector<RowMenuItem>&)> presentMenu = showRowMenu;

private:
    std::int64_t markerPosition (int index) const; // of markerIds[index]
    JUCE_DECLARE_NON_COPYABLE (MarkerListView)
};
} // namespace orv
