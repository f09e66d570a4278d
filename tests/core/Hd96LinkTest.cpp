// The HD96 link against a console played in-process, for what a protocol peer would not send:
// the largest message the link accepts, made of nothing but tiny fields.
#include "console/ConsoleLink.h"
#include "console/Protobuf.h"
#include "console/Zmtp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

using namespace orv;
using orv::test::waitUntil;
using Bytes = std::vector<uint8_t>;

namespace
{
// Accepts the link, greets it, says READY and swallows whatever the link sends.
class FakeConsole
{
public:
    FakeConsole()
    {
        port = test::listenOnFreePort (listener);
        listening = port > 0;
    }

    ~FakeConsole()
    {
        done = true;
        if (reader.joinable())
            reader.join();
    }

    bool accept()
    {
        peer.reset (listener.waitForNextConnection());
        if (peer == nullptr)
            return false;
        reader = std::thread ([this] {
            Bytes scratch (65536);
            pollfd p { peer->getRawSocketHandle(), POLLIN, 0 };
            while (! done)
                if (::poll (&p, 1, 20) > 0 && ::recv (p.fd, scratch.data(), scratch.size(), 0) <= 0)
                    break;
        });
        auto hello = zGreeting();
        const auto ready = zCommand ("READY", {});
        hello.insert (hello.end(), ready.begin(), ready.end());
        return send (hello);
    }

    bool send (const Bytes& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = ::send (peer->getRawSocketHandle(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    }

    int port = 0;
    bool listening = false;

private:
    juce::StreamingSocket listener;
    std::unique_ptr<juce::StreamingSocket> peer;
    std::thread reader;
    std::atomic<bool> done { false };
};

Bytes text (const char* s) { return { s, s + std::strlen (s) }; }

Bytes join (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// A pushed message with one update of a followed path.
Bytes update (const char* path, const char* value)
{
    const auto entry = pbField (2, join (pbField (1, text (path)), pbField (2, pbField (2, text (value)))));
    return zFrame (0x00, pbField (2, entry));
}

size_t heapInUse()
{
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Highest heap use seen while it lives, sampled every millisecond.
class HeapWatch
{
public:
    HeapWatch() : base (heapInUse()), highest (base)
    {
        sampler = std::thread ([this] {
            while (! done)
            {
                const auto now = heapInUse();
                if (now > highest)
                    highest = now;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }
    ~HeapWatch() { stop(); }
    void stop()
    {
        done = true;
        if (sampler.joinable())
            sampler.join();
    }
    size_t growth() const { return highest.load() - base; }
    size_t baseline() const { return base; }

private:
    const size_t base;
    std::atomic<size_t> highest;
    std::atomic<bool> done { false };
    std::thread sampler;
};
} // namespace

// 64 MiB of `08 01` pairs is 32 million fields: walking them must cost no more than the message,
// leave the link linked, and never hold up a stop.
TEST (Hd96Link, TheLargestMessageOfTinyFieldsCostsItsOwnSizeAndNeverDelaysAStop)
{
    FakeConsole console;
    ASSERT_TRUE (console.listening);
    ConsoleLink link;
    link.start ({ 1, "127.0.0.1", console.port, 0, 1 });
    ASSERT_TRUE (console.accept());
    ASSERT_TRUE (waitUntil ([&] { return link.state == 2; }, 5000)) << link.status();

    Bytes huge;
    {
        Bytes body (zMaxBody);
        for (size_t i = 0; i < body.size(); i += 2)
            body[i] = 0x08, body[i + 1] = 0x01;
        huge = zFrame (0x00, body);
    }
    ASSERT_EQ (huge[0], 0x02) << "a long frame";

    {
        HeapWatch watch;
        ASSERT_TRUE (console.send (huge));
        ASSERT_TRUE (console.send (update ("msg:SharedTransient;pt:Automation/0;param:CurrentSceneName;", "Pont")));
        ASSERT_TRUE (waitUntil ([&] { return link.lastScene().name == "Pont"; }, 60000)) << link.status();
        watch.stop();
        // The receive buffer holds the message once; one record per field would take a gigabyte,
        // and growing the buffer by doubling twice the message.
        EXPECT_LT (watch.growth(), (size_t) zMaxBody + (16u << 20));
        EXPECT_LT (heapInUse(), watch.baseline() + (8u << 20)) << "the message is not kept once handled";
    }
    EXPECT_EQ (link.state.load(), 2);
    EXPECT_EQ (link.status(), "Midas HD96");
    EXPECT_TRUE (link.isThreadRunning());

    // A stop request while such a message is read or walked ends the link at once.
    ASSERT_TRUE (console.send (huge));
    const auto before = juce::Time::getMillisecondCounter();
    link.start ({});
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1500u);
    EXPECT_EQ (link.state.load(), 0);
}
