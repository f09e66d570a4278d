#pragma once

/** Socket options the framework does not expose. Each returns false where the platform
    refuses or lacks the option; callers carry on without it. */
namespace orv
{
// SO_KEEPALIVE with the idle time, probe interval and probe count where they exist.
bool setKeepAlive (int socketHandle, int idleSeconds, int intervalSeconds, int probeCount);
} // namespace orv
