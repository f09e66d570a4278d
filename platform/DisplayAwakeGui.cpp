#include "platform/DisplayAwake.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
void keepDisplayAwake (bool awake)
{
    juce::Desktop::setScreenSaverEnabled (! awake);
}

bool displayKeptAwake()
{
    return ! juce::Desktop::isScreenSaverEnabled();
}
} // namespace orv
