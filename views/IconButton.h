#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
/** A transport button: a rounded face and one vector icon, no text, never takes the keyboard focus. */
class IconButton : public juce::Button
{
public:
    /** `kind`: 0 return to start, 1 stop, 2 play, 3 pause, 4 record, 5 loop (other values: no icon). */
    IconButton (int kind, juce::Colour colour);

    /** Paints the button lit while its toggle state is off (the stop button's two-click confirmation). */
    bool highlight = false;
    int kind;
    /** The face colour when lit. */
    juce::Colour colour;

protected:
    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void enablementChanged() override;
};
} // namespace orv
