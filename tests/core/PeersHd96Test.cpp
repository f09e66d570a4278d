// The HD96 link against a fake console built on libzmq and Google protobuf (fake_hd96.py).
#include "console/ConsoleLink.h"
#include "tests/core/SlowPeerDrill.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace orv;
using orv::test::FakePeer;
using orv::test::waitUntil;

namespace
{
// Keeps each scene with the position it was reported at, so a test can check that the two belong
// together.
struct SeenScene
{
    ConsoleScene scene;
    int64_t position;
};

// The callback appends to scenes under the mutex. The link has to stay the last member: it is then
// destroyed first, before the list and mutex its callback uses.
struct Hd96Link
{
    Hd96Link()
    {
        link.positionNow = [] { return (int64_t) 4242; };
        link.onScene = [this] (ConsoleScene scene, int64_t position) {
            const std::lock_guard<std::mutex> g (mutex);
            scenes.push_back ({ scene, position });
        };
    }

    // Returns a copy, so callers can index it without the lock while later scenes are still being
    // appended.
    std::vector<SeenScene> seen()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return scenes;
    }

    void start (int port) { link.start ({ 1, "127.0.0.1", port, 0, 1 }); }

    std::mutex mutex;
    std::vector<SeenScene> scenes;
    ConsoleLink link;
};
} // namespace

TEST (PeersHd96, FollowsNamesAndScenesOfALibzmqConsole)
{
    FakePeer peer ("fake_hd96.py", "console");
    ASSERT_TRUE (peer.started);
    Hd96Link hd;
    hd.start (peer.port);

    ASSERT_TRUE (waitUntil ([&] { return hd.link.state == 2; }, 10000)) << hd.link.status();
    EXPECT_EQ (hd.link.status(), "Midas HD96");

    // Waits for the full set before copying, because at() throws on an index that has not arrived
    // yet.
    ASSERT_TRUE (waitUntil ([&] { return hd.link.namesCopy().size() == 128; }, 10000));
    const auto names = hd.link.namesCopy();
    // The literal is split after \xa9 because e is a hex digit: written in one piece, the escape
    // would swallow it.
    EXPECT_EQ (names.at (0), juce::String (juce::CharPointer_UTF8 ("Entr\xc3\xa9" "e 1")));
    EXPECT_EQ (names.at (1), juce::String (juce::CharPointer_UTF8 ("Entr\xc3\xa9" "e 2")));
    EXPECT_EQ (names.at (127), juce::String (juce::CharPointer_UTF8 ("Entr\xc3\xa9" "e 128")));

    // The scene current at connection is shown but starts nothing.
    ASSERT_TRUE (waitUntil ([&] { return hd.link.lastScene().name == "Intro"; }, 5000));
    // Checked only once Intro is shown, when the link has certainly handled the current scene.
    EXPECT_TRUE (hd.seen().empty());

    // A new value and, 50 ms later, its name: one scene.
    ASSERT_TRUE (waitUntil ([&] { return hd.seen().size() >= 2; }, 8000));
    const auto scenes = hd.seen();
    EXPECT_EQ (scenes[0].scene.name, "Couplet");
    // The scene is told by its name here, and the number stays empty.
    EXPECT_EQ (scenes[0].scene.number, "");
    EXPECT_EQ (scenes[0].position, 4242);
    // A name change alone is a new scene too.
    EXPECT_EQ (scenes[1].scene.name, "Couplet bis");
    {
        // The expected key joins a value and the name with a bar, so a new name alone is enough to
        // change it. The link's lock covers this direct read.
        const juce::ScopedLock sl (hd.link.lock);
        EXPECT_EQ (hd.link.lastKey, "4|Couplet bis");
    }

    EXPECT_EQ (peer.finish (15000), "");
    // Counted again after the fake has finished, so a late third scene would be caught.
    EXPECT_EQ (hd.seen().size(), 2u);

    // The loss is expected only now, because the fake has ended and its side of the connection is
    // gone.
    ASSERT_TRUE (waitUntil ([&] { return hd.link.state == 3; }, 5000));
    EXPECT_EQ (hd.link.status(), "Liaison perdue, nouvelle tentative...");
}

