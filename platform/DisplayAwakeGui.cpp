#include "platform/DisplayAwake.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
void keepDisplayAwake (bool awake)
{
    // Without a display (a headless run) there is no screen saver to hold off.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    juce::Desktop::setScreenSaverEnabled (! awake);
}

bool displayKeptAwake()
{
    return ! juce::Desktop::isScreenSaverEnabled();
}
} // namespace orv
