#if ORV_BENCH_GUI
#include "bench/Figures.h"
#include "bench/Studio.h"

#include <benchmark/benchmark.h>


// A 128-track recording driven from the window: the heartbeat must stay a small part of its
// 33 ms, starting a take must cost little more than creating its files, and the saves that
// markers and titles cause must never hold the message thread for a tick.
namespace
{
constexpr double tickSeconds = 0.033;
constexpr int tracks = orv::maxTracks;
using orv::bench::Studio;
using orv::bench::freshFolder;

void BM_TickWhileRecording128 (benchmark::State& state)
{
    Studio s;
    s.main->recordClicked();
    if (! s.main->isRecording())
    {
        state.SkipWithError (("the take did not start: " + s.main->alert).toRawUTF8());
        return;
    }
    for (auto _ : state)
        s.main->timerCallback();
    if (! s.main->isRecording())
        state.SkipWithError ("the take ended during the ticks");
    s.main->stopRecording();
}
BENCHMARK (BM_TickWhileRecording128)->Unit (benchmark::kMicrosecond)->Iterations (600);

// From Record to the recorder running: plan, 128 WAV files, the peaks file, the writer
// thread, the take filed in date.json. Each take is the first of a date of its own, as at the
// start of a show (a date that piles up dozens of 128-track takes would time its JSON instead).
void BM_TakeStart128 (benchmark::State& state)
{
    Studio s;
    int date = 0;
    for (auto _ : state)
    {
        s.main->recordClicked();
        state.PauseTiming();
        if (! s.main->isRecording())
        {
            state.SkipWithError (("the take did not start: " + s.main->alert).toRawUTF8());
            break;
        }
        juce::Thread::sleep (20);
        s.main->stopRecording();
        s.main->openShow (s.main->tour->addShow ("2026-12-21", "Salle " + juce::String (++date)));
        state.ResumeTiming();
    }
}
BENCHMARK (BM_TakeStart128)->Unit (benchmark::kMillisecond)->Iterations (8);

// The same 128 files created empty and closed, in a folder of their own each time.
void BM_Create128EmptyFiles (benchmark::State& state)
{
    const auto root = freshFolder ("orv-create-bench-");
    int round = 0;
    for (auto _ : state)
    {
        const auto folder = root.getChildFile ("Prise " + juce::String (++round));
        folder.createDirectory();
        for (int t = 0; t < tracks; ++t)
        {
            juce::FileOutputStream out (folder.getChildFile ("INPUT " + juce::String (t + 1).paddedLeft ('0', 2) + ".wav"), 65536);
            if (out.failedToOpen())
                state.SkipWithError ("cannot create a file");
        }
    }
    root.deleteRecursively();
}
BENCHMARK (BM_Create128EmptyFiles)->Unit (benchmark::kMillisecond)->Iterations (8);

// A marker press during a 128-track take: the longest time the message thread is held.
void BM_MarkerSaveWhileRecording128 (benchmark::State& state)
{
    Studio s;
    s.main->recordClicked();
    if (! s.main->isRecording())
    {
        state.SkipWithError ("the take did not start");
        return;
    }
    double longest = 0;
    for (auto _ : state)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        s.main->addMarker (-1);
        longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - t0);
        state.PauseTiming();
        juce::Thread::sleep (30);
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    s.main->stopRecording();
}
BENCHMARK (BM_MarkerSaveWhileRecording128)->Unit (benchmark::kMillisecond)->Iterations (60);
} // namespace

ORV_FIGURE ("ui.tick_recording", "<=", 0.1,
            [] (const orv::bench::Results& r) { return r.seconds ("BM_TickWhileRecording128") / tickSeconds; });
ORV_FIGURE ("take.start_vs_create", "<=", 3.0, orv::bench::ratio ("BM_TakeStart128", "BM_Create128EmptyFiles"));
ORV_INFO ("ui.tick_recording_us", "us", [] (const orv::bench::Results& r) { return r.seconds ("BM_TickWhileRecording128") * 1e6; });
ORV_INFO ("take.start_ms", "ms", [] (const orv::bench::Results& r) { return r.seconds ("BM_TakeStart128") * 1e3; });
ORV_INFO ("ui.save_stall_ms", "ms",
          [] (const orv::bench::Results& r) { return r.counter ("BM_MarkerSaveWhileRecording128", "longest_ms"); });
#endif
