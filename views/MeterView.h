#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orv
{
class MainComponent;

/** Every track as a tall peak meter filling the window, drawn from the meter values the main
    component's timer computes; a dBFS or dBu scale, peak holds, clip boxes and highest peaks. */
class MeterView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MeterView (MainComponent& owner);

    // Rebuilds the channel list, selects the owner's reference, lays out and repaints.
    void refresh();
    // The timer's repaint: only the meters, not the controls.
    void repaintMeters();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** Where one meter's parts lie (view coordinates). */
    struct Geometry
    {
        juce::Rectangle<float> column;  // the whole meter: line top to the usable bottom
        juce::Rectangle<float> readout; // the highest peak (top)
        juce::Rectangle<float> bar;     // inside the column margins
        juce::Rectangle<float> tag;     // the number box
        juce::Rectangle<float> dot;     // the arm dot
        juce::Point<float> nameCentre;
        float nameLength = 0;           // N, the name zone's length along the rotated text
        float width = 0;                // the column width c
    };
    Geometry geometry (int index) const; // index into channels
    // The bar's y of a value in dBFS.
    static float yOf (float dBFS, juce::Rectangle<float> bar);
    // The scale marks (in the shown unit, 0 dBFS = reference): reference, then every 6 dB down.
    static std::vector<int> marks (int reference);
    // The readout's text: the highest peak with the reference added, or an en dash for silence.
    static juce::String readoutText (float highest, int reference);
    // The channel under a point, or -1.
    int meterAt (juce::Point<float> p) const;

    MainComponent& owner;
    std::vector<int> channels;
    juce::Rectangle<int> gridArea;
    int lines = 1;
    int perLine = 1;
    juce::TextButton clearButton, namesButton;
    juce::ComboBox reference;

private:
    // The page without its levels, holds and readouts, redrawn only when what it shows changes.
    juce::Image backdrop;
    juce::String shownBackdrop;

    bool armed (int channel) const;
    bool dimmed (int channel) const;
    juce::String backdropKey() const;
    void paintBackdrop (juce::Graphics& g);
    void paintLevels (juce::Graphics& g);
    juce::String nameOf (int channel) const;
    void referenceChosen();

    JUCE_DECLARE_NON_COPYABLE (MeterView)
};
} // namespace orv
