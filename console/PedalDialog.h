#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
class MainComponent;

/** Learns and clears the two pedal commands (marker, next title). While open it is told of
    each learnt command; it holds its owner through a safe pointer and does nothing once the
    main component is gone. */
class PedalDialog : public juce::Component
{
public:
    explicit PedalDialog (MainComponent& owner);
    ~PedalDialog() override;

    // Button texts from the owner's state, then a repaint.
    void update();
    void learn (int row);
    void clear (int row);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // "Aucune commande", or "CC 64, canal 1" and the like.
    static juce::String commandText (int code);

    juce::Component::SafePointer<MainComponent> owner;
    juce::TextButton learnButtons[2], clearButtons[2];

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalDialog)
};
} // namespace orv
