#pragma once
#include <juce_graphics/juce_graphics.h>

#include "model/Naming.h"

/** The automatic track colour as a juce::Colour; GUI code only (the core has no graphics). */
namespace orv
{
inline juce::Colour autoColour (const juce::String& name)
{
    return juce::Colour (autoColourArgb (name));
}
} // namespace orv
