#pragma once
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/AnnouncingDevice.h"

#include <gtest/gtest.h>

// What the meter and patch view tests share: a tour of a chosen size, synthetic mouse events,
// and a paint of one child view into an image.
namespace orv::test
{
// A storage root with one tour of `tracks` tracks and `outputs` outputs and one date.
inline juce::File rootWithTour (const TempDir& temp, int tracks, int outputs)
{
    const auto root = temp / "root";
    root.createDirectory();
    auto tour = Tour::create (root, "Essai");
    tour->trackCount = tracks;
    tour->outputCount = outputs;
    tour->save();
    tour->addShow ("2026-12-21", "Lyon");
    return root;
}

// Adds a take recording tracks 0..n-1 to the open date and opens it.
inline void openTakeOf (MainComponent& m, int tracks)
{
    Take take;
    take.id = 1;
    for (int i = 0; i < tracks; ++i)
        take.tracks.push_back ({ i, "Prise " + juce::String (i + 1), "Audio/" + juce::String (i + 1) + ".wav" });
    m.show->takes.push_back (take);
    m.takeId = 1;
    m.refreshAll();
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1,
                                 juce::Point<float> downAt = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now,
                             clicks, false);
}

inline juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Colours that differ by no more than `tolerance` in every channel (antialiasing, rounding).
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Devices named "fake N" with N inputs and N / 2 outputs. Even-numbered devices give no channel
// names (the view then numbers them); the others name them "Micro 1", "Micro 2"...
class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType() : juce::AudioIODeviceType ("Fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "fake 8", "fake 16", "fake 64", "fake 7" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
    {
        return d == nullptr ? -1 : getDeviceNames (true).indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String& in) override
    {
        const auto name = in.isNotEmpty() ? in : out;
        return new Device (name, name.fromFirstOccurrenceOf (" ", false, false).getIntValue());
    }

    struct Device : AnnouncingDevice
    {
        Device (const juce::String& deviceName, int n) : AnnouncingDevice ({}, {})
        {
            name = deviceName;
            inputs.setRange (0, n, true);
            outputs.setRange (0, n / 2, true);
            named = n % 2 == 1;
            count = n;
        }
        juce::StringArray getInputChannelNames() override { return names ("Micro ", count); }
        juce::StringArray getOutputChannelNames() override { return names ("Sortie ", count / 2); }
        juce::StringArray names (const juce::String& prefix, int n) const
        {
            juce::StringArray result;
            for (int i = 0; named && i < n; ++i)
                result.add (prefix + juce::String (i + 1));
            return result;
        }
        bool named = false;
        int count = 0;
    };
};

// Makes "fake N" the engine's current device (the type is added on first use) and tells the
// engine it started, as a real device would.
inline bool useFakeDevice (Engine& engine, int inputs)
{
    auto& dm = engine.deviceManager;
    if (dm.getCurrentAudioDeviceType() != "Fake")
    {
        dm.addAudioDeviceType (std::make_unique<FakeDeviceType>());
        dm.setCurrentAudioDeviceType ("Fake", true);
    }
    auto setup = dm.getAudioDeviceSetup();
    setup.inputDeviceName = setup.outputDeviceName = "fake " + juce::String (inputs);
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
    if (dm.setAudioDeviceSetup (setup, true).isNotEmpty() || dm.getCurrentAudioDevice() == nullptr)
        return false;
    engine.audioDeviceAboutToStart (dm.getCurrentAudioDevice());
    return true;
}

inline std::string hex (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}
} // namespace orv::test
