#if ORV_BENCH_GUI
#include "bench/Figures.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <benchmark/benchmark.h>

// The main window's background is painted on every display refresh: the metal must stay a pair of
// fills, with its texture made once per theme.
namespace
{
constexpr int windowWidth = 1440, windowHeight = 900;

void BM_PaintMetal (benchmark::State& state)
{
    orvo::ui::Palette::applyTheme (false);
    juce::Image image (juce::Image::ARGB, windowWidth, windowHeight, true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();
    orvo::ui::OrvoLookAndFeel::paintMetal (g, area);
    for (auto _ : state)
    {
        orvo::ui::OrvoLookAndFeel::paintMetal (g, area);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintMetal);

void BM_PaintTwoFlatFills (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, windowWidth, windowHeight, true);
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();
    for (auto _ : state)
    {
        g.setColour (juce::Colour (0xFF222326));
        g.fillRect (area);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0F));
        g.fillRect (area);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintTwoFlatFills);

// A window of a size not painted before (a resize): more sizes in turn than the surfaces kept, so
// every paint builds its surface, against two plain fills of the same sizes.
constexpr int newSizes = 8;

juce::Rectangle<float> newSize (int k)
{
    return { 0.0f, 0.0f, (float) (windowWidth - k % newSizes), (float) (windowHeight - k % newSizes) };
}

void BM_PaintMetalNewSize (benchmark::State& state)
{
    orvo::ui::Palette::applyTheme (false);
    juce::Image image (juce::Image::ARGB, windowWidth, windowHeight, true);
    juce::Graphics g (image);
    orvo::ui::OrvoLookAndFeel::paintMetal (g, newSize (0)); // the texture, made once per theme
    int k = 1;
    for (auto _ : state)
    {
        orvo::ui::OrvoLookAndFeel::paintMetal (g, newSize (k++));
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintMetalNewSize);

void BM_PaintTwoFlatFillsNewSize (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, windowWidth, windowHeight, true);
    juce::Graphics g (image);
    int k = 1;
    for (auto _ : state)
    {
        const auto area = newSize (k++);
        g.setColour (juce::Colour (0xFF222326));
        g.fillRect (area);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0F));
        g.fillRect (area);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintTwoFlatFillsNewSize);

void BM_PaintRecess (benchmark::State& state)
{
    orvo::ui::Palette::applyTheme (false);
    juce::Image image (juce::Image::ARGB, 400, 120, true);
    juce::Graphics g (image);
    for (auto _ : state)
    {
        orvo::ui::OrvoLookAndFeel::paintRecess (g, { 10, 10, 380, 100 }, orvo::ui::Palette::lcd, 6.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintRecess);
} // namespace

ORV_FIGURE ("ui.paint_metal_vs_flat", "<=", 1.5, orv::bench::ratio ("BM_PaintMetal", "BM_PaintTwoFlatFills"));
ORV_FIGURE ("ui.paint_metal_new_size_vs_flat", "<=", 3.0,
            orv::bench::ratio ("BM_PaintMetalNewSize", "BM_PaintTwoFlatFillsNewSize"));
ORV_INFO ("ui.paint_metal_ms", "ms", [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintMetal") * 1e3; });
ORV_INFO ("ui.paint_recess_us", "us", [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintRecess") * 1e6; });
#endif
