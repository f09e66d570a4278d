#pragma once
#if ORV_BENCH_GUI
#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "tests/support/AnnouncingDevice.h"
#include "ui/Palette.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// The window's benchmarks of a recording: the main component on a 128-track tour, fed by an
// interface thread as a real one feeds it.
namespace orv::bench
{
constexpr int tracks = orv::maxTracks;
constexpr int block = 256;

inline juce::File freshFolder (const char* prefix)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile (juce::String (prefix) + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    f.createDirectory();
    return f;
}

// The main component on a 128-track tour, and an interface that delivers a block every 5.3 ms
// from its own thread, as a real one does.
struct Studio
{
    Studio()
    {
        orvo::ui::Palette::applyTheme (false);
        auto tour = orv::Tour::create (root, "Banc");
        tour->trackCount = tour->outputCount = tracks;
        tour->save();
        tour->addShow ("2026-12-21", {});
        properties = std::make_unique<juce::PropertiesFile> (root.getChildFile ("bench.settings"), orv::settings::options());
        main = std::make_unique<orv::MainComponent> (engine, *properties, root);
        main->stopBeats();
        main->setSize (1920, 1080);
        device.inputs.setRange (0, tracks, true);
        device.outputs.setRange (0, tracks, true);
        engine.audioDeviceAboutToStart (&device);
        main->applyPatch();
        interface = std::thread ([this] { deliver(); });
    }

    ~Studio()
    {
        running = false;
        interface.join();
        main = nullptr;
        root.deleteRecursively();
    }

    void deliver()
    {
        juce::AudioBuffer<float> wave (tracks, block), in (tracks, block), out (tracks, block);
        for (int c = 0; c < tracks; ++c)
            for (int i = 0; i < block; ++i)
                wave.setSample (c, i, std::sin ((float) (i + c) * 0.05f));
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::microseconds (block * 1000000 / 48000);
        for (int n = 0; running; ++n)
        {
            // a level of its own per input, moving from block to block, so the meters move
            for (int c = 0; c < tracks; ++c)
                juce::FloatVectorOperations::multiply (in.getWritePointer (c), wave.getReadPointer (c),
                                                       0.5f + 0.45f * std::sin ((float) n * 0.02f + (float) c), block);
            engine.audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), tracks, out.getArrayOfWritePointers(),
                                                     tracks, block, {});
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    juce::File root = freshFolder ("orv-rec-bench-");
    orv::Engine engine;
    orv::test::AnnouncingDevice device { {}, {} };
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<orv::MainComponent> main;
    std::atomic<bool> running { true };
    std::thread interface;
};

} // namespace orv::bench
#endif
