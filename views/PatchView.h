#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace orv
{
class MainComponent;

/** The routing matrix: which input feeds each track (ENTRÉES) and which track each output plays
    (SORTIES). A click connects or disconnects a cell, a diagonal drag connects a series. */
class PatchView : public juce::Component, private juce::ScrollBar::Listener
{
public:
    explicit PatchView (MainComponent& owner);
    ~PatchView() override;

    // Reads the device's channel names, updates the buttons, lays out and repaints.
    void refresh();
    void setTab (int newTab);

    int rowCount() const;
    int columnCount() const;
    // The patch vector of the current tab (patchIn or patchOut of the tour); null without a tour.
    std::vector<int>* patchVector() const;
    // The cell under a point: column and row, each -1 when none.
    juce::Point<int> cellAt (juce::Point<int> p) const;
    int visibleColumns() const;
    int visibleRows() const;
    // The cells a diagonal drag from the pressed cell to dragRow connects, as (column, row).
    std::vector<juce::Point<int>> dragCells() const;
    // True, after saying so in the status bar, when the input patch may not change now.
    bool inputsLocked();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void lookAndFeelChanged() override;

    MainComponent& owner;
    std::uint8_t tab = 0; // 0 ENTRÉES, 1 SORTIES
    juce::StringArray inputNames, outputNames;
    int firstRow = 0, firstColumn = 0;
    int hoverColumn = -1, hoverRow = -1;
    int pressColumn = -1, pressRow = -1;
    bool dragging = false;
    int dragColumn = -1, dragRow = -1;
    juce::TextButton inputsButton, outputsButton, addButton, oneToOneButton, clearButton, closeButton;
    juce::ScrollBar verticalBar { true }, horizontalBar { false };

private:
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void oneToOne();
    void clearAll();
    void connect (int row, int column);
    bool inputActive (int input) const;
    juce::String trackName (int track) const;

    JUCE_DECLARE_NON_COPYABLE (PatchView)
};
} // namespace orv
