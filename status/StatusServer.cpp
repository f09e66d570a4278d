/*
 * Runs the CivetWeb server and answers its requests from the last published snapshot. The owner
 * calls start, then setToken and publish as things change, and stop, which hands the slow shutdown
 * to a helper thread. On CivetWeb's threads, handle copies the token under the lock, lets answer
 * decide, and sends the page, the JSON or a short refusal. The JSON text is cached by snapshot
 * sequence and shared between requests.
 */
#include "status/StatusServer.h"

#include "status/StatusPage.h"
#include "status/StatusRules.h"

#include <civetweb.h>


namespace orv::status
{
namespace
{
void initLibraryOnce()
{
    // A function's static is initialised once even when several threads arrive together, so
    // several servers can be constructed without repeating the library's set-up.
    static const bool done = [] {
        mg_init_library (0);
        return true;
    }();
    (void) done;
}

const char* reason (int status)
{
    switch (status)
    {
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 200: return "OK";
        default: return "Error";
    }
}

// `keep` false closes the connection after the answer.
void send (mg_connection* c, int status, const char* type, const std::string& body, const std::string& extraHeaders,
           bool keep = false)
{
    // Has to precede the answer: it tells CivetWeb to drop the connection, while the header below
    // tells the client.
    if (! keep)
        mg_disable_keep_alive (c);
    // The last line of the format ends the headers, so each line in extraHeaders must bring its
    // own CRLF; without it the blank line would be lost and the body read as a header.
    mg_printf (c,
               "HTTP/1.1 %d %s\r\n"
               "Content-Type: %s\r\n"
               "Content-Length: %zu\r\n"
               "Cache-Control: no-store\r\n"
               "Referrer-Policy: no-referrer\r\n"
               "X-Content-Type-Options: nosniff\r\n"
               "%s"
               "%s\r\n",
               status, reason (status), type, body.size(), keep ? "" : "Connection: close\r\n", extraHeaders.c_str());
    mg_write (c, body.data(), body.size());
}

StatusServer& serverOf (const mg_connection* c)
{
    // CivetWeb's callbacks are plain C functions that capture nothing; the server is found through
    // the user_data that start sets to `this`.
    return *static_cast<StatusServer*> (mg_get_user_data (mg_get_context (c)));
}
// CivetWeb's own error page copies the request's version text into its status line: every error
// it finds in a request gets this fixed answer instead.
int plainError (mg_connection* c, int status, const char*)
{
    // Anything outside the error range is sent as 400, so this path cannot announce a success.
    if (status < 400 || status > 599)
        status = 400;
    const std::string body = "Erreur " + std::to_string (status) + "\n";
    send (c, status, "text/plain; charset=utf-8", body, {});
    return 0; // answered
}
} // namespace

StatusServer::StatusServer() { initLibraryOnce(); }

StatusServer::~StatusServer()
{
    stop();
    // stop only begins the shutdown. CivetWeb's threads still use this object's members until the
    // join returns, and destroying a joinable std::thread would end the program.
    if (stopping.joinable())
        stopping.join();
}

bool StatusServer::start (const Config& config, std::string& error)
{
    stop();
    if (stopping.joinable())
        stopping.join(); // the former server still holds its port

    if (! validToken (config.token))
    {
        error = "jeton invalide";
        return false;
    }
    const auto ports = listeningPorts (config.addresses, config.port);
    if (ports.empty())
    {
        error = "aucune interface ou port invalide";
        return false;
    }
    // The token and `threads` are set before mg_start2, because CivetWeb's threads may run before
    // that call returns.
    setToken (config.token);

    // The options array holds only pointers into these strings, so they must stay alive until
    // mg_start2 has returned.
    const auto threadsText = std::to_string (config.threads), queue = std::to_string (config.queue),
               bytes = std::to_string (config.maxRequestBytes), timeout = std::to_string (config.timeoutMs),
               keepAlive = std::to_string (config.keepAliveMs);
    this->threads = config.threads;
    // No document_root: nothing is ever served from the disk.
    const char* options[] = { "listening_ports", ports.c_str(),
                              "num_threads", threadsText.c_str(),
                              "connection_queue", queue.c_str(),
                              "listen_backlog", queue.c_str(),
                              "max_request_size", bytes.c_str(),
                              "request_timeout_ms", timeout.c_str(),
                              "enable_keep_alive", "yes",
                              "keep_alive_timeout_ms", keepAlive.c_str(),
                              "enable_directory_listing", "no",
                              "decode_url", "no", // the paths are matched as sent: "/%00" is not "/"
                              nullptr };
    mg_callbacks callbacks {};
    callbacks.http_error = &plainError;
    // open goes up here and down in connection_close; keepOpen compares it with `threads`, so the
    // two callbacks must stay paired.
    callbacks.init_connection = [] (const mg_connection* c, void**) {
        serverOf (c).open.fetch_add (1);
        return 0;
    };
    callbacks.connection_close = [] (const mg_connection* c) { serverOf (c).open.fetch_sub (1); };
    mg_init_data init {};
    init.callbacks = &callbacks;
    init.user_data = this;
    init.configuration_options = options;
    char text[256] = {};
    unsigned code = 0;
    mg_error_data failure {};
    failure.code = &code;
    failure.text = text;
    failure.text_buffer_size = sizeof text;

    context = mg_start2 (&init, &failure);
    // stop has already cleared context and boundPort, so after a failure running() is false and
    // port() is 0. The library's text is used when it wrote one.
    if (context == nullptr)
    {
        error = text[0] != 0 ? text : "le serveur n'a pas démarré";
        return false;
    }
    // In CivetWeb the pattern "/" also matches the paths below it, so handle sees them too and
    // gives the 404 itself.
    mg_set_request_handler (context, "/", &StatusServer::handle, this);

    mg_server_port listening[4] {};
    const int n = mg_get_server_ports (context, 4, listening);
    // With port 0 in the config the system picks the port, and only this query tells which one.
    boundPort = n > 0 ? listening[0].port : config.port;
    return true;
}

void StatusServer::stop()
{
    if (context != nullptr)
    {
        // Assigning to a std::thread that is still joinable ends the program, so an earlier
        // shutdown is waited for first.
        if (stopping.joinable())
            stopping.join();
        // The pointer is captured by value, because context is cleared just below while the thread
        // is still using the old one.
        stopping = std::thread ([old = context] { mg_stop (old); }); // joins CivetWeb's threads
    }
    context = nullptr;
    boundPort = 0;
}

void StatusServer::setToken (const std::string& t)
{
    std::lock_guard<std::mutex> held (lock);
    token = t;
}

void StatusServer::publish (std::shared_ptr<const Snapshot> snapshot)
{
    std::lock_guard<std::mutex> held (lock);
    // Only the pointer changes: a request still rendering the former snapshot keeps it alive
    // through its own shared_ptr.
    last = std::move (snapshot);
}

// --- CivetWeb's threads -----------------------------------------------------------------------

bool StatusServer::keepOpen() const noexcept
{
    // A kept connection holds its thread until the next poll: once every thread holds one, the
    // answer closes its connection, so that a phone waiting in the queue gets a thread.
    return open.load() < threads;
}

std::shared_ptr<const std::string> StatusServer::stateJson()
{
    std::shared_ptr<const Snapshot> snapshot;
    std::shared_ptr<const Rendered> cached;
    {
        // Both pointers are copied under one lock and the rendering happens outside it, so a slow
        // toJson does not hold up publish.
        std::lock_guard<std::mutex> held (lock);
        snapshot = last;
        cached = rendered;
    }
    // Before the first publish the phone gets the JSON of a default Snapshot, not an error.
    if (snapshot == nullptr)
        return std::make_shared<const std::string> (toJson (Snapshot {}));
    // Rendered once per snapshot, whichever request comes first; the rest share the text.
    if (cached == nullptr || cached->sequence != snapshot->sequence)
    {
        auto made = std::make_shared<Rendered>();
        made->sequence = snapshot->sequence;
        made->text = toJson (*snapshot);
        std::lock_guard<std::mutex> held (lock);
        // A slow thread must not put older text back: if it finishes sequence 7 after another
        // stored 8, the cache keeps 8 and this request still answers with its own 7. This relies
        // on sequences that increase.
        if (rendered == nullptr || rendered->sequence < made->sequence)
            rendered = made;
        cached = std::move (made);
    }
    // Points at the text but shares ownership of the whole Rendered, so the string is neither
    // copied nor freed while it is being sent, even if the cache moves on.
    return std::shared_ptr<const std::string> (cached, &cached->text);
}

int StatusServer::handle (mg_connection* connection, void* data)
{
    auto& self = *static_cast<StatusServer*> (data);
    const auto* request = mg_get_request_info (connection);
    std::string held;
    {
        // A copy, so that a setToken during this request changes nothing halfway and the lock is
        // not held while sending.
        std::lock_guard<std::mutex> guard (self.lock);
        held = self.token;
    }
    // CivetWeb leaves query_string null when the address has no "?", and a string_view cannot be
    // built from null.
    const char* method = request->request_method != nullptr ? request->request_method : "";
    const char* path = request->local_uri_raw != nullptr ? request->local_uri_raw : "";
    const char* query = request->query_string != nullptr ? request->query_string : "";
    const auto a = answer (method, path, query, held);

    if (a.resource == Resource::page)
    {
        // A fresh nonce for each page; the header and the marked style and script must carry the
        // same one, or the browser refuses to run them. Its hexadecimal digits need no escaping in
        // either place.
        const auto nonce = newToken();
        const std::string policy = "Content-Security-Policy: default-src 'none'; script-src 'nonce-" + nonce
                                   + "'; style-src 'nonce-" + nonce
                                   + "'; connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
                                     "frame-ancestors 'none'\r\n";
        send (connection, 200, "text/html; charset=utf-8", pageHtml (nonce), policy, self.keepOpen());
        self.served.fetch_add (1);
        return 200;
    }
    if (a.resource == Resource::state)
    {
        const auto json = self.stateJson();
        send (connection, 200, "application/json; charset=utf-8", *json, {}, self.keepOpen());
        self.served.fetch_add (1);
        return 200;
    }
    const char* body = a.status == 403 ? "Interdit\n" : a.status == 405 ? "GET seulement\n" : "Introuvable\n";
    // `keep` is left at false, so a refused client gives its thread back at once.
    send (connection, a.status, "text/plain; charset=utf-8", body, a.status == 405 ? "Allow: GET\r\n" : "");
    self.refused.fetch_add (1);
    // A non-zero return tells CivetWeb that the request has been handled; 0 would make it go on
    // looking for an answer.
    return a.status;
}
} // namespace orv::status
