#include "platform/KeyboardFocus.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv::test
{
namespace
{
// A key that a round trip on the display read into the framework's queue (the heartbeat asks
// the server for the focus) reaches the window once the queue is woken, as the heartbeat does;
// left alone it waits for whatever the server sends next, which on an idle window may be nothing.
TEST (DisplayWindowEvents, AKeyReadDuringARoundTripReachesTheWindow)
{
    openDisplayWithoutWindowManager();
    struct Keys : juce::Component
    {
        int pressed = 0;
        bool keyPressed (const juce::KeyPress&) override
        {
            ++pressed;
            return true;
        }
    } w;
    w.setWantsKeyboardFocus (true);
    w.setBounds (100, 100, 300, 200);
    w.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    w.setVisible (true);
    auto* peer = w.getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (pumpUntil (
        [&] {
            w.grabKeyboardFocus();
            return w.hasKeyboardFocus (false) && peer->isFocused();
        },
        5000));
    pumpFor (300); // the focus events served

    // Sent to the window itself: where a window manager moves the X focus for a moment, a key
    // typed then would go to another window, which is not what this test is about.
    const auto command = "xdotool key --window " + juce::String ((juce::pointer_sized_uint) peer->getNativeHandle()) + " p";
    for (int key = 1; key <= 3; ++key)
    {
        SCOPED_TRACE (key);
        ASSERT_EQ (std::system (command.toRawUTF8()), 0);
        juce::Thread::sleep (300);       // sent, not yet read
        ASSERT_TRUE (peer->isFocused()); // the round trip reads it into the queue
        // asked as the heartbeat asks, once a tick
        EXPECT_TRUE (pumpUntil (
            [&] {
                serveQueuedWindowEvents();
                juce::Thread::sleep (30);
                return w.pressed == key;
            },
            2000))
            << "the key waits in the queue";
    }
    w.removeFromDesktop();
}
} // namespace
} // namespace orv::test
