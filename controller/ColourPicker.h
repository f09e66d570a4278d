#pragma once
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace orv
{
/** The free colour choice of the colour menus: reports every change, opaque. */
class ColourPicker : public juce::ColourSelector, public juce::ChangeListener
{
public:
    ColourPicker();
    ~ColourPicker() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::function<void (juce::Colour)> onPick;
    // Called once when the picker goes away (its box closed): the moment to save.
    std::function<void()> onClose;
};
} // namespace orv
