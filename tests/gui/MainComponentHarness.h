#pragma once
#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "tests/support/AnnouncingDevice.h"
#include "tests/support/TestSupport.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include <dlfcn.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace orv::test
{
// Serves posted messages until the condition holds or the time is up.
template <typename Condition>
bool pumpUntil (Condition done, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Opens the X display and lets the test process live without a window manager: Xvfb has none,
// so its atoms are missing, and Xlib's default handler would end the process on the first
// BadAtom (the program itself runs with JUCE's handler).
inline void openDisplayWithoutWindowManager()
{
    juce::Desktop::getInstance(); // opens the display, so that libX11 is loaded
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
}

// An engine without a device, a settings file in a temporary folder, and a main component
// opened on `root` (no window: everything runs headless).
struct MainHarness
{
    explicit MainHarness (const juce::File& root, std::function<void (juce::PropertiesFile&)> prepare = {})
    {
        orvo::ui::Palette::applyTheme (false);
        properties = std::make_unique<juce::PropertiesFile> (settingsDir / "test.settings", orv::settings::options());
        if (prepare)
            prepare (*properties);
        main = std::make_unique<MainComponent> (engine, *properties, root);
        main->stopBeats(); // tests drive the ticks themselves
    }

    ~MainHarness()
    {
        main = nullptr;
        pumpFor (20); // drop what the component posted
    }

    TempDir settingsDir;
    Engine engine;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MainComponent> main;
};

// A main component on a fresh storage root, with `tracks` tracks and outputs on a device whose
// blocks the test delivers itself.
struct DeviceRig
{
    explicit DeviceRig (int tracks, double rate = 48000.0, std::function<void (juce::PropertiesFile&)> prepare = {})
        : harness (temp / "racine", std::move (prepare)), m (*harness.main), device ({}, {}, rate)
    {
        device.inputs.setRange (0, tracks, true);
        device.outputs.setRange (0, tracks, true);
        harness.engine.audioDeviceAboutToStart (&device);
        m.tour->trackCount = tracks;
        m.tour->outputCount = tracks;
        m.applyPatch();
        m.saveTour();
        inputs.setSize (tracks, block);
        outputs.setSize (tracks, block);
    }

    // One audio block of `inputs` through the engine.
    void deliver()
    {
        harness.engine.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), inputs.getNumChannels(),
                                                         outputs.getArrayOfWritePointers(), outputs.getNumChannels(),
                                                         block, {});
    }

    TempDir temp;
    MainHarness harness;
    MainComponent& m;
    AnnouncingDevice device;
    juce::AudioBuffer<float> inputs, outputs;
    static constexpr int block = 256;
};

// A copy of tests/fixtures/opening/<name> in a temporary folder (opening may write there).
inline juce::File copyFixture (const TempDir& into, const juce::String& name)
{
    const auto target = into / name;
    fixture ("opening/" + name).copyDirectoryTo (target);
    return target;
}
} // namespace orv::test
