/*
 * Prints the pixel widths of sample French interface texts in three sizes and weights of the sans
 * font, to be read from the output. It checks nothing, so it passes whatever the widths are.
 */
#include "tests/gui/MainComponentHarness.h"
#include "ui/OrvoLookAndFeel.h"
#include <gtest/gtest.h>
namespace {
TEST (ZzShotTmp, Widths)
{
    auto b = orvo::ui::OrvoLookAndFeel::sans (11.5f, true);
    auto c = orvo::ui::OrvoLookAndFeel::sans (12.0f, false);
    auto l = orvo::ui::OrvoLookAndFeel::sans (11.0f, true);
    for (auto t : { "TOUT ARMER", "AUCUN", "NOMS...", "+ PISTES", "+ MARQUEUR", "TOUT VOIR", "SETLIST", "MARQUEURS", "VU-MÈTRES", "PATCH", "CONSOLE", "OPTIONS", "Aucune prise", "Prise 12", "21/12/2026  Olympia", "Tournée 2026", "Ma tournée", "-", "+" })
        std::printf ("%s b11.5 %.1f\n", t, b.getStringWidthFloat (juce::String::fromUTF8 (t)));
    // Both texts are plain ASCII, so they need no fromUTF8, unlike the lists with accented
    // letters.
    for (auto t : { "TEMPS", "HAUT." })
        std::printf ("%s b11 %.1f\n", t, l.getStringWidthFloat (t));
    for (auto t : { "Écoute stéréo, sorties 1-2", "Balance virtuelle : piste n vers sortie n" })
        std::printf ("%s p12 %.1f\n", t, c.getStringWidthFloat (juce::String::fromUTF8 (t)));
}
}
