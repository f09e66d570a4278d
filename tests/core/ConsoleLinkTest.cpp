#include "console/ConsoleLink.h"
#include "platform/SocketOptions.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace orv;
using orv::test::waitUntil;

namespace
{
struct Reported
{
    ConsoleScene scene;
    int64_t position;
};

// Scenes reported by a link, collected from whatever thread reports them.
struct SceneLog
{
    std::mutex mutex;
    std::vector<Reported> scenes;

    void attach (ConsoleLink& link)
    {
        link.onScene = [this] (ConsoleScene scene, int64_t position)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            scenes.push_back ({ scene, position });
        };
    }
    std::vector<Reported> copy()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return scenes;
    }
};

ConsoleConfig config (int kind, int port, int listenPort = 0)
{
    ConsoleConfig c;
    c.kind = kind;
    c.host = "127.0.0.1";
    c.port = port;
    c.listenPort = listenPort;
    return c;
}

juce::String fr (const char* text) { return juce::String::fromUTF8 (text); }

// A TCP listener whose queue is full: connecting to it hangs as with a console that is
// switched off, since the kernel drops the SYN.
class FullListener
{
public:
    FullListener()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t len = sizeof (addr);
        ::bind (listener, (sockaddr*) &addr, sizeof (addr));
        ::listen (listener, 0);
        ::getsockname (listener, (sockaddr*) &addr, &len);
        port = ntohs (addr.sin_port);
        for (int i = 0; i < 3; ++i)
        {
            const int client = ::socket (AF_INET, SOCK_STREAM, 0);
            ::fcntl (client, F_SETFL, O_NONBLOCK);
            ::connect (client, (sockaddr*) &addr, sizeof (addr));
            clients.push_back (client);
        }
        juce::Thread::sleep (50);
    }
    ~FullListener()
    {
        for (int c : clients)
            ::close (c);
        ::close (listener);
    }
    int port = 0;

private:
    int listener = -1;
    std::vector<int> clients;
};

int msSince (uint32_t start) { return (int) (juce::Time::getMillisecondCounter() - start); }
} // namespace

TEST (ConsoleLink, StoresTrimmedNamesByIndex)
{
    ConsoleLink link;
    link.setName (0, "  Kick In ");
    link.setName (5, "Snare");
    link.setName (5, " Snare Top");
    link.setName (-1, "ignored");
    const std::map<int, juce::String> expected { { 0, "Kick In" }, { 5, "Snare Top" } };
    EXPECT_EQ (link.namesCopy(), expected);
}

TEST (ConsoleLink, ReportsOnlyNewScenesAfterTheGracePeriod)
{
    ConsoleLink link;
    SceneLog log;
    log.attach (link);
    int64_t clock = 1000;
    link.positionNow = [&clock] { return clock += 480; };

    // Right after a first connection: remembered and shown, not reported.
    link.connectedAt = juce::Time::getMillisecondCounter();
    link.sceneSeen ("7", { "7", "Intro" });
    EXPECT_TRUE (log.copy().empty());
    EXPECT_EQ (link.lastScene().number, "7");
    EXPECT_EQ (link.lastScene().name, "Intro");

    // Within the grace period but with a scene already seen: a new one is reported.
    link.sceneSeen ("8", { "8", "Song" });
    ASSERT_EQ (log.copy().size(), 1u);
    EXPECT_EQ (log.copy()[0].scene.name, "Song");
    EXPECT_EQ (log.copy()[0].position, 1960); // taken when seen: the second call of positionNow

    link.connectedAt = juce::Time::getMillisecondCounter() - 10000;
    link.sceneSeen ("8", { "8", "Song again" }); // a repeat, however it is named
    EXPECT_EQ (log.copy().size(), 1u);
    EXPECT_EQ (link.lastScene().name, "Song again");
    link.sceneSeen ("9", { "9", "" });
    link.sceneSeen ("8", { "8", "Song" });
    ASSERT_EQ (log.copy().size(), 3u);
    EXPECT_EQ (log.copy()[1].scene.number, "9");
    EXPECT_EQ (log.copy()[2].scene.number, "8");

    // The callback runs without the lock held: another thread can take it meanwhile.
    bool lockFree = false;
    link.onScene = [&] (ConsoleScene, int64_t)
    {
        lockFree = std::async (std::launch::async, [&] {
                       const bool got = link.lock.tryEnter();
                       if (got)
                           link.lock.exit();
                       return got;
                   }).get();
    };
    link.sceneSeen ("10", {});
    EXPECT_TRUE (lockFree);

    // Without callbacks nothing is reported and nothing breaks.
    link.onScene = nullptr;
    link.positionNow = nullptr;
    link.sceneSeen ("11", { "11", "" });
    EXPECT_EQ (link.lastScene().number, "11");
}

