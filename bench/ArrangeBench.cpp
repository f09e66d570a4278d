#if ORV_BENCH_GUI
#include "bench/BenchFolder.h"
#include "bench/Figures.h"
#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "ui/Palette.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

// The timeline is repainted from the 33 ms timer: a whole repaint of a full-HD timeline with
// 128 tracks of a 3-hour take, and a tick while 128 tracks record, must leave most of the tick
// to the rest of the program. A repaint holds the peak store's lock that the recorder's writer
// takes for every column: it must never hold it long enough for the ring to fill.
namespace
{
using Clock = std::chrono::steady_clock;
constexpr double tickSeconds = 0.033;
constexpr double rate = 48000;
constexpr int tracks = orv::maxTracks;

double since (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

// A tour of 128 tracks with one date and a take of 128 tracks of `seconds`, nothing on disk
// but the JSON files.
struct Timeline
{
    explicit Timeline (double seconds)
    {
        root = orv::bench::benchFolder ("orv-bench-arrange");
        auto tour = orv::Tour::create (root, "Bench");
        tour->trackCount = tour->outputCount = tracks;
        for (int i = 0; i < tracks; ++i)
            tour->channels[(size_t) i].name = "Voie " + juce::String (i + 1);
        tour->save();
        auto* show = tour->addShow ("2026-12-21", "Paris");
        show->setlist = { "Intro", "Balade", "Final" };
        orv::Take take;
        take.id = 1;
        take.sampleRate = rate;
        take.length = (std::int64_t) (seconds * rate);
        for (int i = 0; i < tracks; ++i)
            take.tracks.push_back ({ i, tour->channels[(size_t) i].name, "Audio/Prise 1/" + juce::String (i + 1) + ".wav" });
        // 200 spans of the loss ledger, drawn in the ruler and across the lanes at every repaint
        for (int k = 0; k < 200; ++k)
            take.losses.push_back ({ (std::int64_t) ((k + 0.25) * seconds / 200 * rate), k % 2 == 0 ? (std::int64_t) (rate / 2) : 256,
                                     k % 2 == 0 ? orv::LossCause::disk : orv::LossCause::overrun });
        show->takes.push_back (take);
        for (int k = 0; k < 12; ++k)
        {
            show->songs.push_back ({ show->setlist[k % 3], 1, (std::int64_t) (k * seconds / 12 * rate) });
            orv::Marker m;
            m.id = "m" + juce::String (k);
            m.name = "Marqueur " + juce::String (k + 1);
            m.take = 1;
            m.position = (std::int64_t) ((k + 0.5) * seconds / 12 * rate);
            show->markers.push_back (m);
        }
        show->save();

        orvo::ui::Palette::applyTheme (false);
        properties = std::make_unique<juce::PropertiesFile> (root.getChildFile ("bench.settings"), orv::settings::options());
        main = std::make_unique<orv::MainComponent> (engine, *properties, root);
        main->stopBeats();
        main->builder.stopThread (4000); // no peaks build: the store is made below
        main->buildProgress = -1.0f;
        main->setSize (1920, 1080);
    }

    ~Timeline()
    {
        main = nullptr;
        root.deleteRecursively();
    }

    // Fills the open take's store with varied peaks for its whole length.
    void fillPeaks()
    {
        auto store = std::make_shared<orv::TrackPeaks>();
        store->reset (tracks);
        const auto columns = main->takeLength() / orv::samplesPerPeak (rate);
        std::vector<std::uint8_t> column ((size_t) tracks);
        for (std::int64_t c = 0; c < columns; ++c)
        {
            for (int t = 0; t < tracks; ++t)
                column[(size_t) t] = (std::uint8_t) ((c * 37 + t * 91 + (c / 50) * 13) & 0xFF);
            store->append (column.data());
        }
        main->peaks = store;
    }

    orv::ArrangeView& view() { return main->arrange; }

    juce::File root;
    orv::Engine engine;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<orv::MainComponent> main;
};

Timeline& threeHours()
{
    static Timeline t (3 * 3600);
    static const bool filled = (t.fillPeaks(), true);
    (void) filled;
    return t;
}

// A whole repaint of the timeline at 1920 x 1080, the lane image redrawn from the peaks.
void paintWhole (benchmark::State& state, bool zoomedOut)
{
    auto& t = threeHours();
    auto& v = t.view();
    v.setBounds (0, 0, 1920, 1080);
    v.fitHeights = true;
    v.showAll();
    if (! zoomedOut)
        v.setView (3600, 2.0); // 25 columns per pixel
    if (v.rows.size() != (size_t) tracks)
    {
        state.SkipWithError ("the 128-track take did not open");
        return;
    }
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    double longestRender = 0;
    for (auto _ : state)
    {
        v.imageDirty = true;
        juce::Graphics g (image);
        v.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    // The lock is held for one render pass: time passes alone, the longest of a few.
    for (int i = 0; i < 5; ++i)
    {
        const auto start = Clock::now();
        v.render (0, v.laneImage.getWidth());
        longestRender = std::max (longestRender, since (start));
    }
    state.counters["lockMs"] = longestRender * 1e3;
}

void BM_ArrangePaintZoomedOut (benchmark::State& state) { paintWhole (state, true); }
void BM_ArrangePaintMidZoom (benchmark::State& state) { paintWhole (state, false); }
BENCHMARK (BM_ArrangePaintZoomedOut)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ArrangePaintMidZoom)->Unit (benchmark::kMillisecond);

// A recording of 128 tracks started on the engine's recorder, the timeline drawing its store.
struct Recording
{
    Recording() : timeline (1)
    {
        auto* show = timeline.main->show;
        auto& take = show->takes.front();
        take.id = 2;
        take.length = 0;
        take.inProgress = true;
        for (auto& track : take.tracks)
            track.file = "Audio/Prise 2/" + juce::File (track.file).getFileName();
        started = recorder().start (take, show->dir).ok();
        timeline.main->takeId = 2;
        timeline.main->peaks = recorder().peaks;
        timeline.main->refreshAll();
        timeline.view().setBounds (0, 0, 1920, 1080);
        timeline.view().showAll();
        for (auto& track : signal)
        {
            track.resize (256);
            for (size_t i = 0; i < track.size(); ++i)
                track[i] = 0.5f * (float) std::sin ((double) i * 0.05);
        }
        for (auto& track : signal)
            channels.push_back (track.data());
    }

    ~Recording() { recorder().stop(); }

    orv::Recorder& recorder() { return timeline.engine.recorder; }

    // One block as the audio callback hands it over.
    void block() { recorder().push (channels.data(), tracks, 256); }

    Timeline timeline;
    bool started = false;
    std::vector<std::vector<float>> signal = std::vector<std::vector<float>> ((size_t) tracks);
    std::vector<const float*> channels;
};

// One tick of the view while 128 tracks record: a tick's worth of audio arrives (as the audio
// callback would hand it), then the tick draws the new strip and the strips it asked for are painted.
void BM_ArrangeTickRecording (benchmark::State& state)
{
    Recording r;
    auto& v = r.timeline.view();
    if (! r.started || ! r.timeline.main->isRecording())
    {
        state.SkipWithError ("the recording did not start");
        return;
    }
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    {
        juce::Graphics g (image);
        v.paintEntireComponent (g, true);
    }
    const int perTick = (int) (rate * tickSeconds / 256);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int b = 0; b < perTick; ++b)
            r.block();
        // The writer computes the columns on its own thread; the tick finds what it has done.
        const auto target = r.recorder().total.load() / orv::samplesPerPeak (rate);
        for (int spins = 0; spins < 200; ++spins)
        {
            {
                const juce::ScopedLock held (r.recorder().peaks->lock);
                if (r.recorder().peaks->count >= target)
                    break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        state.ResumeTiming();

        const auto before = v.renderedColumns;
        v.tick();
        // What the window would repaint: the new strip, the playhead and the header meters.
        const double columnsPerPixel = 50.0 / v.pixelsPerSecond;
        const int x0 = v.laneArea.getX() + (int) (before / columnsPerPixel) - 10;
        const int x1 = v.laneArea.getX() + (int) (v.renderedColumns / columnsPerPixel) + 10;
        juce::Graphics g (image);
        g.reduceClipRegion (juce::Rectangle<int> (x0, v.rulerArea.getY(), x1 - x0, v.laneArea.getBottom() - v.rulerArea.getY()));
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, 1920, 1080));
        v.paintEntireComponent (g, true);
        juce::Graphics meters (image);
        meters.reduceClipRegion (v.headerArea.getRight() - 72, v.headerArea.getY(), 44, v.headerArea.getHeight());
        v.paintEntireComponent (meters, true);
        benchmark::ClobberMemory();
    }
    if (r.recorder().lost.load() != 0)
        state.SkipWithError ("the recorder lost samples");
}
BENCHMARK (BM_ArrangeTickRecording)->Unit (benchmark::kMillisecond)->Iterations (150);

