/*
 * Switches the palette between its dark and light themes and compares each listed colour, and the
 * light flag, with fixed ARGB values. The palette is static state shared by the whole process, so
 * expectTheme sees whatever the latest applyTheme left, and the test ends on dark.
 */
#include "ui/Palette.h"

#include <gtest/gtest.h>

using orvo::ui::Palette;

namespace
{
struct Entry
{
    const char* name;
    // Points at the palette's own colour rather than copying it, so one table can be read again
    // after each switch.
    const juce::Colour* colour;
    juce::uint32 light, dark;
};

const Entry entries[] = {
    { "metal", &Palette::metal, 0xFFE3E5E9, 0xFF222326 },
    { "metalLight", &Palette::metalLight, 0xFFF4F5F7, 0xFF2E2F33 },
    { "metalDark", &Palette::metalDark, 0xFFD0D3D9, 0xFF17181A },
    { "edge", &Palette::edge, 0xFFA6AAB2, 0xFF44464B },
    { "ink", &Palette::ink, 0xFF1C1D20, 0xFFE8E8E6 },
    { "inkSoft", &Palette::inkSoft, 0xFF5B5F68, 0xFF8E9096 },
    { "lane", &Palette::lane, 0xFFECEEF2, 0xFF1D1E21 },
    { "laneAlt", &Palette::laneAlt, 0xFFE4E7EC, 0xFF202125 },
    { "lcd", &Palette::lcd, 0xFFFAFBFC, 0xFF121315 },
    { "red", &Palette::red, 0xFFD63A40, 0xFFE5484D },
    { "amber", &Palette::amber, 0xFFDC8A16, 0xFFF0A232 },
    { "green", &Palette::green, 0xFF2E9D57, 0xFF3FB46A },
    { "blue", &Palette::blue, 0xFF2F74E6, 0xFF4C8DFF },
};

void expectTheme (bool light)
{
    EXPECT_EQ (Palette::light, light);
    for (const auto& e : entries)
        EXPECT_EQ (e.colour->getARGB(), light ? e.light : e.dark) << e.name << (light ? " light" : " dark");
}
} // namespace

TEST (Palette, EveryEntryFollowsTheThemeBothWays)
{
    Palette::applyTheme (false);
    expectTheme (false);
    Palette::applyTheme (true);
    expectTheme (true);
    Palette::applyTheme (false);
    expectTheme (false);
    Palette::applyTheme (false);
}
