/*
 * Holds the HD96 conversation over one TCP stream, and the bounded send that the stream links
 * share. After the greeting exchange and the READY command, the console is sent all subscriptions
 * and then pushes updates, which arrive as frames cut out of a growing buffer. Names are stored at
 * once, while scene value and scene name are held back briefly and reported as one scene. The loop
 * returns on a stop request, a failed send or read, an oversized frame or a long silence.
 */
#include "console/ConsoleLink.h"

#include "console/Hd96.h"
#include "console/Zmtp.h"

#include <cerrno>
#include <sys/socket.h>

namespace orv
{
namespace
{
// The counter wraps after about 49 days, but unsigned subtraction still gives the elapsed time:
// from 4294967290 to 10 is 16 ms.
uint32_t msNow() { return juce::Time::getMillisecondCounter(); }

// Bounds one send: a peer that stops reading must not hold up a stop request for long.
constexpr uint32_t sendLimitMs = 2000;
} // namespace

// Returns true only when all bytes have been handed to the system. After false, part of the data
// may already be on the wire, so the stream can't be resumed in the middle of a message; the
// callers here drop the connection.
bool ConsoleLink::sendBytes (juce::StreamingSocket& socket, const std::vector<uint8_t>& bytes)
{
    const auto handle = socket.getRawSocketHandle();
    if (handle < 0 || ! socket.isConnected())
        return false;

#if defined(SO_NOSIGPIPE)
    int one = 1;
    ::setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof (one));
    const int flags = 0;
#else
    // JUCE's own write would raise SIGPIPE, and end the program, on a peer that has gone.
    const int flags = MSG_NOSIGNAL;
#endif

    const auto started = msNow();
    size_t sent = 0;
    while (sent < bytes.size())
    {
        // Non-blocking, so a full send buffer comes back as EAGAIN and the stop flag and time
        // limit below get their turn.
        const auto n = ::send (handle, bytes.data() + sent, bytes.size() - sent, flags | MSG_DONTWAIT);
        if (n > 0)
        {
            sent += (size_t) n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        {
            if (threadShouldExit() || msNow() - started > sendLimitMs)
                return false;
            // Waits up to 20 ms for room instead of spinning; a timeout simply leads to another
            // try.
            if (socket.waitUntilReady (false, 20) < 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

void ConsoleLink::runHD96 (juce::StreamingSocket& socket)
{
    if (! socket.isConnected() || ! sendBytes (socket, zGreeting()))
        return;

    std::vector<uint8_t> buffer;
    std::vector<uint8_t> chunk (8192);
    // Silence is counted from the start of the connection, so a peer that accepts and says nothing
    // is dropped too.
    auto lastReceive = msNow();
    auto lastPing = lastReceive;
    bool subscribed = false, greetingSeen = false;
    juce::String sceneValue, sceneName;
    bool pending = false;
    uint32_t pendingAt = 0;
    // A 64 MiB message takes a while to walk: a stop request must not wait for its end.
    const std::function<bool()> keepGoing = [this] { return ! threadShouldExit(); };

    while (! threadShouldExit())
    {
        const int ready = socket.waitUntilReady (true, 100);
        if (ready < 0)
            return;

        const auto before = buffer.size();
        if (ready > 0)
        {
            const int n = socket.read (chunk.data(), (int) chunk.size(), false);
            if (n <= 0)
                return;
            buffer.insert (buffer.end(), chunk.begin(), chunk.begin() + n);
        }

        const auto now = msNow();
        // Any received byte counts as life, even part of a frame, so a slow large message does not
        // trip the 15 second limit.
        if (buffer.size() > before)
            lastReceive = now;
        if (now - lastReceive > 15000)
            return;

        // Pings wait until the subscriptions are out, because no command may precede the
        // handshake.
        if (subscribed && now - lastPing > 5000)
        {
            if (! sendBytes (socket, zCommand ("PING", { 0x00, 0xC8 })))
                return;
            lastPing = now;
        }

        if (! greetingSeen)
        {
            // The greeting has a fixed size and may come in pieces; nothing is parsed as a frame
            // before all of it is there.
            if (buffer.size() < zGreetingSize)
                continue;
            if (! zIsGreeting (buffer.data(), buffer.size()))
            {
                wrongPeer = true;
                setStatus ("Cet appareil n'est pas une HD96", 1);
                return;
            }
            if (! sendBytes (socket, hdReady (juce::IPAddress::getLocalAddress().toString())))
                return;
            greetingSeen = true;
            // Bytes read beyond the greeting stay in the buffer: they are the start of the first
            // frame.
            buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) zGreetingSize);
        }

        size_t position = 0;
        ZFrame frame;
        for (;;)
        {
            const auto step = zNextFrame (buffer.data(), buffer.size(), position, frame);
            if (step == ZStep::needMore)
                break;
            if (step == ZStep::tooLong)
                return;

            if (frame.isCommand ("READY"))
            {
                {
                    const juce::ScopedLock sl (lock);
                    connectedAt = now;
                }
                setStatus ("Midas HD96", 2);

                // All subscriptions are gathered into one buffer and sent with a single call, so
                // one time limit covers the lot.
                std::vector<uint8_t> subscriptions;
                for (const auto& path : hdSubscriptionPaths())
                {
                    const auto f = zFrame (0x00, hdSubscribe (path));
                    subscriptions.insert (subscriptions.end(), f.begin(), f.end());
                }
                if (! sendBytes (socket, subscriptions))
                    return;
                subscribed = true;
            }
            else if (frame.isCommand ("PING"))
            {
                if (! sendBytes (socket, zPong (frame.body, frame.size)))
                    return;
            }
            else if (! frame.isCommand())
            {
                const bool walked = hdEachUpdate (
                    frame.body, frame.size,
                    [&] (const HdUpdate& update) {
                        if (update.kind == HdUpdate::inputName)
                        {
                            setName (update.input, update.value);
                            return true;
                        }
                        if (update.kind == HdUpdate::sceneValue)
                            sceneValue = update.value;
                        else
                            sceneName = update.value;
                        // The delay runs from the first update of a pair and is not restarted by
                        // later ones, so a steady flow cannot postpone the report.
                        if (! pending)
                        {
                            pending = true;
                            pendingAt = now;
                        }
                        return true;
                    },
                    keepGoing);
                if (! walked)
                    return; // asked to stop in the middle of a large message
            }
        }
        // Consumed frames are removed once, after the loop, so that offsets into the buffer hold
        // while it is walked. An incomplete frame moves to the front and waits for more bytes.
        buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) position);
        if (buffer.size() >= 9 && (buffer[0] & zLong) != 0)
        {
            // Room for the whole announced frame, and the read that completes it, at once
            // rather than doubling past it.
            uint64_t length = 0;
            // The eight length bytes after the flag byte are big-endian: 0, 0, 0, 0, 0, 1, 0, 0
            // gives 65536.
            for (size_t i = 1; i < 9; ++i)
                length = length << 8 | buffer[i];
            // The length comes from the peer, so it is checked against the limit before any memory
            // is reserved for it.
            if (length <= zMaxBody)
                buffer.reserve ((size_t) length + 9 + chunk.size());
        }
        else if (buffer.capacity() > ((size_t) 1 << 20) && buffer.size() < chunk.size())
            buffer.shrink_to_fit(); // a large message is not kept for the rest of the show

        if (pending && now - pendingAt > 120)
        {
            // Value and name come as separate updates; reported together as one scene.
            sceneSeen (sceneValue + "|" + sceneName, ConsoleScene { {}, sceneName });
            pending = false;
        }
    }
}
} // namespace orv