TEST (ConsoleLink, NoConsoleConfiguredStaysIdle)
{
    for (const char* stored : { "", "2|127.0.0.1|7001|7000", "0|x|1|2|3" })
    {
        ConsoleLink link;
        link.start (ConsoleConfig::fromString (stored));
        juce::Thread::sleep (50);
        EXPECT_FALSE (link.isThreadRunning()) << stored;
        EXPECT_EQ (link.state.load(), 0) << stored;
        EXPECT_EQ (link.status(), "") << stored;
    }
}

TEST (ConsoleLink, StartEndsThePreviousLinkAndForgetsItsNamesAndScene)
{
    const test::HeldPort nobody;
    ConsoleLink link;
    link.start (config (4, nobody.port));
    EXPECT_TRUE (link.isThreadRunning());
    link.setName (3, "Bass");
    link.connectedAt = 0;
    link.sceneSeen ("4", { "4", "Four" });

    link.start (ConsoleConfig {});
    EXPECT_FALSE (link.isThreadRunning());
    EXPECT_EQ (link.state.load(), 0);
    EXPECT_EQ (link.status(), "");
    EXPECT_TRUE (link.namesCopy().empty());
    EXPECT_EQ (link.lastScene().number, "");
    const juce::ScopedLock sl (link.lock);
    EXPECT_EQ (link.lastKey, "");
}

TEST (ConsoleLinkTcp, NeverAnsweredShowsTheAddress)
{
    const test::HeldPort nobody;
    const int port = nobody.port;
    ConsoleLink link;
    link.start (config (4, port));
    EXPECT_EQ (link.state.load(), 1);
    const auto expected = fr ("Pas de réponse de 127.0.0.1:") + juce::String (port);
    EXPECT_TRUE (waitUntil ([&] { return link.status() == expected; }, 3000)) << link.status();
    EXPECT_EQ (link.state.load(), 1);
}

// "Not an HD96" describes one peer: once it has gone, or for a new link, the retries say again
// what they find.
TEST (ConsoleLinkTcp, NotAnHd96IsForgottenWhenThatPeerIsGone)
{
    auto listener = std::make_unique<juce::StreamingSocket>();
    const int port = test::listenOnFreePort (*listener);
    ASSERT_GT (port, 0);
    const auto notHd96 = juce::String ("Cet appareil n'est pas une HD96");

    auto meetWrongPeer = [&] (ConsoleLink& link)
    {
        std::unique_ptr<juce::StreamingSocket> peer (listener->waitForNextConnection());
        ASSERT_NE (peer, nullptr);
        const std::vector<char> http (64, 'H');
        ASSERT_EQ (peer->write (http.data(), (int) http.size()), 64);
        ASSERT_TRUE (waitUntil ([&] { return link.status() == notHd96; }, 3000)) << link.status();
        EXPECT_EQ (link.state.load(), 1);
    };

    ConsoleLink link;
    link.start (config (1, port));
    meetWrongPeer (link);
    listener.reset(); // the wrong peer goes away: nothing answers the next try
    auto held = std::make_unique<test::HeldPort> (port);
    const auto noAnswer = fr ("Pas de réponse de 127.0.0.1:") + juce::String (port);
    EXPECT_TRUE (waitUntil ([&] { return link.status() == noAnswer; }, 6000)) << link.status();
    EXPECT_EQ (link.state.load(), 1);

    // A new link, of another kind, to an address where nothing answers.
    held.reset();
    listener = std::make_unique<juce::StreamingSocket>();
    ASSERT_TRUE (listener->createListener (port, "127.0.0.1"));
    link.start (config (1, port));
    meetWrongPeer (link);
    const test::HeldPort nobody;
    link.start (config (4, nobody.port));
    const auto nobodyAnswers = fr ("Pas de réponse de 127.0.0.1:") + juce::String (nobody.port);
    EXPECT_TRUE (waitUntil ([&] { return link.status() == nobodyAnswers; }, 3000)) << link.status();
    EXPECT_EQ (link.state.load(), 1);
}

