/*
 * Rewrites the shared static colours for one theme and does nothing more: the caller has to
 * repaint the views and call OrvoLookAndFeel::refreshColours for the copies held there.
 */
#include "ui/Palette.h"

namespace orvo::ui
{
void Palette::applyTheme (bool useLight)
{
    light = useLight;
    // The light value comes first in each pair; all are opaque ARGB.
    const auto pick = [useLight] (juce::uint32 lightValue, juce::uint32 darkValue) {
        return juce::Colour (useLight ? lightValue : darkValue);
    };
    metal = pick (0xFFE3E5E9, 0xFF222326);
    metalLight = pick (0xFFF4F5F7, 0xFF2E2F33);
    metalDark = pick (0xFFD0D3D9, 0xFF17181A);
    edge = pick (0xFFA6AAB2, 0xFF44464B);
    ink = pick (0xFF1C1D20, 0xFFE8E8E6);
    inkSoft = pick (0xFF5B5F68, 0xFF8E9096);
    lane = pick (0xFFECEEF2, 0xFF1D1E21);
    laneAlt = pick (0xFFE4E7EC, 0xFF202125);
    lcd = pick (0xFFFAFBFC, 0xFF121315);
    red = pick (0xFFD63A40, 0xFFE5484D);
    amber = pick (0xFFDC8A16, 0xFFF0A232);
    green = pick (0xFF2E9D57, 0xFF3FB46A);
    blue = pick (0xFF2F74E6, 0xFF4C8DFF);
}
} // namespace orvo::ui
