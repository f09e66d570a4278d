#include "console/ConsoleLink.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <vector>

using namespace orv;
using orv::test::waitUntil;

namespace
{
juce::String fr (const char* text) { return juce::String::fromUTF8 (text); }

struct SceneLog
{
    std::mutex mutex;
    std::vector<ConsoleScene> scenes;

    void attach (ConsoleLink& link)
    {
        link.onScene = [this] (ConsoleScene scene, int64_t)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            scenes.push_back (scene);
        };
    }
    std::vector<ConsoleScene> copy()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return scenes;
    }
};

// A Python peer started in the background and always stopped.
class Peer
{
public:
    explicit Peer (juce::StringArray args)
    {
        args.insert (0, ORV_PYTHON);
        started = child.start (args, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut);
    }
    ~Peer()
    {
        if (child.isRunning())
            child.kill();
    }
    bool started = false;
    juce::ChildProcess child;
};
} // namespace

// The fake's timeline (seconds from our first probe): snapshot 11 is current, snapshot 12
// from 4 s; silent from 7 s to 14 s; "/Snapshots/Rename/12" at 16 s; gone at 18 s.
TEST (PeersDigico, FollowsAConsoleThroughSilenceAndBack)
{
    test::HeldPort held;
    const int listenPort = held.port;
    test::TempDir dir;
    const auto logFile = dir / "received.json";
    // The fake binds a port of its choice and names it once it listens.
    Peer fake ({ test::supportFile ("fake_digico.py").getFullPathName(), "--port", "0", "--reply",
                 juce::String (listenPort), "--channels", "128", "--log", logFile.getFullPathName() });
    ASSERT_TRUE (fake.started);
    const auto ready = logFile.getSiblingFile ("received.json.ready");
    ASSERT_TRUE (waitUntil ([&] { return ready.exists(); }, 10000));
    const int consolePort = ready.loadFileAsString().trim().getIntValue();
    ASSERT_GT (consolePort, 0);

    ConsoleLink link;
    SceneLog scenes;
    scenes.attach (link);
    int64_t position = 0;
    link.positionNow = [&position] { return position += 100; };
    ConsoleConfig config;
    config.kind = 2;
    config.host = "127.0.0.1";
    config.port = consolePort;
    config.listenPort = listenPort;
    held.release(); // the link binds it now
    link.start (config);
    const auto t0 = juce::Time::getMillisecondCounter();
    auto elapsed = [t0] { return (int) (juce::Time::getMillisecondCounter() - t0); };

    ASSERT_TRUE (waitUntil ([&] { return link.status() == "DiGiCo SD7 Quantum"; }, 3000)) << link.status();
    EXPECT_EQ (link.state.load(), 2);

    // Names by index, trimmed; channel 3's first answer was lost, the second pass asks again.
    ASSERT_TRUE (waitUntil ([&] { return link.namesCopy().size() == 128; }, 5000)) << link.namesCopy().size();
    const auto names = link.namesCopy();
    EXPECT_EQ (names.at (0), "Kick");
    EXPECT_EQ (names.at (1), "Voix 2");
    EXPECT_EQ (names.at (2), "Voix 3");
    EXPECT_EQ (names.at (127), "Voix 128");

    // Snapshot 11 was current before its name was known; once the names came, it shows.
    EXPECT_TRUE (waitUntil ([&] { return link.lastScene().name == "Couplet"; }, 1000));
    EXPECT_EQ (link.lastScene().number, "1.50");
    EXPECT_TRUE (scenes.copy().empty()) << "the scene found on connecting starts nothing";

    // The recall of snapshot 12 is reported once, however often it is polled.
    ASSERT_TRUE (waitUntil ([&] { return ! scenes.copy().empty(); }, 6000 - elapsed()));
    EXPECT_LT (elapsed(), 6500);
    EXPECT_EQ (scenes.copy()[0].number, "2");
    EXPECT_EQ (scenes.copy()[0].name, "Final");

    // Silent from 7 s: after five more seconds the console is lost, and probed again.
    ASSERT_TRUE (waitUntil ([&] { return link.state == 3; }, 14000 - elapsed()));
    EXPECT_EQ (link.status(), fr ("La console ne répond plus"));
    EXPECT_GT (elapsed(), 10800); // the last answer came between 6 s and 7 s
    ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 16500 - elapsed()));
    EXPECT_GT (elapsed(), 13500);
    EXPECT_TRUE (waitUntil ([&] { return link.status() == "DiGiCo SD7 Quantum"; }, 1000));

    ASSERT_TRUE (fake.child.waitForProcessToFinish (25000 - elapsed())) << fake.child.readAllProcessOutput();
    EXPECT_EQ (scenes.copy().size(), 1u) << "the same snapshot after the silence is no new scene";

    // What liblo received: only well-formed queries, in the order and number expected.
    const auto received = juce::JSON::parse (logFile);
    ASSERT_TRUE (received.isArray()) << fake.child.readAllProcessOutput();
    int probesInSilence = 0, asksChannel1 = 0, asksChannel3 = 0;
    bool namesAfterRename = false, channelsAfterRename = false, renamed = false;
    juce::StringArray firstAfterLink;
    std::vector<double> firstPass; // times of the first name query of each channel
    std::set<juce::String> asked;
    for (const auto& m : *received.getArray())
    {
        const auto path = m["path"].toString();
        const double t = m["t"];
        if (path == "rename sent")
        {
            renamed = true;
            continue;
        }
        EXPECT_EQ (m["types"].toString(), "") << path;
        EXPECT_TRUE (path.endsWith ("/?")) << path;
        EXPECT_EQ (m["from"].toString(), "127.0.0.1");
        if (path == "/Console/Name/?" && t > 8.0 && t < 14.0)
            ++probesInSilence;
        asksChannel1 += path == "/Input_Channels/1/Channel_Input/name/?" ? 1 : 0;
        asksChannel3 += path == "/Input_Channels/3/Channel_Input/name/?" ? 1 : 0;
        if (renamed)
        {
            namesAfterRename |= path == "/Snapshots/names/?";
            channelsAfterRename |= path == "/Console/Input_Channels/?";
        }
        if (path.startsWith ("/Input_Channels/") && asked.insert (path).second)
            firstPass.push_back (t);
        if (firstAfterLink.size() < 4)
            firstAfterLink.add (path);
    }
    EXPECT_EQ (firstAfterLink, juce::StringArray ({ "/Console/Name/?", "/Console/Input_Channels/?",
                                                    "/Snapshots/names/?", "/Snapshots/Current_Snapshot/?" }));
    // One name query every 15 ms at most, so 128 names take about two seconds.
    ASSERT_EQ (firstPass.size(), 128u);
    EXPECT_GT (firstPass.back() - firstPass.front(), 127 * 0.015 - 0.1);
    EXPECT_LT (firstPass.back() - firstPass.front(), 3.0);
    EXPECT_GE (probesInSilence, 3);
    EXPECT_LE (probesInSilence, 7);
    // Once for each channel count (first link, relink, rename), plus the lost answer.
    EXPECT_EQ (asksChannel1, 3);
    EXPECT_EQ (asksChannel3, 4);
    EXPECT_TRUE (renamed);
    EXPECT_TRUE (namesAfterRename);
    EXPECT_TRUE (channelsAfterRename);
}
