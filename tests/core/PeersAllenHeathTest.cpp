// The Allen & Heath link against a fake mixer whose MIDI bytes come from mido (fake_allen_heath.py).
#include "console/ConsoleLink.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace orv;

namespace
{
template <typename Condition>
bool waitUntil (Condition condition, int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

// One run of the fake mixer; it writes its checks to a report file.
class FakeMixer
{
public:
    FakeMixer (const char* mode, int base = 0) : port (test::freePort())
    {
        report = dir / "report.txt";
        started = process.start (juce::StringArray { ORV_PYTHON, test::supportFile ("fake_allen_heath.py").getFullPathName(),
                                                     mode, juce::String (port), report.getFullPathName(), juce::String (base) },
                                 0);
        started = started && waitUntil ([this] { return dir.file().getChildFile ("report.txt.ready").exists(); }, 10000);
    }

    ~FakeMixer()
    {
        if (process.isRunning())
            process.kill();
    }

    // Waits for the mixer to end; every line of its report must read "ok".
    juce::String finish (int milliseconds)
    {
        if (! process.waitForProcessToFinish (milliseconds))
        {
            process.kill();
            return "mixer did not finish\n" + report.loadFileAsString();
        }
        const auto text = report.loadFileAsString();
        juce::StringArray failures;
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.isNotEmpty() && ! line.startsWith ("ok "))
                failures.add (line);
        if (text.trim().isEmpty())
            failures.add ("empty report");
        if (process.getExitCode() != 0 && failures.isEmpty())
            failures.add ("exit code " + juce::String (process.getExitCode()));
        return failures.joinIntoString ("\n");
    }

    test::TempDir dir;
    juce::File report;
    juce::ChildProcess process;
    int port;
    bool started = false;
};

struct MixerLink
{
    MixerLink()
    {
        link.positionNow = [] { return (int64_t) 777; };
        link.onScene = [this] (ConsoleScene scene, int64_t position) {
            const std::lock_guard<std::mutex> g (mutex);
            numbers.add (scene.number);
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
        int base;
        const char* status;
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
        FakeMixer mixer (c.mode, c.base);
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
            EXPECT_EQ (names.at (c.names - 1), "Ch" + juce::String (c.names));
        }
        EXPECT_EQ (ml.link.lastScene().number, "1");
        {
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
        EXPECT_TRUE (ml.namesEmpty);
        EXPECT_TRUE (ml.positionsRight);

        ml.link.start ({});
        EXPECT_EQ (mixer.finish (20000), "");
    }
}

TEST (PeersAllenHeath, ASlowOrSilentMixerNeverHoldsUpStartOrDestruction)
{
    for (const char* mode : { "trickle", "silent" })
        for (const bool destroy : { false, true })
        {
            SCOPED_TRACE (juce::String (mode) + (destroy ? " destroy" : " restart"));
            FakeMixer mixer (mode);
            ASSERT_TRUE (mixer.started);
            auto ml = std::make_unique<MixerLink>();
            ml->link.start ({ 4, "127.0.0.1", mixer.port, 0, 1 });
            ASSERT_TRUE (waitUntil ([&] { return ml->link.state == 2; }, 5000));
            if (juce::String (mode) == "trickle")
            {
                // Bank Select and Program Change one byte at a time still make scene 8.
                EXPECT_TRUE (waitUntil ([&] { return ml->scenes() == "8"; }, 5000)) << ml->scenes();
            }
            else
            {
                juce::Thread::sleep (500);
            }

            const auto before = juce::Time::getMillisecondCounter();
            if (destroy)
                ml.reset();
            else
                ml->link.start ({});
            EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u);
            EXPECT_EQ (mixer.finish (10000), "");
        }
}
