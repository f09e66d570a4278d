#include "platform/DisplayRate.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
void settleUnknownDisplayRates()
{
    // The displays' list is the framework's own, read by each window as it is created and
    // again when its bounds change; a change of screens reads it afresh from the system.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        if (display.verticalFrequencyHz.value_or (0.0) < 1.0)
            display.verticalFrequencyHz = unknownDisplayRateHz;
}
} // namespace orv
