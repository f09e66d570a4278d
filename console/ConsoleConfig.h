#pragma once
#include <juce_core/juce_core.h>

/** Which console to follow and where to reach it; stored in the setting "console". */
namespace orv
{
struct ConsoleConfig
{
    // 0 none, 1 Midas HD96, 2 DiGiCo, 3 SSL Live, 4 dLive, 5 Avantis, 6 SQ
    int kind = 0;
    juce::String host;
    int port = 0;
    int listenPort = 0;
    int midiChannel = 1;

    // kind|host|port|listenPort|midiChannel; anything but five pieces gives the default.
    static ConsoleConfig fromString (const juce::String& text);
    juce::String toString() const;
};

/** A scene the console reported; either part may be empty. */
struct ConsoleScene
{
    juce::String number;
    juce::String name;
};
} // namespace orv