// What leaves a protocol loop (memory running out, say) is shown as a lost link, and the link
// tries again; JUCE would end the thread silently with the status still reading linked.
TEST (ConsoleLink, AFailureOnTheLinkThreadIsShownAndTheLinkTriesAgain)
{
    const auto failure = juce::String ("Erreur de la liaison (std::bad_alloc), nouvelle tentative...");
    std::atomic<int> calls { 0 };
    auto failOnce = [&calls]() -> int64_t
    {
        if (calls++ == 0)
            throw std::bad_alloc();
        return 77;
    };

    // TCP: an Allen & Heath SQ reporting a Program Change.
    {
        juce::StreamingSocket listener;
        const int port = test::listenOnFreePort (listener);
        ASSERT_GT (port, 0);
        ConsoleLink link;
        SceneLog log;
        log.attach (link);
        link.positionNow = failOnce;
        link.start (config (6, port));
        std::unique_ptr<juce::StreamingSocket> peer (listener.waitForNextConnection());
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 3000));
        const uint8_t change[] = { 0xC0, 0x04 };
        ASSERT_EQ (peer->write (change, 2), 2);
        ASSERT_TRUE (waitUntil ([&] { return link.status() == failure; }, 3000)) << link.status();
        EXPECT_EQ (link.state.load(), 3);
        EXPECT_TRUE (link.isThreadRunning());

        peer.reset (listener.waitForNextConnection());
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 3000)) << link.status();
        ASSERT_EQ (peer->write (change, 2), 2);
        ASSERT_TRUE (waitUntil ([&] { return log.copy().size() == 1; }, 3000));
        EXPECT_EQ (log.copy()[0].scene.number, "5");
        EXPECT_EQ (log.copy()[0].position, 77);
    }

    // UDP: an SSL Live scene.
    calls = 0;
    test::HeldPort held;
    const int listenPort = held.port;
    ConsoleLink link;
    SceneLog log;
    log.attach (link);
    link.positionNow = failOnce;
    held.release(); // the link binds it now
    link.start (config (3, 0, listenPort));
    const auto waiting = fr ("En attente d'une scène (MIDI, ou OSC /orvo/scene)");
    ASSERT_TRUE (waitUntil ([&] { return link.status() == waiting; }, 1000)) << link.status();
    juce::DatagramSocket ssl;
    const std::string scene ("/orvo/scene\0,s\0\0Intro\0\0\0", 24);
    ssl.write ("127.0.0.1", listenPort, scene.data(), (int) scene.size());
    ASSERT_TRUE (waitUntil ([&] { return link.status() == failure; }, 3000)) << link.status();
    EXPECT_EQ (link.state.load(), 3);

    ASSERT_TRUE (waitUntil ([&] { return link.status() == waiting; }, 4000)) << link.status();
    ssl.write ("127.0.0.1", listenPort, scene.data(), (int) scene.size());
    ASSERT_TRUE (waitUntil ([&] { return log.copy().size() == 1; }, 3000));
    EXPECT_EQ (log.copy()[0].scene.name, "Intro");
    EXPECT_EQ (log.copy()[0].position, 77);
}

