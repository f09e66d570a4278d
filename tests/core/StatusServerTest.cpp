// The status page's server on real sockets: tokens, methods, oversized and malformed requests.
#include "status/StatusRules.h"
#include "status/StatusServer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <random>
#include <thread>

using namespace orv::status;

namespace
{
// Well formed, as start() refuses a token that is not.
const std::string token = "00112233445566778899aabbccddeeff";

// The caller owns the returned descriptor and must close it; -1 means that nothing accepted the
// connection, and the socket is already closed.
int connectTo (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((std::uint16_t) port);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, (sockaddr*) &a, sizeof a) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` (as far as the server takes them) and reads until it closes or `ms` pass.
std::string roundTrip (int port, const std::string& bytes, int ms = 4000, bool halfClose = false)
{
    const int fd = connectTo (port);
    // A text no server would send, so a refused connection can be told from an empty reply. The
    // test that stops the server waits for exactly this text.
    if (fd < 0)
        return "<no connection>";
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // send() may take only part of a large request, hence the loop. Without MSG_NOSIGNAL,
        // writing to a connection the server has closed would raise SIGPIPE and end the test
        // program.
        const auto n = ::send (fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server closed while we wrote: its answer may still be there
        sent += (size_t) n;
    }
    // Tells the server that no more bytes will come while the reply can still be read.
    if (halfClose)
        ::shutdown (fd, SHUT_WR);
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    char buffer[16384];
    while (std::chrono::steady_clock::now() < end)
    {
        pollfd p { fd, POLLIN, 0 };
        // Waits in slices of 50 ms so that the overall deadline is checked even when nothing
        // arrives.
        if (::poll (&p, 1, 50) <= 0)
            continue;
        const auto n = ::recv (fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative value an error such as a reset; what was read
        // before it is still returned.
        if (n <= 0)
            break;
        reply.append (buffer, (size_t) n);
    }
    ::close (fd);
    return reply;
}

int statusOf (const std::string& reply)
{
    // In "HTTP/1.1 200" the code starts at index 9 and ends at 12, the shortest length accepted.
    if (reply.rfind ("HTTP/1.", 0) != 0 || reply.size() < 12)
        return 0; // dropped without an answer
    return std::atoi (reply.c_str() + 9);
}

std::string body (const std::string& reply)
{
    const auto at = reply.find ("\r\n\r\n");
    // Without the blank line that ends the headers, there is no body to return.
    return at == std::string::npos ? std::string() : reply.substr (at + 4);
}

// A request that asks the server to close after it (so the reply ends with the connection).
std::string get (const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"; }

// One answer read on a kept connection, whole by its Content-Length; empty when it closed.
std::string answerOn (int fd, const std::string& request)
{
    ::send (fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[16384];
    // The answer is whole once it holds the headers, the 4 bytes of the blank line and the body:
    // with the blank line at 120 and a length of 50, that is 174 bytes. The connection stays open,
    // so its end cannot mark the end of the answer.
    size_t end = std::string::npos, length = 0;
    while (end == std::string::npos || reply.size() < end + 4 + length)
    {
        pollfd p { fd, POLLIN, 0 };
        // After 3 s of silence the reply is empty, which statusOf reports as 0.
        if (::poll (&p, 1, 3000) <= 0)
            return {};
        const auto n = ::recv (fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        reply.append (buffer, (size_t) n);
        // Looked up once, when the blank line first appears; the header must be spelled exactly
        // this way in the answer.
        if (end == std::string::npos && (end = reply.find ("\r\n\r\n")) != std::string::npos)
            length = (size_t) std::atoll (reply.c_str() + reply.find ("Content-Length: ") + 16);
    }
    return reply;
}

// Linux lists one entry per thread of the process here; "." and ".." are skipped. The count covers
// the whole process, so tests compare it before and after instead of expecting a fixed number.
int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir ("/proc/self/task"))
    {
        while (auto* e = ::readdir (d))
            n += e->d_name[0] != '.';
        ::closedir (d);
    }
    return n;
}

// Gives each test its own running server on the loopback address, with one snapshot already
// published.
struct Served : ::testing::Test
{
    void SetUp() override
    {
        StatusServer::Config config;
        config.addresses = { "127.0.0.1" };
        config.token = token;
        // Shorter than the time roundTrip waits, so an unfinished request is dropped by the server
        // before the client gives up.
        config.timeoutMs = 1500;
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE (server.start (config, error)) << error;
        port = server.port();
        ASSERT_GT (port, 0);
        auto s = std::make_shared<Snapshot>();
        s->sequence = 1;
        s->transport = Transport::recording;
        s->take = "Prise 1";
        server.publish (s);
    }

    // Asks on a new connection and looks for the take published in SetUp, so it holds only as long
    // as no test publishes another one.
    bool stillServes()
    {
        const auto r = roundTrip (port, get ("/etat.json?t=" + token));
        return statusOf (r) == 200 && body (r).find ("\"prise\":\"Prise 1\"") != std::string::npos;
    }

    StatusServer server;
    int port = 0;
};
} // namespace

TEST_F (Served, TokenDecidesAndOnlyGetIsServed)
{
    const std::string t = "?t=" + token;
    // The token is checked before the path: "/../../etc/passwd" gets 403 without it and 404 with
    // it. When "t" is repeated the first value decides, whether it is the right or the wrong one.
    struct Case
    {
        std::string request;
        int status;
    } cases[] = {
        { get ("/" + t), 200 },
        { get ("/etat.json" + t), 200 },
        { get ("/etat.json?x=1&t=" + token), 200 },
        { get ("/"), 403 },
        { get ("/etat.json"), 403 },
        { get ("/etat.json?t=ffeeddccbbaa99887766554433221100"), 403 },
        { get ("/etat.json?t=" + token.substr (0, 31)), 403 },
        { get ("/etat.json?t=" + token + "&t=x"), 200 }, // the first t counts
        { get ("/?t=x&t=" + token), 403 },
        { get ("/../../etc/passwd"), 403 },
        { get ("/../../etc/passwd" + t), 404 },
        { get ("/etat.json/" + t), 404 },
        { get ("/favicon.ico"), 403 },
        { "POST /etat.json" + t + " HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", 405 },
        { "PUT /" + t + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405 },
        { "DELETE /" + t + " HTTP/1.1\r\nHost: x\r\n\r\n", 405 },
        { "PATCH /" + t + " HTTP/1.1\r\nHost: x\r\n\r\n", 405 },
        { "HEAD /" + t + " HTTP/1.1\r\nHost: x\r\n\r\n", 405 },
        { "OPTIONS /" + t + " HTTP/1.1\r\nHost: x\r\n\r\n", 405 },
    };
    for (const auto& c : cases)
    {
        const auto reply = roundTrip (port, c.request);
        EXPECT_EQ (statusOf (reply), c.status) << c.request << "\n---\n" << reply.substr (0, 200);
        if (c.status != 200)
        {
            // A refusal must not carry any of the state in its body.
            EXPECT_EQ (reply.find ("Prise 1"), std::string::npos) << c.request;
        }
    }

    const auto page = roundTrip (port, get ("/" + t));
    // Only the start of the nonce is matched, since its value is not known here.
    EXPECT_NE (page.find ("Content-Security-Policy: default-src 'none'; script-src 'nonce-"), std::string::npos);
    EXPECT_NE (page.find ("Cache-Control: no-store"), std::string::npos);
    EXPECT_NE (page.find ("Referrer-Policy: no-referrer"), std::string::npos);
    EXPECT_NE (body (page).find ("<!doctype html>"), std::string::npos);
    // The placeholder must have been replaced before the page was sent.
    EXPECT_EQ (body (page).find ("@NONCE@"), std::string::npos);
    EXPECT_NE (roundTrip (port, get ("/etat.json" + t)).find ("Content-Type: application/json"), std::string::npos);
}

TEST_F (Served, OversizedRequestsAreRefused)
{
    // All but the last request carry the right token, so a missing token cannot be what refuses
    // them.
    const std::string t = "?t=" + token;
    const std::string hugeHeader = "GET /etat.json" + t + " HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string (64 * 1024, 'a') + "\r\n\r\n";
    const std::string hugeUri = "GET /etat.json" + t + "&pad=" + std::string (32 * 1024, 'b') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string manyHeaders = "GET /etat.json" + t + " HTTP/1.1\r\nHost: x\r\n";
    // Each header is short, but the 200 lines add up to 13,690 bytes, so this tests their total
    // and not the length of one line.
    for (int i = 0; i < 200; ++i)
        manyHeaders += "X-" + std::to_string (i) + ": " + std::string (60, (char) ('a' + i % 26)) + "\r\n";
    manyHeaders += "\r\n";
    // Declares 8,000,000 bytes but sends 1,048,576, so the server must answer or close without
    // getting the full body.
    const std::string hugeBody = "POST /etat.json" + t + " HTTP/1.1\r\nHost: x\r\nContent-Length: 8000000\r\n\r\n" + std::string (1 << 20, 'c');
    const std::string hugeGetBody = "GET /etat.json HTTP/1.1\r\nHost: x\r\nContent-Length: 4000000\r\n\r\n" + std::string (1 << 20, 'd');

    for (const std::string* request : std::initializer_list<const std::string*> { &hugeHeader, &hugeUri, &manyHeaders, &hugeBody, &hugeGetBody })
    {
        const auto reply = roundTrip (port, *request);
        const int status = statusOf (reply);
        // The server may close without an answer, or its reply may be lost when it closes while
        // the client is still writing; 0 covers both.
        EXPECT_TRUE (status == 0 || status >= 400) << status << " for " << request->substr (0, 60);
        EXPECT_EQ (reply.find ("Prise 1"), std::string::npos);
    }
    EXPECT_TRUE (stillServes());
}

TEST_F (Served, MalformedRequestsNeverGetTheStateAndLeaveItServing)
{
    const std::string t = "?t=" + token;
    // Some of these carry the right token, so it is their form that must keep the state from being
    // sent. The strings with an explicit length contain NUL bytes: the first is 28 bytes long,
    // with the NUL right after the slash.
    std::vector<std::string> requests = {
        "", "\r\n\r\n", "GET\r\n\r\n", "GET /\r\n\r\n", "GET / HTTP/9.9\r\n\r\n", "GET / FOO/1.1\r\n\r\n",
        "GET  / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\n\n", "GET / HTTP/1.1\r\nHost\r\n\r\n", "GET / HTTP/1.1\r\n: v\r\n\r\n",
        "GET /%00" + t + " HTTP/1.1\r\n\r\n", "GET /%zz" + t + " HTTP/1.1\r\n\r\n", "GET etat.json" + t + " HTTP/1.1\r\n\r\n",
        "GET http://evil/etat.json HTTP/1.1\r\n\r\n", "GET * HTTP/1.1\r\n\r\n",
        std::string ("GET /\0etat.json HTTP/1.1\r\n\r\n", 28), "GET / HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n",
        "GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcde",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n",
        std::string ("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), // a TLS hello
        "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
        "GET /etat.json" + t + " HTTP/1.1\r\nHost: x\r\n", // never finished: dropped at the timeout
        "GET / HTTP/1.1\xb3\nSet-Cookie: x\r\n\r\n", "GET / HTTP\xa4" "1.1\r\nX: y\r\n\r\n",
    };
    // Mutations of a request that, as it stands, lacks the token: bytes flipped, cut, repeated.
    std::mt19937 random (2026);
    const std::string base = "GET /etat.json?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: drill\r\n\r\n";
    while (requests.size() < 400)
    {
        std::string r = base;
        // Kind 0 overwrites one to eight bytes; its loop limit is drawn again at each pass, so
        // editing it changes all later requests too. Kind 1 always ends up shorter and may be
        // empty. Kind 2 inserts a run of 1 to 3000 equal bytes, and the last kind replaces every
        // byte.
        const int kind = (int) (random() % 4);
        if (kind == 0)
            for (int k = 0; k < 1 + (int) (random() % 8); ++k)
                r[random() % r.size()] = (char) (random() % 256);
        else if (kind == 1)
            r.resize (random() % r.size());
        else if (kind == 2)
            r.insert (random() % r.size(), std::string (1 + random() % 3000, (char) (random() % 256)));
        else
            for (auto& c : r)
                c = (char) (random() % 256);
        requests.push_back (r);
    }

    // Taken once the server is running, so its own threads are part of the figure compared at the
    // end.
    const int before = threadCount();
    const auto servedBefore = server.served.load();
    int answered = 0;
    for (const auto& r : requests)
    {
        // The half-close marks the end of input for cut requests, and 2500 ms leaves room for the
        // server's timeout of 1500.
        const auto reply = roundTrip (port, r, 2500, true);
        const int status = statusOf (reply);
        answered += status != 0;
        ASSERT_NE (status, 200) << r;
        // An answer never echoes the request: CivetWeb's own error page put the client's
        // version text, line breaks and all, into its status line.
        if (! reply.empty())
        {
            // The version must be followed by a space, so client text placed there would be
            // noticed.
            ASSERT_EQ (reply.rfind ("HTTP/1.1 ", 0), 0u) << r << "\n---\n" << reply.substr (0, 80);
        }
        ASSERT_EQ (reply.find ("Prise 1"), std::string::npos) << r;
    }
    // None of the requests got a 200, so the counter must not have moved.
    EXPECT_EQ (server.served.load(), servedBefore);
    EXPECT_GT (answered, 100); // most get a 4xx rather than a silent close
    EXPECT_TRUE (stillServes());
    EXPECT_EQ (threadCount(), before); // no thread per request
}

TEST_F (Served, ConnectionsAreBoundedAndIdleOnesDropped)
{
    // Far more idle connections than threads: the server keeps its thread count, drops the idle
    // ones at its timeout, and answers again.
    const int before = threadCount();
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
        if (const int fd = connectTo (port); fd >= 0)
            idle.push_back (fd);
    EXPECT_EQ (idle.size(), 100u);
    // Gives the server time to take the connections in before its threads are counted.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (threadCount(), before);

    const auto start = std::chrono::steady_clock::now();
    bool served = false;
    // A single try may fail while idle connections hold the threads, so it is repeated for up to
    // 30 s.
    while (! served && std::chrono::steady_clock::now() - start < std::chrono::seconds (30))
        served = stillServes();
    EXPECT_TRUE (served);
    // Closed only after the server has answered again, so the recovery comes from its own timeout
    // and not from the clients leaving.
    for (int fd : idle)
        ::close (fd);
    EXPECT_TRUE (stillServes());
}

TEST_F (Served, RequestsReadTheLastSnapshotWhilePublishesGoOn)
{
    std::atomic<bool> done { false };
    std::thread publisher ([&] {
        // Starts at 2 because SetUp published 1.
        for (std::int64_t seq = 2; ! done.load(); ++seq)
        {
            // A new object each time: a request may still be reading the one published before.
            auto s = std::make_shared<Snapshot>();
            s->sequence = seq;
            // The take is derived from the sequence, so an answer mixing two snapshots would show
            // as a mismatch.
            s->take = "Prise " + std::to_string (seq);
            server.publish (s);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    std::int64_t last = 0;
    for (int i = 0; i < 100; ++i)
    {
        const auto b = body (roundTrip (port, get ("/etat.json?t=" + token)));
        const auto v = juce::JSON::parse (juce::String (b));
        const std::int64_t seq = (juce::int64) v["seq"];
        // The checks in this loop are EXPECTs on purpose: an ASSERT would leave the function with
        // the publisher still joinable, and destroying such a thread ends the program.
        EXPECT_GE (seq, last); // never an older snapshot than one already served
        EXPECT_EQ (v["prise"].toString(), "Prise " + juce::String (seq));
        last = seq;
    }
    // Set before the join, which would otherwise wait forever.
    done = true;
    publisher.join();
    // Shows that later snapshots did reach the requests.
    EXPECT_GT (last, 2);
}

TEST (StatusServer, KeptConnectionsGiveWayWhenEveryThreadHoldsOne)
{
    StatusServer server;
    StatusServer::Config c;
    c.addresses = { "127.0.0.1" };
    c.token = token;
    // Two threads let two kept connections occupy the whole server; the long keep-alive makes a
    // wait for one of them easy to measure.
    c.threads = 2;
    c.keepAliveMs = 5000;
    std::string error;
    ASSERT_TRUE (server.start (c, error)) << error;
    // No "Connection: close" here, so HTTP/1.1 keeps the connection unless the server decides
    // otherwise.
    const std::string poll = "GET /etat.json?t=" + token + " HTTP/1.1\r\nHost: x\r\n\r\n";

    // One phone alone: its polls share one connection.
    const int a = connectTo (server.port());
    for (int i = 0; i < 3; ++i)
    {
        const auto r = answerOn (a, poll);
        ASSERT_EQ (statusOf (r), 200) << i;
        EXPECT_EQ (r.find ("Connection: close"), std::string::npos) << i;
    }
    // A second holds the last thread: its answer closes its connection, so a third one, queued,
    // is served at once rather than after the kept connection's 5 s.
    const int b = connectTo (server.port());
    const auto rb = answerOn (b, poll);
    EXPECT_EQ (statusOf (rb), 200);
    EXPECT_NE (rb.find ("Connection: close"), std::string::npos);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ (statusOf (roundTrip (server.port(), get ("/etat.json?t=" + token))), 200);
    // Well under the 5 s keep-alive, so the third client did not wait for the first connection to
    // expire.
    EXPECT_LT (std::chrono::steady_clock::now() - asked, std::chrono::seconds (2));
    // A refused request closes its connection too.
    const auto refused = answerOn (a, "GET /etat.json HTTP/1.1\r\nHost: x\r\n\r\n");
    // Sent on the first connection, which is still open after its three polls.
    EXPECT_EQ (statusOf (refused), 403);
    EXPECT_NE (refused.find ("Connection: close"), std::string::npos);
    ::close (a);
    ::close (b);
}

TEST (StatusServer, RefusesWhatItCannotServe)
{
    StatusServer first, second;
    StatusServer::Config c;
    c.addresses = { "127.0.0.1" };
    c.token = token;
    std::string error;
    ASSERT_TRUE (first.start (c, error)) << error;
    // Asks for the very port the first server is using.
    c.port = first.port();
    EXPECT_FALSE (second.start (c, error)); // the port is taken
    EXPECT_FALSE (error.empty());
    EXPECT_FALSE (second.running());

    c.token = "short";
    EXPECT_FALSE (second.start (c, error));
    c.token = token;
    c.addresses = { "not-an-address" };
    EXPECT_FALSE (second.start (c, error));

    // Stopped, it listens no more.
    const int port = first.port();
    const auto asked = std::chrono::steady_clock::now();
    first.stop();
    // stop() may return before the port is free, which is why the closing is awaited separately
    // below.
    EXPECT_LT (std::chrono::steady_clock::now() - asked, std::chrono::milliseconds (200)); // the caller never waits
    EXPECT_FALSE (first.running());
    bool closed = false;
    // The pause sits in the loop's step, so there are 50 ms between tries. A try that still
    // connects may take up to 500 ms more.
    for (int i = 0; i < 100 && ! closed; ++i, std::this_thread::sleep_for (std::chrono::milliseconds (50)))
        closed = roundTrip (port, get ("/?t=" + token), 500) == "<no connection>";
    EXPECT_TRUE (closed);
    c.addresses = { "127.0.0.1" };
    c.port = port;
    // The same object must be able to start again after a stop.
    ASSERT_TRUE (first.start (c, error)) << error; // the same port again, once let go
    EXPECT_EQ (statusOf (roundTrip (first.port(), get ("/?t=" + token))), 200);
}

TEST (StatusServer, ANewTokenShutsOutTheOldOne)
{
    StatusServer server;
    StatusServer::Config c;
    c.addresses = { "127.0.0.1" };
    c.token = token;
    std::string error;
    ASSERT_TRUE (server.start (c, error)) << error;
    const std::string fresh = newToken();
    // Changes the token while the server runs, without a restart or a new port.
    server.setToken (fresh);
    EXPECT_EQ (statusOf (roundTrip (server.port(), get ("/etat.json?t=" + token))), 403);
    EXPECT_EQ (statusOf (roundTrip (server.port(), get ("/etat.json?t=" + fresh))), 200);
}
