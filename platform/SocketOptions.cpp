/*
 * Sets options on a socket handle owned by the caller and checks address text. Each setter tries
 * every option the platform defines even after one is refused, and returns true only if all were
 * accepted.
 */
#include "platform/SocketOptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orv
{
bool setKeepAlive (int socketHandle, [[maybe_unused]] int idleSeconds, [[maybe_unused]] int intervalSeconds,
                   [[maybe_unused]] int probeCount)
{
    if (socketHandle < 0)
        return false;
    const int on = 1;
    bool ok = setsockopt (socketHandle, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof (on)) == 0;
#if defined(TCP_KEEPIDLE)
    ok = setsockopt (socketHandle, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof (idleSeconds)) == 0 && ok;
#elif defined(TCP_KEEPALIVE)
    // Some platforms, macOS among them, give the idle time this other name.
    ok = setsockopt (socketHandle, IPPROTO_TCP, TCP_KEEPALIVE, &idleSeconds, sizeof (idleSeconds)) == 0 && ok;
#endif
#if defined(TCP_KEEPINTVL)
    ok = setsockopt (socketHandle, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof (intervalSeconds)) == 0 && ok;
#endif
#if defined(TCP_KEEPCNT)
    ok = setsockopt (socketHandle, IPPROTO_TCP, TCP_KEEPCNT, &probeCount, sizeof (probeCount)) == 0 && ok;
#endif
    return ok;
}

// Address reuse is looked at when the socket is bound, so this belongs before the bind.
bool setExclusivePort (int socketHandle)
{
    if (socketHandle < 0)
        return false;
    const int off = 0;
    bool ok = setsockopt (socketHandle, SOL_SOCKET, SO_REUSEADDR, &off, sizeof (off)) == 0;
#if defined(SO_REUSEPORT)
    ok = setsockopt (socketHandle, SOL_SOCKET, SO_REUSEPORT, &off, sizeof (off)) == 0 && ok;
#endif
    return ok;
}

bool isIPv4Address (const char* text)
{
    in_addr address {};
    return text != nullptr && inet_pton (AF_INET, text, &address) == 1;
}
} // namespace orv
