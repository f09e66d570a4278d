#pragma once

/** Socket options the framework does not expose. Each returns false where the platform
    refuses or lacks the option; callers carry on without it. */
namespace orv
{
// SO_KEEPALIVE with the idle time, probe interval and probe count where they exist.
bool setKeepAlive (int socketHandle, int idleSeconds, int intervalSeconds, int probeCount);

// Takes back the address and port reuse the framework grants every socket, so that binding a port
// another socket holds fails, whatever options that socket asked for, and no later socket can
// share the port while this one holds it.
bool setExclusivePort (int socketHandle);

// True for a dotted IPv4 address such as 192.168.1.20. Anything else would go through a name
// lookup, which can block for longer than a link may take to stop.
bool isIPv4Address (const char* text);
} // namespace orv
