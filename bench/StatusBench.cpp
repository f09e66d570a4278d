// The status page's server: the CPU its threads spend serving 20 phones polling at 2 Hz (each on
// a kept connection, as a browser) while the heartbeat publishes a 128-track snapshot 30 times a
// second.
#include "bench/Figures.h"
#include "platform/Settings.h"
#include "status/StatusRules.h"
#include "status/StatusServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using namespace orv::status;
using Clock = std::chrono::steady_clock;

// Linux shows each thread of the process as a numbered directory under /proc/self/task. The
// difference between two calls therefore tells which threads were started in between and are still
// running.
std::set<int> threadIds()
{
    std::set<int> ids;
    if (DIR* d = ::opendir ("/proc/self/task"))
    {
        while (auto* e = ::readdir (d))
            if (e->d_name[0] != '.')
                ids.insert (std::atoi (e->d_name));
        ::closedir (d);
    }
    return ids;
}

// CPU time of the given threads of this process, in seconds, to the nanosecond (schedstat's run
// time: the tick-counted times of /proc/.../stat round each thread's few milliseconds to zero).
double cpuSeconds (const std::set<int>& ids)
{
    double total = 0;
    for (int id : ids)
    {
        // A thread that has ended has no file here and adds nothing, not even the time it used
        // before. The difference of two calls holds only for threads alive at both.
        std::ifstream f ("/proc/self/task/" + std::to_string (id) + "/schedstat");
        long long ns = 0;
        if (f >> ns)
            total += (double) ns * 1e-9;
    }
    return total;
}

// A phone polling as a browser does: one connection kept between polls while the server keeps
// it, a new one when it closed.
struct Phone
{
    // -1 means not connected. Closing goes through drop(), which puts -1 back, so a second drop or
    // the destructor closes nothing twice.
    int fd = -1;

    ~Phone() { drop(); }

    void drop()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // False when connecting fails or when two asks in a row go wrong. The second attempt starts on
    // a new connection, since a failed ask is followed by drop().
    bool poll (int port, const std::string& token)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (fd < 0 && ! connectTo (port))
                return false;
            if (ask (token))
                return true;
            drop(); // the server closed the kept connection meanwhile: once more on a new one
        }
        return false;
    }

private:
    bool connectTo (int port)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((std::uint16_t) port);
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, (sockaddr*) &a, sizeof a) == 0)
            return true;
        drop();
        return false;
    }

    bool ask (const std::string& token)
    {
        const std::string request = "GET /etat.json?t=" + token + " HTTP/1.1\r\nHost: phone\r\n\r\n";
        // MSG_NOSIGNAL makes a send on a connection the server closed return an error; without it
        // SIGPIPE would end the whole benchmark. A partial send counts as a failure too.
        if (::send (fd, request.data(), request.size(), MSG_NOSIGNAL) != (ssize_t) request.size())
            return false;
        std::string reply;
        char buffer[16384];
        size_t headerEnd = std::string::npos, length = 0;
        // Reads to the blank line, then to the end of the announced body: a header ending at 200
        // with a Content-Length of 5000 stops it at 200 + 4 + 5000 = 5204 bytes. Reading on would
        // block on a kept connection.
        while (headerEnd == std::string::npos || reply.size() < headerEnd + 4 + length)
        {
            const auto n = ::recv (fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            reply.append (buffer, (size_t) n);
            if (headerEnd == std::string::npos && (headerEnd = reply.find ("\r\n\r\n")) != std::string::npos)
            {
                // A match past headerEnd lies in the body, and a missing header gives npos, larger
                // still: both leave length 0. The 16 skips "Content-Length: " itself.
                const auto at = reply.find ("Content-Length: ");
                length = at < headerEnd ? (size_t) std::atoll (reply.c_str() + at + 16) : 0;
            }
        }
        if (reply.find ("Connection: close") < headerEnd)
            drop();
        return reply.rfind ("HTTP/1.1 200", 0) == 0 && reply.find ("\"pistes\":[") != std::string::npos;
    }
};

// The sequence alone makes one snapshot differ from the next: number 30 is 1 s into the take with
// every track at -18 + 30 % 12 = -12. The levels cycle from -18 to -7.
std::shared_ptr<Snapshot> snapshot (std::int64_t sequence)
{
    auto s = std::make_shared<Snapshot>();
    s->sequence = sequence;
    s->transport = Transport::recording;
    s->tour = "Tournée d'hiver";
    s->date = "21/12/2026  Lyon";
    s->take = "Prise 3";
    s->elapsed = (double) sequence / 30.0;
    s->destinations = { { "/media/enregistrements", 7200 } };
    s->runningTitle = "Deuxième chanson";
    s->nextTitle = "Rappel";
    for (int t = 0; t < 128; ++t)
        s->tracks.push_back ({ t + 1, "Voie " + std::to_string (t + 1), -18.0f + (float) (sequence % 12), false });
    return s;
}

