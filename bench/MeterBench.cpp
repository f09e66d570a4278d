/*
 * Times one repaint of the meter area and reports it as a share of the tick. The fixture saves a
 * tour with the maximum number of tracks in a temporary folder, then opens the main component on
 * that folder in meter mode. Each iteration writes meter values straight into the component and
 * paints it into an in-memory image. The figures find the result by the benchmark's name as a
 * string, so renaming the function means changing them too.
 */
#if ORV_BENCH_GUI
#include "bench/Figures.h"
#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "ui/Palette.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The meter page is repainted on every 33 ms tick: 128 moving meters on a full-HD window must
// leave nearly all of the tick to the rest of the program.
namespace
{
constexpr double tickSeconds = 0.033;

struct MeterWindow
{
    MeterWindow()
    {
        // The random suffix keeps runs apart, as the destructor deletes the whole folder.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("orv-meter-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        root.createDirectory();
        {
            auto tour = orv::Tour::create (root, juce::String::fromUTF8 ("Grande tournée"));
            tour->trackCount = tour->outputCount = orv::maxTracks;
            for (int i = 0; i < orv::maxTracks; ++i)
                tour->channels[(size_t) i].name = "Voie " + juce::String (i + 1);
            tour->save();
            tour->addShow ("2026-12-21", "Paris");
        }
        orvo::ui::Palette::applyTheme (false);
        properties = std::make_unique<juce::PropertiesFile> (root.getChildFile ("bench.settings"), orv::settings::options());
        main = std::make_unique<orv::MainComponent> (engine, *properties, root);
        main->stopBeats();
        main->setSize (1920, 1080);
        main->setMeterMode (true);
    }

    ~MeterWindow()
    {
        // The component goes first, while its folder, engine and settings still exist.
        main = nullptr;
        root.deleteRecursively();
    }

    // What the timer's repaint of the meter area costs: the window's background and the meters
    // under the area, with new levels.
    void tick (juce::Image& image, int frame)
    {
        for (int i = 0; i < orv::maxTracks; ++i)
        {
            // Levels swing between -40 and -2; 0.3 per track spreads the meters out, 0.07 per
            // frame moves them between paints.
            const float phase = (float) frame * 0.07f + (float) i * 0.3f;
            main->level[(size_t) i] = -40.0f + 38.0f * std::abs (std::sin (phase));
            main->hold[(size_t) i] = main->level[(size_t) i] + 3.0f;
            main->highest[(size_t) i] = -1.0f - (float) (i % 20);
            main->clip[(size_t) i] = i % 17 == 0;
        }
        juce::Graphics g (image);
        // The grid's rectangle is shifted by the meters' position into the coordinates the main
        // component paints in.
        const auto area = main->meters.gridArea + main->meters.getPosition();
        g.reduceClipRegion (area);
        main->paintEntireComponent (g, true);
    }

    juce::File root;
    orv::Engine engine;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<orv::MainComponent> main;
};

void BM_PaintMeterPage (benchmark::State& state)
{
    MeterWindow w;
    // Without this check, a page showing no meters would pass as a very fast paint.
    if (w.main->meters.channels.size() != (size_t) orv::maxTracks || ! w.main->meters.isVisible())
    {
        state.SkipWithError ("the meter page of the 128-track tour is not shown");
        return;
    }
    juce::Image image (juce::Image::RGB, 1920, 1080, true); // an opaque window's backing image
    int frame = 0;
    for (auto _ : state)
    {
        w.tick (image, ++frame);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintMeterPage)->Unit (benchmark::kMillisecond);
} // namespace

// A limit of 0.1 allows 3.3 ms of the 33 ms tick.
ORV_FIGURE ("ui.meters_paint", "<=", 0.1,
            [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintMeterPage") / tickSeconds; });
ORV_INFO ("ui.meters_paint_ms", "ms", [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintMeterPage") * 1e3; });
#endif