TEST (PeersHd96, AMessageOver64MiBEndsTheConnectionThenItReconnects)
{
    FakePeer peer ("fake_hd96.py", "huge");
    ASSERT_TRUE (peer.started);
    Hd96Link hd;
    hd.start (peer.port);

    ASSERT_TRUE (waitUntil ([&] { return hd.link.state == 2; }, 10000)) << hd.link.status();
    // State 3 follows a link that had reached 2. The tests below, whose peers never get that far,
    // expect 1 instead.
    ASSERT_TRUE (waitUntil ([&] { return hd.link.state == 3; }, 10000));
    EXPECT_EQ (hd.link.status(), "Liaison perdue, nouvelle tentative...");

    // Takes a fresh copy at each poll and looks for the eighth name, index 7, as proof that the
    // second connection carries data. peer.finish runs only if the wait fails, to add the fake's
    // output to the message.
    ASSERT_TRUE (waitUntil ([&] { return hd.link.namesCopy()[7] == "Retour"; }, 15000)) << peer.finish (1000);
    EXPECT_EQ (hd.link.state, 2);
    EXPECT_EQ (peer.finish (15000), "");
}

TEST (PeersHd96, APeerThatIsNotZmtpGetsNoReady)
{
    FakePeer peer ("fake_hd96.py", "notzmtp");
    ASSERT_TRUE (peer.started);
    Hd96Link hd;
    hd.start (peer.port);

    ASSERT_TRUE (waitUntil ([&] { return hd.link.status() == "Cet appareil n'est pas une HD96"; }, 5000)) << hd.link.status();
    EXPECT_EQ (hd.link.state, 1);
    // The text stays through the retry wait.
    juce::Thread::sleep (1000);
    EXPECT_EQ (hd.link.status(), "Cet appareil n'est pas une HD96");
    EXPECT_EQ (hd.link.state, 1);
    EXPECT_EQ (peer.finish (10000), "");
}

TEST (PeersHd96, ASlowOrSilentPeerNeverHoldsUpStartOrDestruction)
{
    // The first lambda gives the link 800 ms with the peer and expects it to be still trying,
    // state 1. The second expects state 0.
    orv::test::expectSlowPeersNeverHoldUp<Hd96Link> (
        "fake_hd96.py",
        [] (Hd96Link& hd, const juce::String&, int port) {
            hd.start (port);
            juce::Thread::sleep (800);
            EXPECT_EQ (hd.link.state, 1);
        },
        [] (Hd96Link& hd) { EXPECT_EQ (hd.link.state, 0); });
}

TEST (PeersHd96, ASilentPeerIsGivenUpAfter15Seconds)
{
    FakePeer peer ("fake_hd96.py", "silent");
    ASSERT_TRUE (peer.started);
    Hd96Link hd;
    // Taken before start, so the time measured can't come out shorter than the link's own wait.
    const auto started = juce::Time::getMillisecondCounter();
    hd.start (peer.port);

    // The port is chosen at run time, so the expected text is put together here.
    const auto retry = juce::String::fromUTF8 ("Pas de r\xc3\xa9ponse de 127.0.0.1:") + juce::String (peer.port);
    // The wait is longer than the 17.5 s bound below, so giving up after 18 s, say, fails on the
    // bound and shows the time taken.
    ASSERT_TRUE (waitUntil ([&] { return hd.link.status() == retry; }, 20000)) << hd.link.status();
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_GE (elapsed, 15000u);
    EXPECT_LT (elapsed, 17500u);
    EXPECT_EQ (hd.link.state, 1);
    EXPECT_EQ (peer.finish (5000), "");
}
