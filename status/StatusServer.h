#pragma once
#include "status/StatusSnapshot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mg_context;
struct mg_connection;

namespace orv::status
{
/** The status page's HTTP server (CivetWeb): serves the page and the last published snapshot to
    holders of the token, GET only, with a bounded number of threads, queued connections and
    request bytes. A phone's connection is kept between polls while threads are free, as a browser
    expects; refused requests close theirs.

    Threads: start, stop, setToken and publish come from one thread (the message thread); CivetWeb's
    own threads answer requests. The two meet only under `lock`, held to swap or copy a pointer;
    nothing here touches the audio thread or waits for the message thread. */
class StatusServer
{
public:
    struct Config
    {
        std::vector<std::string> addresses; // IPv4; empty: every interface
        int port = 0;                       // 0: any free port (tests)
        std::string token;
        int threads = 32;           // connections served at once
        int keepAliveMs = 2000;     // a phone's connection kept between two polls
        int queue = 16;             // accepted connections waiting for a thread
        int maxRequestBytes = 8192; // request line and headers
        int timeoutMs = 3000;       // a client that sends or reads slower is dropped
    };

    StatusServer();
    ~StatusServer();

    // False when it cannot listen (the port taken, an address gone, no valid token); `error` then
    // says why in the library's words.
    bool start (const Config& config, std::string& error);
    // Returns at once: CivetWeb takes up to 2 s to let its threads go, so a thread of ours waits
    // for that (the next start, or the destructor, joins it).
    void stop();
    bool running() const noexcept { return context != nullptr; }
    // The port actually listened on (the first one), 0 when stopped.
    int port() const noexcept { return boundPort; }

    void setToken (const std::string& token);
    void publish (std::shared_ptr<const Snapshot> snapshot);

    std::atomic<std::int64_t> served { 0 };  // 200 answers
    std::atomic<std::int64_t> refused { 0 }; // 403, 404 and 405 answers
    std::atomic<int> open { 0 };             // connections a thread holds now

private:
    static int handle (mg_connection* connection, void* self);
    bool keepOpen() const noexcept;
    std::shared_ptr<const std::string> stateJson();

    struct Rendered
    {
        std::int64_t sequence = -1;
        std::string text;
    };

    mg_context* context = nullptr;
    std::thread stopping;
    int boundPort = 0;
    int threads = 0;
    std::mutex lock; // guards the three below
    std::string token;
    std::shared_ptr<const Snapshot> last;
    std::shared_ptr<const Rendered> rendered;

    StatusServer (const StatusServer&) = delete;
    StatusServer& operator= (const StatusServer&) = delete;
};
} // namespace orv::status
