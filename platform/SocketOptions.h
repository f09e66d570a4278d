#pragma once

/** Socket options the framework does not expose. Each returns false where the platform
    refuses or lacks the option; callers carry on without it. */
namespace orv
{
// SO_KEEPALIVE with the idle time, probe interval and probe count where they exist.
bool setKeepAlive (int socketHandle, int idleSeconds, int intervalSeconds, int probeCount);

// True for a dotted IPv4 address such as 192.168.1.20. Anything else would go through a name
// lookup, which can block for longer than a link may take to stop.
bool isIPv4Address (const char* text);
} // namespace orv