// A mixer streaming Program Changes: one posted call carries them all, the latest scene last.
TEST (SceneQueue, AFloodWaitsForOneCallAndEndsWithTheLatestScene)
{
    SceneQueue queue;
    constexpr int reports = 10000;
    int posts = 0;
    for (int i = 1; i <= reports; ++i)
        posts += queue.push ({ juce::String (i), "n" + juce::String (i) }, i * 10) ? 1 : 0;
    EXPECT_EQ (posts, 1);
    EXPECT_EQ (queue.pending(), SceneQueue::capacity);
    EXPECT_EQ (queue.dropped(), (uint64_t) (reports - SceneQueue::capacity));

    std::vector<Reported> got;
    queue.drain ([&] (const ConsoleScene& scene, int64_t position) { got.push_back ({ scene, position }); });
    ASSERT_EQ (got.size(), (size_t) SceneQueue::capacity);
    for (int i = 0; i + 1 < SceneQueue::capacity; ++i)
    {
        EXPECT_EQ (got[(size_t) i].scene.number, juce::String (i + 1));
        EXPECT_EQ (got[(size_t) i].position, (i + 1) * 10);
    }
    EXPECT_EQ (got.back().scene.number, juce::String (reports));
    EXPECT_EQ (got.back().scene.name, "n" + juce::String (reports));
    EXPECT_EQ (got.back().position, reports * 10);
    EXPECT_EQ (queue.pending(), 0);

    // Drained: the next scene needs a call of its own.
    EXPECT_TRUE (queue.push ({ "1", "" }, 5));
    EXPECT_FALSE (queue.push ({ "2", "" }, 6));
    got.clear();
    queue.drain ([&] (const ConsoleScene& scene, int64_t position) { got.push_back ({ scene, position }); });
    ASSERT_EQ (got.size(), 2u);
    EXPECT_EQ (got[1].position, 6);
}

// The link and the MIDI thread push while the message thread drains: every scene is handed
// over or counted, none waits without a call posted for it, each thread's scenes stay in order.
TEST (SceneQueue, ScenesFromSeveralThreadsAreDeliveredOrCounted)
{
    SceneQueue queue;
    constexpr int producers = 3, each = 20000;
    std::mutex mutex;
    std::condition_variable wake;
    int posted = 0;
    std::atomic<int> running { producers };

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p] {
            for (int i = 1; i <= each; ++i)
                if (queue.push ({ juce::String (p), {} }, i))
                {
                    const std::lock_guard<std::mutex> g (mutex);
                    ++posted;
                    wake.notify_one();
                }
            --running;
            const std::lock_guard<std::mutex> g (mutex);
            wake.notify_one();
        });

    // The message thread: runs each posted call.
    int64_t delivered = 0;
    int64_t last[producers] = {};
    bool ordered = true;
    for (;;)
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, [&] { return posted > 0 || running == 0; });
        if (posted == 0)
            break;
        --posted;
        lock.unlock();
        queue.drain ([&] (const ConsoleScene& scene, int64_t position) {
            auto& previous = last[scene.number.getIntValue()];
            ordered = ordered && position > previous;
            previous = position;
            ++delivered;
        });
    }
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (ordered);
    EXPECT_EQ (queue.pending(), 0) << "a scene was left without a call to deliver it";
    EXPECT_EQ (delivered + (int64_t) queue.dropped(), (int64_t) producers * each);
    // The very last push, some thread's final one, is never the one pushed out.
    EXPECT_GE (std::count (std::begin (last), std::end (last), (int64_t) each), 1);
}

