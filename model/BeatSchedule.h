#pragma once
#include <algorithm>

/** When the main window's heartbeat beats: on the window's refreshes where they come, so that
    the program wakes once per frame and not once for the frame and once for its own timer, and
    on a fallback timer where they do not (no window yet, a hidden window, a stalled display). */
namespace orv
{
struct BeatSchedule
{
    static constexpr double periodMs = 1000.0 / 30.0;
    // The fallback's periods: slow while refreshes beat, the heartbeat's own when they stopped.
    static constexpr int watchMs = 250;
    static constexpr int ownMs = 33;

    double lastBeatMs = -1.0e12;
    double lastRefreshMs = -1.0e12;
    bool refreshesBeat = false; // the last beat came from a refresh

    // A refresh of the window at `now`: true when it beats, that is when the beat due is nearer
    // to this refresh than to the next one (at 60 Hz every other refresh beats, at 100 Hz one
    // in three).
    bool refresh (double now) noexcept
    {
        const double interval = std::clamp (now - lastRefreshMs, 0.0, periodMs);
        lastRefreshMs = now;
        if (now < lastBeatMs + periodMs - interval / 2)
            return false;
        lastBeatMs = now;
        refreshesBeat = true;
        return true;
    }

    // The fallback timer at `now`: true when it beats, because the window has not refreshed for
    // three periods (it then beats on its own until the refreshes come back, and leaves them the
    // beats from the first one on). Watching, it wakes the program four times a second.
    bool fallback (double now) noexcept
    {
        if (now < lastRefreshMs + 3 * periodMs || now < lastBeatMs + periodMs * 0.75)
            return false;
        lastBeatMs = now;
        refreshesBeat = false;
        return true;
    }

    // The fallback timer's period for the state the last beat left.
    int fallbackMs() const noexcept { return refreshesBeat ? watchMs : ownMs; }
};
} // namespace orv
