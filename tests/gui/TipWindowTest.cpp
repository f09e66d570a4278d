/*
 * Drives a tip window over a small desktop window and checks which tip shows at chosen moments.
 * Pointer events enter through the window's peer, and each is followed by a tick given a made-up
 * time, so the delays are tested without waiting for them. The steps share one rig and build on
 * each other, so their order and rising times matter.
 */
#include "tests/gui/MainComponentHarness.h"
#include "ui/TipWindow.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// A window of two buttons with tips and a label without one; the pointer moved through the
// window's own peer, as the X events move it, and the ticks given their times.
struct TipRig
{
    TipRig()
    {
        openDisplayWithoutWindowManager();
        window.setBounds (100, 100, 400, 200);
        for (auto* c : std::initializer_list<juce::Component*> { &record, &stop, &plain })
            window.addAndMakeVisible (c);
        record.setBounds (10, 10, 100, 40);
        stop.setBounds (150, 10, 100, 40);
        plain.setBounds (10, 100, 200, 40);
        record.setTooltip ("Enregistrer (R)");
        stop.setTooltip (juce::String::fromUTF8 ("Arrêter"));
        // The peer exists only once the window is on the desktop, and event() sends everything
        // through it.
        window.addToDesktop (0);
        window.setVisible (true);
        pumpUntil ([&] { return window.isShowing(); }, 3000);
    }
    ~TipRig() { window.removeFromDesktop(); }

    void event (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, 0.0f, 0.0f,
                                            juce::Time::currentTimeMillis());
    }
    // A child's bounds are relative to the window, which is what the peer expects: the centre of
    // record is (60, 30), and dx = 3 gives (63, 30).
    void moveTo (juce::Component& c, float dx = 0) { event (c.getBounds().getCentre().toFloat() + juce::Point<float> (dx, 0)); }
    void click (juce::Component& c)
    {
        // Press, then release at the same point with no button held; the pointer stays over the
        // button.
        event (c.getBounds().getCentre().toFloat(), juce::ModifierKeys::leftButtonModifier);
        event (c.getBounds().getCentre().toFloat());
    }

    juce::Component window;
    juce::TextButton record { "REC" }, stop { "STOP" };
    juce::Label plain { {}, "sans bulle" };
    // Declared last, so it is destroyed before the window it was given.
    TipWindow tips { window };
};

TEST (Tips, ShowAfterARestHideOnAClickOrALeaveAndFollowThePointer)
{
    TipRig rig;
    auto& tips = rig.tips;
    struct Step
    {
        std::function<void()> act;
        juce::uint32 at;
        const char* shown; // the tip shown after the tick at `at`, "" for none
        const char* what;
    };
    // The tip at 1750 comes 750 ms after the pointer arrived but only 150 ms after the small move,
    // so that move must not restart the delay.
    const Step steps[] = {
        { [&] { rig.moveTo (rig.record); }, 1000, "", "over a button" },
        { [] {}, 1500, "", "resting, not yet" },
        { [&] { rig.moveTo (rig.record, 3); }, 1600, "", "a small move is still a rest" },
        { [] {}, 1750, "Enregistrer (R)", "past the delay" },
        { [&] { rig.moveTo (rig.stop); }, 1800, "Arrêter", "the next button's at once" },
        { [&] { rig.click (rig.stop); }, 1850, "", "a click hides it" },
        { [] {}, 3000, "", "and it stays hidden over the button just clicked" },
        { [&] { rig.moveTo (rig.plain); }, 3100, "", "a label without a tip" },
        { [] {}, 5000, "", "no tip, however long" },
        { [&] { rig.moveTo (rig.record); }, 5100, "", "back on a button" },
        { [] {}, 5900, "Enregistrer (R)", "shown again" },
        { [&] { rig.event ({ -20.0f, -20.0f }); }, 5950, "", "out of the window: gone" },
        { [&] { rig.moveTo (rig.stop, 5); }, 6000, "Arrêter", "back within half a second: at once" },
    };
    for (const auto& s : steps)
    {
        s.act();
        tips.tick (s.at);
        // The accented tip is UTF-8 in the source, which the plain char pointer constructor would
        // not decode.
        const juce::String want = juce::String::fromUTF8 (s.shown);
        EXPECT_EQ (tips.shownTip(), want) << s.what;
        EXPECT_EQ (tips.isVisible(), want.isNotEmpty()) << s.what;
        if (tips.isVisible())
        {
            // beside the pointer, inside the window, above the buttons
            EXPECT_TRUE (rig.window.getLocalBounds().contains (tips.getBounds())) << s.what;
            // The last child is drawn in front of its siblings.
            EXPECT_EQ (rig.window.getIndexOfChildComponent (&tips), rig.window.getNumChildComponents() - 1) << s.what;
        }
    }
}
} // namespace
