#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvo::ui
{
/** The thirteen named colours of the active theme, read by every view at paint time. */
struct Palette
{
    static inline juce::Colour metal, metalLight, metalDark, edge, ink, inkSoft, lane, laneAlt, lcd,
        red, amber, green, blue;

    /** True while the light theme is active. */
    static inline bool light = false;

    /** Sets `light` and every colour to the light or the dark theme. */
    static void applyTheme (bool light);
};
} // namespace orvo::ui