// The Allen & Heath SQ links on the TCP connection alone, so a bare listener stands in for it.
TEST (ConsoleLinkTcp, LostLinkRetriesAndComesBack)
{
    auto listener = std::make_unique<juce::StreamingSocket>();
    const int port = test::listenOnFreePort (*listener);
    ASSERT_GT (port, 0);

    ConsoleLink link;
    link.start (config (6, port));
    std::unique_ptr<juce::StreamingSocket> peer (listener->waitForNextConnection());
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 2000));
    const uint32_t linkedAt = link.connectedAt;
    EXPECT_NE (linkedAt, 0u);

    // Keep-alive is on, with the first probe due after 5 s of silence.
    const auto ss = test::runProcess ({ "ss", "-tnoH", "state", "established",
                                        "( dport = :" + juce::String (port) + " )" }, 5000);
    EXPECT_TRUE (ss.output.contains ("keepalive")) << ss.output;
    const auto seconds = ss.output.fromFirstOccurrenceOf ("keepalive,", false, false).getDoubleValue();
    EXPECT_GT (seconds, 3.0) << ss.output;
    EXPECT_LE (seconds, 5.0) << ss.output;

    // The console drops the connection and refuses for a while: every retry says so.
    peer.reset();
    listener.reset();
    auto held = std::make_unique<test::HeldPort> (port);
    const auto lost = fr ("Liaison perdue, nouvelle tentative...");
    ASSERT_TRUE (waitUntil ([&] { return link.state == 3; }, 2000));
    EXPECT_EQ (link.status(), lost);
    juce::Thread::sleep (3000); // at least one refused retry
    EXPECT_EQ (link.state.load(), 3);
    EXPECT_EQ (link.status(), lost);

    held.reset();
    listener = std::make_unique<juce::StreamingSocket>();
    ASSERT_TRUE (listener->createListener (port, "127.0.0.1"));
    peer.reset (listener->waitForNextConnection());
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (waitUntil ([&] { return link.state == 2; }, 2000));
    EXPECT_EQ (link.status(), "Allen & Heath SQ");
    EXPECT_NE (link.connectedAt, linkedAt);
}

// A restart must not leave the previous stop's wake-up behind: the new link would then
// hammer a console that drops it with a second connection at once instead of after 2.5 s.
TEST (ConsoleLinkTcp, RestartedLinkStillWaitsBeforeRetrying)
{
    juce::StreamingSocket listener;
    const int port = test::listenOnFreePort (listener);
    ASSERT_GT (port, 0);
    std::atomic<int> accepted { 0 };
    std::atomic<bool> done { false };
    std::unique_ptr<juce::StreamingSocket> first;
    std::thread acceptor ([&]
    {
        while (! done)
            if (std::unique_ptr<juce::StreamingSocket> peer { listener.waitForNextConnection() })
            {
                // The first link stays connected, so its stop finds it busy, not waiting;
                // every later connection is dropped at once.
                if (++accepted == 1)
                    first = std::move (peer);
            }
    });

    ConsoleLink link;
    link.start (config (6, port));
    ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 3000));
    link.start (config (6, port));
    const int before = accepted;
    ASSERT_TRUE (waitUntil ([&] { return accepted >= before + 1; }, 3000));
    juce::Thread::sleep (1500);
    EXPECT_EQ (accepted.load(), before + 1);

    link.start (ConsoleConfig {});
    done = true;
    listener.close();
    acceptor.join();
}

// A console that takes the connection and says nothing, or one whose connection hangs:
// neither may hold up a new start or the destruction.
TEST (ConsoleLinkTcp, SilentOrHangingPeersNeverStallStartOrDestruction)
{
    juce::StreamingSocket listener;
    const int port = test::listenOnFreePort (listener);
    ASSERT_GT (port, 0);

    for (int kind : { 1, 4 })
    {
        auto link = std::make_unique<ConsoleLink>();
        link->start (config (kind, port));
        std::unique_ptr<juce::StreamingSocket> peer (listener.waitForNextConnection());
        ASSERT_NE (peer, nullptr);
        juce::Thread::sleep (300);
        const auto start = juce::Time::getMillisecondCounter();
        link.reset();
        EXPECT_LT (msSince (start), 1000) << "kind " << kind;
    }

    FullListener hanging;
    auto link = std::make_unique<ConsoleLink>();
    link->start (config (4, hanging.port));
    juce::Thread::sleep (300);
    EXPECT_EQ (link->status(), "Connexion..."); // still trying to connect
    auto start = juce::Time::getMillisecondCounter();
    link->start (config (4, hanging.port));
    EXPECT_LT (msSince (start), 2000);
    juce::Thread::sleep (300);
    start = juce::Time::getMillisecondCounter();
    link.reset();
    EXPECT_LT (msSince (start), 2000);
}

