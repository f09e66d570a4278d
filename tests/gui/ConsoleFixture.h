#pragma once
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/AnnouncingDevice.h"

#include <gtest/gtest.h>

/** A main component on a fresh storage root (a tour with today's date) and a device whose
    blocks the test delivers, for the console and pedal tests. */
namespace orv::test
{
struct ConsoleRig : DeviceRig
{
    explicit ConsoleRig (std::function<void (juce::PropertiesFile&)> prepare = {}, int tracks = 2)
        : DeviceRig (tracks, 48000.0, std::move (prepare))
    {
        inputs.clear();
        m.presentDialog = [this] (const juce::String& title, juce::Component* dialog) {
            presentedTitle = title;
            presented.reset (dialog);
        };
    }

    void setlist (const juce::StringArray& titles)
    {
        m.tour->setlist = titles;
        if (m.show != nullptr)
            m.show->setlist = titles;
    }

    void startRecording()
    {
        m.recordClicked();
        ASSERT_TRUE (m.isRecording()) << m.alert;
    }

    void feed (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            deliver();
    }

    std::int64_t recorded() const { return harness.engine.recorder.total.load(); }

    // The open take's song starts, as (title, position).
    std::vector<std::pair<juce::String, std::int64_t>> songs() const
    {
        std::vector<std::pair<juce::String, std::int64_t>> list;
        if (m.show != nullptr)
            for (const auto& s : m.show->songs)
                if (s.take == m.takeId)
                    list.emplace_back (s.title, s.position);
        return list;
    }

    juce::String presentedTitle;
    std::unique_ptr<juce::Component> presented;
};
} // namespace orv::test