void BM_StatusServe (benchmark::State& state)
{
    constexpr int clients = 20;
    constexpr double seconds = 30.0, rate = 2.0;
    for (auto _ : state)
    {
        const auto before = threadIds();
        StatusServer server;
        StatusServer::Config config;
        config.addresses = { "127.0.0.1" };
        config.token = newToken();
        std::string error;
        if (! server.start (config, error))
        {
            state.SkipWithError (("the server did not start: " + error).c_str());
            return;
        }
        // Taken after the server started and before the heartbeat and phone threads exist, so the
        // CPU those use stays out of the measure.
        std::set<int> serving;
        for (int id : threadIds())
            if (! before.count (id))
                serving.insert (id);

        std::atomic<bool> done { false };
        std::atomic<int> answered { 0 }, failed { 0 };
        std::thread heartbeat ([&] {
            auto next = Clock::now();
            for (std::int64_t seq = 1; ! done.load(); ++seq)
            {
                server.publish (snapshot (seq));
                next += std::chrono::milliseconds (33);
                std::this_thread::sleep_until (next);
            }
        });
        std::vector<std::thread> phones;
        const auto start = Clock::now();
        const double cpuStart = cpuSeconds (serving);
        for (int k = 0; k < clients; ++k)
            phones.emplace_back ([&, k] {
                Phone phone;
                // Spreads the first polls over one period: k * 1000 / 40 puts phone 1 at 25 ms and
                // phone 19 at 475 ms, so the server gets no bursts of 20.
                auto next = start + std::chrono::milliseconds ((int) (k * 1000 / (clients * rate)));
                while (! done.load())
                {
                    std::this_thread::sleep_until (next);
                    if (done.load())
                        break;
                    (phone.poll (server.port(), config.token) ? answered : failed).fetch_add (1);
                    next += std::chrono::milliseconds ((int) (1000 / rate));
                }
            });
        std::this_thread::sleep_until (start + std::chrono::milliseconds ((int) (seconds * 1000)));
        // Read before the phones and the server stop, while the counted threads still have their
        // schedstat files.
        const double cpu = cpuSeconds (serving) - cpuStart;
        const double wall = std::chrono::duration<double> (Clock::now() - start).count();
        // The threads started here hold references to the server, the config and the counters, so
        // they are joined before the end of the iteration destroys those.
        done = true;
        for (auto& p : phones)
            p.join();
        heartbeat.join();

        state.counters["cpu_per_wall"] = cpu / wall;
        state.counters["polls"] = answered.load();
        state.counters["threads"] = (double) serving.size();
        // One failed poll is enough for an error. 20 clients at 2 Hz for 30 s make 1200 polls, and
        // fewer than 1140 answered is an error too, as an idle server would look cheap.
        if (failed.load() > 0 || answered.load() < (int) (clients * rate * seconds * 0.95))
            state.SkipWithError ("polls went unanswered");
    }
}
} // namespace

// The body runs its own 30 s, so one iteration is enough. Its thread mostly sleeps, so its CPU
// time would say little.
BENCHMARK (BM_StatusServe)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

ORV_INFO ("status.serve_polls", "polls", [] (const orv::bench::Results& r) { return r.counter ("BM_StatusServe", "polls"); });
// CPU seconds of the page's threads per second of wall time, the wall time of the same run as
// the baseline: a fraction of one core.
ORV_FIGURE ("status.serve_cpu", "<=", 0.01, [] (const orv::bench::Results& r) { return r.counter ("BM_StatusServe", "cpu_per_wall"); });
ORV_HEAVY ("BM_StatusServe"); // 30 s a run

#if ORV_BENCH_GUI
#include "bench/Studio.h"

namespace
{
// The heartbeat's share: one publish of the state while 128 tracks record and the page listens.
void BM_StatusPublishRecording (benchmark::State& state)
{
    orv::bench::Studio s;
    s.properties->setValue (orv::settings::pageEtat, true);
    s.properties->setValue (orv::settings::pageEtatInterfaces, "127.0.0.1");
    // Ports run from 38000 to 57999 by process id (45123 gives 43123), so two runs at once seldom
    // want the same one.
    s.properties->setValue (orv::settings::pageEtatPort, 38000 + (int) (::getpid() % 20000));
    if (! s.main->applyStatusPage())
    {
        state.SkipWithError (("the page did not listen: " + s.main->statusPageError).toRawUTF8());
        return;
    }
    s.main->recordClicked();
    if (! s.main->isRecording())
    {
        state.SkipWithError (("the take did not start: " + s.main->alert).toRawUTF8());
        return;
    }
    for (auto _ : state)
        s.main->publishStatus();
    // The loop would go on publishing after a take ended, and time a state without a recording.
    if (! s.main->isRecording())
        state.SkipWithError ("the take ended during the publishes");
    s.main->stopRecording();
}
BENCHMARK (BM_StatusPublishRecording)->Unit (benchmark::kMicrosecond);
} // namespace

// Against the 33 ms tick it runs in.
ORV_FIGURE ("status.publish_tick", "<=", 0.01,
            [] (const orv::bench::Results& r) { return r.seconds ("BM_StatusPublishRecording") / 0.033; });
#endif
