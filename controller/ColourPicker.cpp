/*
 * Listens to its own colour changes and passes them to onPick.
 */
#include "controller/ColourPicker.h"

namespace orv
{
ColourPicker::ColourPicker()
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showColourspace, 6, 6)
{
    addChangeListener (this);
    setSize (280, 260);
}

ColourPicker::~ColourPicker()
{
    // Stops listening before onClose runs, so onPick gets no further change from here on.
    removeChangeListener (this);
    if (onClose)
        onClose();
}

void ColourPicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (onPick)
        onPick (getCurrentColour().withAlpha ((juce::uint8) 0xFF));
}
} // namespace orv