TEST (ConsoleSocket, KeepAliveOptionsAreSet)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (fd, 0);
    EXPECT_TRUE (setKeepAlive (fd, 5, 5, 3));
    auto option = [fd] (int level, int name)
    {
        int value = -1;
        socklen_t len = sizeof (value);
        ::getsockopt (fd, level, name, &value, &len);
        return value;
    };
    EXPECT_EQ (option (SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ (option (IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ (option (IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ (option (IPPROTO_TCP, TCP_KEEPCNT), 3);
    ::close (fd);
    EXPECT_FALSE (setKeepAlive (-1, 5, 5, 3));

    for (const char* address : { "192.168.1.20", "127.0.0.1", "10.0.0.255" })
        EXPECT_TRUE (isIPv4Address (address)) << address;
    for (const char* text : { "", "localhost", "192.168.1", "192.168.1.300", " 10.0.0.1", "10.0.0.1:80" })
        EXPECT_FALSE (isIPv4Address (text)) << text;
    EXPECT_FALSE (isIPv4Address (nullptr));
}

// Only addresses are used: a name lookup could hold up the link past its time to stop.
TEST (ConsoleLinkTcp, HostNamesAreNotLookedUp)
{
    juce::StreamingSocket listener;
    const int port = test::listenOnFreePort (listener);
    ASSERT_GT (port, 0);
    ConsoleLink link;
    ConsoleConfig c = config (6, port);
    c.host = "localhost";
    link.start (c);
    const auto expected = fr ("Pas de réponse de localhost:") + juce::String (port);
    EXPECT_TRUE (waitUntil ([&] { return link.status() == expected; }, 1000)) << link.status();
    EXPECT_EQ (listener.waitUntilReady (true, 300), 0) << "nobody may have connected";
}

namespace
{
// A UDP socket bound to all addresses on `port`, with the reuse options another program may ask for.
int udpHolder (int port, bool reuseAddress, bool reusePort)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    if (reuseAddress)
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    if (reusePort)
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof (one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_ANY);
    addr.sin_port = htons ((uint16_t) port);
    if (::bind (fd, (sockaddr*) &addr, sizeof (addr)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}
} // namespace

// Whatever reuse the other program asked for, the port is not shared: neither the link binding
// after it, nor it binding after the link, where it could take the console's replies.
TEST (ConsoleLinkOsc, ListenPortTakenIsReportedAndRetried)
{
    const struct
    {
        const char* what;
        bool reuseAddress, reusePort;
    } holders[] = { { "plain", false, false }, { "SO_REUSEADDR", true, false },
                    { "SO_REUSEPORT", false, true }, { "both", true, true } };

    for (const auto& h : holders)
    {
        SCOPED_TRACE (h.what);
        test::HeldPort held;
        const test::HeldPort console;
        const int listenPort = held.port;
        held.release();
        const int holder = udpHolder (listenPort, h.reuseAddress, h.reusePort);
        ASSERT_GE (holder, 0);

        ConsoleLink link;
        link.start (config (2, console.port, listenPort));
        const auto taken = "Le port " + juce::String (listenPort) + fr (" est déjà utilisé sur ce Mac");
        EXPECT_TRUE (waitUntil ([&] { return link.status() == taken; }, 1000)) << link.status();
        EXPECT_EQ (link.state.load(), 3);
        link.start ({});
        ::close (holder);

        // The link first: the other socket cannot join it.
        link.start (config (3, 0, listenPort));
        ASSERT_TRUE (waitUntil ([&] { return link.status() == fr ("En attente d'une scène (MIDI, ou OSC /orvo/scene)"); }, 1000))
            << link.status();
        const int late = udpHolder (listenPort, h.reuseAddress, h.reusePort);
        EXPECT_LT (late, 0);
        if (late >= 0)
            ::close (late);
    }

    // Once the port is free again the link binds it at its next try and probes the console.
    test::HeldPort held;
    const test::HeldPort console;
    const int listenPort = held.port;
    held.release();
    const int holder = udpHolder (listenPort, true, false);
    ASSERT_GE (holder, 0);
    ConsoleLink link;
    link.start (config (2, console.port, listenPort));
    ASSERT_TRUE (waitUntil ([&] { return link.state == 3; }, 1000)) << link.status();
    ::close (holder);
    EXPECT_TRUE (waitUntil ([&] { return link.status() == fr ("Pas de réponse de 127.0.0.1"); }, 3500)) << link.status();
    EXPECT_EQ (link.state.load(), 1);

    link.start (config (3, 0, 70000));
    EXPECT_TRUE (waitUntil ([&] { return link.status() == "Le port 70000" + fr (" est déjà utilisé sur ce Mac"); }, 1000));
    const auto start = juce::Time::getMillisecondCounter();
    link.start ({});
    EXPECT_LT (msSince (start), 500); // the 2 s retry wait ends at once
}

// The port a test gives the link to listen on is held until the link starts: another run of the
// tests on the same machine, binding whatever the system lets it have, cannot take it meanwhile
// and make the link report it taken. Held for TCP as well, as a port picked for one may be used
// for the other.
TEST (ConsoleLinkOsc, AListenPortPickedForTheLinkIsNotTakenBeforeItStarts)
{
    test::HeldPort held;
    const int listenPort = held.port;
    ASSERT_GT (listenPort, 0);

    // another run, as it picks its own port and keeps it
    const int other = udpHolder (listenPort, false, false);
    EXPECT_LT (other, 0) << "taken by another run";
    juce::StreamingSocket tcp;
    EXPECT_FALSE (tcp.createListener (listenPort, "127.0.0.1"));

    held.release();
    ConsoleLink link;
    link.start (config (3, 0, listenPort));
    EXPECT_TRUE (waitUntil ([&] { return link.status() == fr ("En attente d'une scène (MIDI, ou OSC /orvo/scene)"); }, 1000))
        << link.status();
    link.start ({});
    if (other >= 0)
        ::close (other);
}

namespace
{
std::string oscString (const std::string& text)
{
    std::string out = text;
    out.append (4 - text.size() % 4, '\0');
    return out;
}

std::string be32 (uint32_t v) { return { char (v >> 24), char (v >> 16), char (v >> 8), char (v) }; }

// A message with one string argument, laid out by hand.
std::string stringMessage (const std::string& address, const std::string& value)
{
    return oscString (address) + oscString (",s") + oscString (value);
}
} // namespace

TEST (ConsoleLinkOsc, HeedsOnlyTheConsoleAndItsOwnChannels)
{
    const test::HeldPort console;
    test::HeldPort held;
    const int consolePort = console.port, listenPort = held.port;
    ConsoleLink link;
    held.release(); // the link binds it now
    link.start (config (2, consolePort, listenPort));
    const auto noAnswer = fr ("Pas de réponse de 127.0.0.1");
    ASSERT_TRUE (waitUntil ([&] { return link.status() == noAnswer; }, 1000)) << link.status();

    auto sendFrom = [&] (const char* address, const std::string& bytes)
    {
        juce::DatagramSocket socket;
        ASSERT_TRUE (socket.bindToPort (0, address));
        ASSERT_EQ (socket.write ("127.0.0.1", listenPort, bytes.data(), (int) bytes.size()), (int) bytes.size());
    };

    // Another interface of the same machine is not the console.
    sendFrom ("127.0.0.2", stringMessage ("/Console/Name", "Other"));
    juce::Thread::sleep (200);
    EXPECT_EQ (link.status(), noAnswer);
    EXPECT_EQ (link.state.load(), 1);

    sendFrom ("127.0.0.1", stringMessage ("/Console/Name", "SD12"));
    ASSERT_TRUE (waitUntil ([&] { return link.status() == "DiGiCo SD12"; }, 1000)) << link.status();
    EXPECT_EQ (link.state.load(), 2);

    for (const char* channel : { "0", "129", "99999", "x", "128", "2" })
        sendFrom ("127.0.0.1", stringMessage (std::string ("/Input_Channels/") + channel + "/Channel_Input/name",
                                              std::string ("name ") + channel));
    ASSERT_TRUE (waitUntil ([&] { return link.namesCopy().size() >= 2; }, 1000));
    juce::Thread::sleep (100);
    const std::map<int, juce::String> expected { { 1, "name 2" }, { 127, "name 128" } };
    EXPECT_EQ (link.namesCopy(), expected);
}

// A peer that announces snapshots without end must not make the table grow without end.
TEST (ConsoleLinkOsc, SnapshotFloodStaysBounded)
{
    const test::HeldPort consolePort;
    test::HeldPort held;
    const int listenPort = held.port;
    ConsoleLink link;
    held.release(); // the link binds it now
    link.start (config (2, consolePort.port, listenPort));
    juce::DatagramSocket console;
    ASSERT_TRUE (console.bindToPort (0, "127.0.0.1"));
    auto send = [&] (const std::string& bytes) { console.write ("127.0.0.1", listenPort, bytes.data(), (int) bytes.size()); };

    ASSERT_TRUE (waitUntil ([&] { return link.status() == fr ("Pas de réponse de 127.0.0.1"); }, 1000));
    send (stringMessage ("/Console/Name", "SD12"));
    ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 2000));
    juce::Thread::sleep (100);

    // The console's current snapshot is one the names have not told yet: when its name
    // arrives, last of all, the dialog shows it.
    send (oscString ("/Snapshots/Current_Snapshot") + oscString (",i") + be32 (400));
    ASSERT_TRUE (waitUntil ([&] {
        const juce::ScopedLock sl (link.lock);
        return link.lastKey == "400";
    }, 1000));
    EXPECT_EQ (link.lastScene().name, "");

    const std::string longName (60000, 'n');
    const auto before = ::mallinfo2().uordblks;
    for (uint32_t id = 1; id <= 400; ++id)
    {
        send (oscString ("/Snapshots/name") + oscString (",iiis") + be32 (id) + be32 (id * 100) + be32 (0)
              + oscString (std::to_string (id) + longName));
        // Two of these fill most of a socket's receive buffer: each pair is acknowledged before
        // the next, so the kernel drops none of them, however slow the build.
        if (id % 2 == 0)
        {
            const auto mark = "batch " + std::to_string (id);
            send (stringMessage ("/Console/Name", mark));
            ASSERT_TRUE (waitUntil ([&] { return link.status() == juce::String ("DiGiCo ") + mark.c_str(); }, 5000))
                << link.status();
        }
    }
    const auto grown = (long) ::mallinfo2().uordblks - (long) before;
    EXPECT_LT (grown, 10L * 1024 * 1024) << "400 snapshots of 60 kB each would take 24 MB";

    // The late ones were received, past the table's budget.
    EXPECT_EQ (link.lastScene().number, "400");
    EXPECT_EQ (link.lastScene().name, juce::String ("400") + longName.c_str());

    // The first ones were kept: recalling one shows its name.
    send (oscString ("/Snapshots/Current_Snapshot") + oscString (",i") + be32 (5));
    ASSERT_TRUE (waitUntil ([&] { return link.lastScene().number == "5"; }, 2000));
    EXPECT_EQ (link.lastScene().name, juce::String ("5") + longName.c_str());
}
