#pragma once
#include "controller/Menus.h"
#include "controller/TextDialog.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace orv::test
{
// A main component on a fresh storage root, with its dialogs and call-outs caught.
struct Rig
{
    Rig() : h (temp / "racine")
    {
        m.presentDialog = [this] (const juce::String& title, juce::Component* d) {
            titles.add (title);
            dialogs.emplace_back (d);
        };
        m.presentCallOut = [this] (std::unique_ptr<juce::Component> c, juce::Rectangle<int> area) {
            callOut = std::move (c);
            callOutArea = area;
        };
    }

    ~Rig() { m.engine.recorder.recording.store (false); }

    TextDialog* text() const { return dialogs.empty() ? nullptr : dynamic_cast<TextDialog*> (dialogs.back().get()); }

    // Pretends a take is running: every refusal rule looks at this flag.
    void recording (bool on) { m.engine.recorder.recording.store (on); }

    // The tour as its file now holds it.
    std::unique_ptr<Tour> saved() const
    {
        juce::StringArray problems;
        return Tour::load (m.tour->dir, problems);
    }

    TempDir temp;
    MainHarness h;
    MainComponent& m = *h.main;
    juce::StringArray titles;
    std::vector<std::unique_ptr<juce::Component>> dialogs;
    std::unique_ptr<juce::Component> callOut;
    juce::Rectangle<int> callOutArea;
};

// StringArray's own initializer list takes only char pointers; names are juce::Strings.
inline juce::StringArray list (std::initializer_list<juce::String> items)
{
    juce::StringArray out;
    for (const auto& s : items)
        out.add (s);
    return out;
}

inline void run (const MenuItems& items, const juce::String& text)
{
    auto* item = findItem (items, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->action) << text;
    item->action();
}

} // namespace orv::test
