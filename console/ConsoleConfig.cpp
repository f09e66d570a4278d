/*
 * Turns a ConsoleConfig into one line of text joined by "|" and back, so it can be kept as a
 * setting.
 */
#include "console/ConsoleConfig.h"

namespace orv
{
ConsoleConfig ConsoleConfig::fromString (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, "|", "");
    // addTokens gives one piece for an empty text; the stored form needs five.
    if (text.isEmpty() || pieces.size() != 5)
        return {};

    ConsoleConfig config;
    // getIntValue gives 0 for text without a number: a kind of 9 becomes 6, a blank channel
    // becomes 1.
    config.kind = juce::jlimit (0, 6, pieces[0].getIntValue());
    config.host = pieces[1];
    config.port = pieces[2].getIntValue();
    config.listenPort = pieces[3].getIntValue();
    config.midiChannel = juce::jlimit (1, 16, pieces[4].getIntValue());
    return config;
}

juce::String ConsoleConfig::toString() const
{
    return juce::String (kind) + "|" + host + "|" + juce::String (port) + "|" + juce::String (listenPort) + "|"
         + juce::String (midiChannel);
}
} // namespace orv