// A 128-track recording fed in real time for 4 s while the timeline is redrawn whole as fast as
// it can be: the writer waits for the lock at every column and must never lose a block.
void BM_ArrangeRepaintWhileRecording (benchmark::State& state)
{
    for (auto _ : state)
    {
        Recording r;
        auto& v = r.timeline.view();
        if (! r.started)
        {
            state.SkipWithError ("the recording did not start");
            return;
        }
        std::atomic<bool> done { false };
        std::thread callback ([&] {
            const auto start = Clock::now();
            for (std::int64_t blocks = 0; blocks * 256 < (std::int64_t) (4 * rate); ++blocks)
            {
                std::this_thread::sleep_until (start + std::chrono::microseconds ((std::int64_t) (blocks * 256 * 1e6 / rate)));
                r.block();
            }
            done = true;
        });
        juce::Image image (juce::Image::ARGB, 1920, 1080, true);
        int frames = 0;
        while (! done.load())
        {
            v.imageDirty = true;
            juce::Graphics g (image);
            v.paintEntireComponent (g, true);
            ++frames;
        }
        callback.join();
        r.recorder().stop();
        state.counters["lost"] = (double) r.recorder().lost.load();
        state.counters["frames"] = frames;
        if (r.recorder().lost.load() != 0)
            state.SkipWithError ("the recorder lost samples while the timeline was redrawn");
    }
}
BENCHMARK (BM_ArrangeRepaintWhileRecording)->Unit (benchmark::kSecond)->Iterations (1);
} // namespace

