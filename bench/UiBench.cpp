/*
 * Times the main window with a 128-track tour: a whole repaint at rest, the same repaint during a
 * take, and opening the window. For the first and last, a tour is written to a temporary folder
 * and the component is built on that folder; the recording case uses the shared Studio and its
 * interface thread. Repaints go to an image in memory, so no screen is needed. The entries at the
 * end turn the measured times into one limit and three plain values.
 */
#if ORV_BENCH_GUI
#include "bench/Figures.h"
#include "bench/Studio.h"
#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "ui/Palette.h"

#include <benchmark/benchmark.h>

// The main window is repainted from the 33 ms timer: a whole repaint of a full-HD window with a
// 128-track tour open must leave most of the tick to the rest of the program.
namespace
{
constexpr double tickSeconds = 0.033;

// A storage root holding one tour of 128 tracks with a date and a take of 128 tracks.
struct BigTour
{
    // The component is later given only the root folder, so the tour, the date and the take must
    // be saved to disk here.
    BigTour()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("orv-ui-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        root.createDirectory();
        auto tour = orv::Tour::create (root, juce::String::fromUTF8 ("Grande tournée"));
        tour->trackCount = tour->outputCount = orv::maxTracks;
        for (int i = 0; i < orv::maxTracks; ++i)
            tour->channels[(size_t) i].name = "Voie " + juce::String (i + 1);
        tour->save();
        auto* show = tour->addShow ("2026-12-21", "Paris");
        orv::Take take;
        take.id = 1;
        // The take only lists its 128 WAV names; no audio is written. Indexes start at 0 and file
        // names at 1, so index 0 is Audio/Prise 1/1.wav.
        for (int i = 0; i < orv::maxTracks; ++i)
            take.tracks.push_back ({ i, tour->channels[(size_t) i].name, "Audio/Prise 1/" + juce::String (i + 1) + ".wav" });
        show->takes.push_back (take);
        show->save();
    }

    ~BigTour() { root.deleteRecursively(); }

    juce::File root;
};

struct Window
{
    Window()
    {
        orvo::ui::Palette::applyTheme (false);
        properties = std::make_unique<juce::PropertiesFile> (tour.root.getChildFile ("bench.settings"), orv::settings::options());
        main = std::make_unique<orv::MainComponent> (engine, *properties, tour.root);
        main->stopBeats();
        main->setSize (1920, 1080);
        main->status = juce::String::fromUTF8 ("Cliquez encore sur STOP pour arrêter l'enregistrement");
        main->updateInfo();
    }

    // Members are destroyed in reverse order: main goes before the properties and engine it was
    // built with, and tour, which deletes the folder, goes last.
    BigTour tour;
    orv::Engine engine;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<orv::MainComponent> main;
};

void BM_PaintMainWindow (benchmark::State& state)
{
    Window w;
    // Without the tour, a nearly empty window would be painted and timed as if it were the full
    // one.
    if (w.main->tour == nullptr || w.main->tour->trackCount != orv::maxTracks)
    {
        state.SkipWithError ("the 128-track tour did not open");
        return;
    }
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        w.main->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_PaintMainWindow)->Unit (benchmark::kMillisecond);

// The same whole repaint while 128 tracks record: the timeline grows and every meter moves,
// each repaint after a heartbeat as the 33 ms timer gives it.
void BM_PaintMainWindowRecording (benchmark::State& state)
{
    orv::bench::Studio s;
    s.main->recordClicked();
    if (! s.main->isRecording())
    {
        state.SkipWithError (("the take did not start: " + s.main->alert).toRawUTF8());
        return;
    }
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    for (auto _ : state)
    {
        // The heartbeat runs before each repaint, but its own cost stays out of the repaint time.
        state.PauseTiming();
        s.main->timerCallback();
        state.ResumeTiming();
        juce::Graphics g (image);
        s.main->paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    if (! s.main->isRecording())
        state.SkipWithError ("the take ended during the repaints");
    s.main->stopRecording();
}
BENCHMARK (BM_PaintMainWindowRecording)->Unit (benchmark::kMillisecond);

// Each iteration times both the construction and the destruction of the component, as it lives in
// the loop's scope; the tour's files are written once, before the loop.
void BM_OpenMainWindow (benchmark::State& state)
{
    BigTour tour;
    orvo::ui::Palette::applyTheme (false);
    orv::Engine engine;
    juce::PropertiesFile properties (tour.root.getChildFile ("bench.settings"), orv::settings::options());
    for (auto _ : state)
    {
        orv::MainComponent main (engine, properties, tour.root);
        benchmark::DoNotOptimize (main.tour.get());
    }
}
BENCHMARK (BM_OpenMainWindow)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

// A repaint of 8.25 ms gives 8.25 / 33 = 0.25, just at the limit.
ORV_FIGURE ("ui.paint_main_tick", "<=", 0.25,
            [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintMainWindowRecording") / tickSeconds; });
ORV_INFO ("ui.paint_main_recording_ms", "ms",
          [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintMainWindowRecording") * 1e3; });
ORV_INFO ("ui.paint_main_ms", "ms", [] (const orv::bench::Results& r) { return r.seconds ("BM_PaintMainWindow") * 1e3; });
ORV_INFO ("ui.open_main_window_ms", "ms", [] (const orv::bench::Results& r) { return r.seconds ("BM_OpenMainWindow") * 1e3; });
#endif
