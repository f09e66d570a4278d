/*
 * Sends OSC messages to a ConsoleLink with the oscsend program and checks the scenes that come
 * out. The link must be listening before the first send, and each oscsend run ends before the next
 * begins. The callback collects scenes under a mutex while the test thread polls their count, then
 * the whole list is compared in order.
 */
#include "console/ConsoleLink.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace orv;

// liblo's oscsend plays the SSL Live, sending the scene fader's value or a text.
TEST (PeersSsl, ScenesFromOscSendArrive)
{
    test::HeldPort held;
    const int listenPort = held.port;
    ConsoleLink link;
    std::mutex mutex;
    std::vector<ConsoleScene> scenes;
    link.onScene = [&] (ConsoleScene scene, int64_t)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        scenes.push_back (scene);
    };
    ConsoleConfig config;
    config.kind = 3;
    config.listenPort = listenPort;
    held.release(); // the link binds it now
    link.start (config);

    const auto waiting = juce::String::fromUTF8 ("En attente d'une scène (MIDI, ou OSC /orvo/scene)");
    // Waits up to 100 x 10 ms for the text that shows the link is ready. A message sent earlier
    // could be lost, since OSC over UDP is not sent again.
    for (int i = 0; i < 100 && link.status() != waiting; ++i)
        juce::Thread::sleep (10);
    EXPECT_EQ (link.status(), waiting);
    EXPECT_EQ (link.state.load(), 1);

    const juce::StringArray sends[] = {
        { "/orvo/other", "i", "1" }, // not a scene
        { "/orvo/scene" },           // no value
        { "/orvo/scene", "i", "5" },
        { "/orvo/scene", "f", "12.5" },
        { "/orvo/scene", "f", "13.5" },
        { "/orvo/scene", "s", "Intro" },
        { "/orvo/scene", "s", "Intro" }, // the same scene again
        { "/orvo/scene", "s", "-3" },
        { "/orvo/scene", "f", "7.5" },
        { "/orvo/scene", "i", "5", "s", "ignored" },
    };
    for (const auto& send : sends)
    {
        juce::StringArray args { "oscsend", "127.0.0.1", juce::String (listenPort) };
        args.addArray (send);
        const auto run = test::runProcess (args, 10000);
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    // Ten sends give seven scenes: the first two and the repeated Intro drop out. Halves round to
    // the even number, so 12.5 gives 12, 13.5 gives 14 and 7.5 gives 8. A text that is a number,
    // -3, counts as a number.
    const std::vector<std::pair<juce::String, juce::String>> expected {
        { "5", "" }, { "12", "" }, { "14", "" }, { "", "Intro" }, { "-3", "" }, { "8", "" }, { "5", "" },
    };
    // Polls for up to 3 s. The inner block frees the mutex before each sleep so the callback can
    // add scenes.
    for (int i = 0; i < 300; ++i)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (scenes.size() >= expected.size())
                break;
        }
        juce::Thread::sleep (10);
    }
    juce::Thread::sleep (100); // nothing more may follow
    const std::lock_guard<std::mutex> guard (mutex);
    // Must stop the test on a mismatch, because the loop below indexes scenes by the expected
    // count.
    ASSERT_EQ (scenes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (scenes[i].number, expected[i].first) << i;
        EXPECT_EQ (scenes[i].name, expected[i].second) << i;
    }
    EXPECT_EQ (link.status(), juce::String::fromUTF8 ("OSC reçu de 127.0.0.1"));
    EXPECT_EQ (link.state.load(), 2);
}