ORV_FIGURE ("ui.arrange_paint", "<=", 0.25, [] (const orv::bench::Results& r) {
    return std::max (r.seconds ("BM_ArrangePaintZoomedOut"), r.seconds ("BM_ArrangePaintMidZoom")) / tickSeconds;
});
ORV_FIGURE ("ui.arrange_tick_recording", "<=", 0.05,
            [] (const orv::bench::Results& r) { return r.seconds ("BM_ArrangeTickRecording") / tickSeconds; });
ORV_INFO ("ui.arrange_paint_zoomed_out_ms", "ms",
          [] (const orv::bench::Results& r) { return r.seconds ("BM_ArrangePaintZoomedOut") * 1e3; });
ORV_INFO ("ui.arrange_paint_mid_zoom_ms", "ms",
          [] (const orv::bench::Results& r) { return r.seconds ("BM_ArrangePaintMidZoom") * 1e3; });
ORV_INFO ("ui.arrange_lock_hold_ms", "ms", [] (const orv::bench::Results& r) {
    return std::max (r.counter ("BM_ArrangePaintZoomedOut", "lockMs"), r.counter ("BM_ArrangePaintMidZoom", "lockMs"));
});
ORV_INFO ("ui.arrange_recording_lost_samples", "samples",
          [] (const orv::bench::Results& r) { return r.counter ("BM_ArrangeRepaintWhileRecording", "lost"); });
ORV_INFO ("ui.arrange_repaints_while_recording", "frames",
          [] (const orv::bench::Results& r) { return r.counter ("BM_ArrangeRepaintWhileRecording", "frames"); });
#endif
