// The Allen & Heath link against a fake mixer whose MIDI bytes come from mido (fake_allen_heath.py).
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
// Records what the link reports so the test thread can read it while callbacks may still be adding
// to it. The link is declared last and so destroyed first, while the mutex and the fields its
// callback writes to still exist.
struct MixerLink
{
    MixerLink()
    {
        // A fixed, recognisable value: a scene arriving with any other position clears
        // positionsRight.
        link.positionNow = [] { return (int64_t) 777; };
        link.onScene = [this] (ConsoleScene scene, int64_t position) {
            const std::lock_guard<std::mutex> g (mutex);
            numbers.add (scene.number);
            // Both flags latch: one scene with a name, or one wrong position, leaves them false
            // for the rest of the run.
            namesEmpty = namesEmpty && scene.name.isEmpty();
            positionsRight = positionsRight && position == 777;
        };
    }

    juce::String scenes()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return numbers.joinIntoString (" ");
    }

    std::mutex mutex;
    // Numbers in order of arrival with repeats kept, so a scene reported twice shows twice, as 138
    // does in the list expected below.
    juce::StringArray numbers;
    bool namesEmpty = true, positionsRight = true;
    ConsoleLink link;
};
} // namespace

TEST (PeersAllenHeath, NamesScenesDropAndReconnection)
{
    struct Case
    {
        const char* mode;
        int kind;
        // Counted from 0 for the fake and from 1 for the link: the sq row gives 15 to one and 16
        // to the other.
        int base;
        const char* status;
        // 0 means the link must end up with no names at all, and the lookups by index are skipped.
        int names;
    };
    const Case cases[] = {
        { "dlive", 4, 0, "Allen & Heath dLive", 128 },
        { "avantis", 5, 2, "Allen & Heath Avantis", 64 },
        { "sq", 6, 15, "Allen & Heath SQ", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        FakePeer mixer ("fake_allen_heath.py", c.mode, { juce::String (c.base) });
        ASSERT_TRUE (mixer.started);
        MixerLink ml;
        ml.link.start ({ c.kind, "127.0.0.1", mixer.port, 0, c.base + 1 });

        ASSERT_TRUE (waitUntil ([&] { return ml.link.state == 2; }, 10000)) << ml.link.status();
        EXPECT_EQ (ml.link.status(), c.status);

        // The scenes come once the names were asked (the mixer sends them then).
        ASSERT_TRUE (waitUntil ([&] { return ml.scenes() == "133 134 135 138 138 1"; }, 10000)) << ml.scenes();
        const auto names = ml.link.namesCopy();
        EXPECT_EQ ((int) names.size(), c.names);
        if (c.names > 0)
        {
            EXPECT_EQ (names.at (0), "Ch1");
            // Indexes start at 0 but the names at 1, so with 128 names index 127 holds Ch128.
            EXPECT_EQ (names.at (c.names - 1), "Ch" + juce::String (c.names));
        }
        EXPECT_EQ (ml.link.lastScene().number, "1");
        {
            // lastKey is read straight from the link, so its own lock is taken. The block ends
            // before the waits below, which would otherwise keep that lock from the link.
            const juce::ScopedLock sl (ml.link.lock);
            EXPECT_EQ (ml.link.lastKey, "1");
        }

        // The mixer drops the connection and refuses for a second.
        ASSERT_TRUE (waitUntil ([&] { return ml.link.state == 3; }, 5000));
        EXPECT_EQ (ml.link.status(), "Liaison perdue, nouvelle tentative...");

        // Back: the parser starts afresh (bank 0), so program 2 is scene 3.
        ASSERT_TRUE (waitUntil ([&] { return ml.scenes().endsWith (" 3"); }, 10000)) << ml.scenes();
        EXPECT_EQ (ml.link.state, 2);
        EXPECT_EQ (ml.link.status(), c.status);
        // Checked last so that they cover the scenes from before and after the reconnection.
        EXPECT_TRUE (ml.namesEmpty);
        EXPECT_TRUE (ml.positionsRight);

        ml.link.start ({});
        EXPECT_EQ (mixer.finish (20000), "");
    }
}

TEST (PeersAllenHeath, ASlowOrSilentMixerNeverHoldsUpStartOrDestruction)
{
    orv::test::expectSlowPeersNeverHoldUp<MixerLink> (
        "fake_allen_heath.py", [] (MixerLink& ml, const juce::String& mode, int port) {
            // The same settings as the dlive row above: kind 4, and 0 + 1 for the last value.
            ml.link.start ({ 4, "127.0.0.1", port, 0, 1 });
            // A failed ASSERT leaves only this lambda, not the whole test.
            ASSERT_TRUE (waitUntil ([&] { return ml.link.state == 2; }, 5000));
            if (mode == "trickle")
            {
                // Bank Select and Program Change one byte at a time still make scene 8.
                EXPECT_TRUE (waitUntil ([&] { return ml.scenes() == "8"; }, 5000)) << ml.scenes();
            }
            else
            {
                juce::Thread::sleep (500);
            }
        });
}
