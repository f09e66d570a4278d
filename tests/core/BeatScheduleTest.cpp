#include "model/BeatSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace orv;

namespace
{
struct Beat
{
    double at;
    bool fromFallback;
};

// Runs the schedule for `untilMs`: the window refreshes every `refreshMs` while `shown` says so
// (the framework's timer for the display's rate), and the fallback timer runs at the period the
// schedule asks for, restarted when that period changes, as the framework's timers do. Timers due
// at the same time run in either order (`timerFirst`).
std::vector<Beat> simulate (int refreshMs, double untilMs, std::function<bool (double)> shown = [] (double) { return true; },
                            bool timerFirst = false)
{
    BeatSchedule plan;
    std::vector<Beat> beats;
    int period = plan.fallbackMs();
    double nextTimer = period, nextRefresh = refreshMs > 0 ? refreshMs : 1.0e18;
    while (std::min (nextTimer, nextRefresh) < untilMs)
    {
        const bool refresh = timerFirst ? nextRefresh < nextTimer : nextRefresh <= nextTimer;
        const double now = refresh ? nextRefresh : nextTimer;
        (refresh ? nextRefresh : nextTimer) += refresh ? refreshMs : period;
        if (refresh ? ! (refreshMs > 0 && shown (now) && plan.refresh (now)) : ! plan.fallback (now))
            continue;
        beats.push_back ({ now, ! refresh });
        if (plan.fallbackMs() != period)
        {
            period = plan.fallbackMs();
            nextTimer = now + period;
        }
    }
    return beats;
}

struct Summary
{
    int count = 0, fromFallback = 0;
    double longestGap = 0;
};

Summary between (const std::vector<Beat>& beats, double from, double to)
{
    Summary s;
    const Beat* last = nullptr;
    for (const auto& b : beats)
        if (b.at >= from && b.at < to)
        {
            ++s.count;
            s.fromFallback += b.fromFallback ? 1 : 0;
            if (last != nullptr)
                s.longestGap = std::max (s.longestGap, b.at - last->at);
            last = &b;
        }
    return s;
}
} // namespace

// Whatever the display's rate, a beat on the refresh nearest to every 33 ms, and the fallback
// timer beats none of them while the window refreshes (one wake-up per frame, not two).
TEST (BeatSchedule, RefreshesOfAnyRateBeatAboutThirtyTimesASecond)
{
    struct Case
    {
        int refreshMs, beatMs; // the framework's timer period for the display's rate, the beats'
    } cases[] = { { 33, 33 }, { 16, 32 }, { 10, 30 }, { 8, 32 }, { 6, 36 }, { 50, 50 } }; // 30, 60, 100, 120, 144, 20 Hz
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.refreshMs);
        const auto s = between (simulate (c.refreshMs, 10000), 1000, 10000);
        EXPECT_NEAR (s.count, 9000 / c.beatMs, 1);
        EXPECT_EQ (s.fromFallback, 0);
        EXPECT_EQ (s.longestGap, c.beatMs);
    }
}

// No window, or a window hidden for a second: the fallback beats every 33 ms from at most a third
// of a second after the last refresh, and the refreshes take the beats back once they resume.
TEST (BeatSchedule, WithoutRefreshesTheFallbackBeatsOnItsOwn)
{
    const auto alone = between (simulate (0, 10000), 0, 10000);
    EXPECT_NEAR (alone.count, 300, 6);
    EXPECT_EQ (alone.fromFallback, alone.count);
    EXPECT_LE (alone.longestGap, 34);

    const auto beats = simulate (16, 6000, [] (double t) { return t < 2000 || t >= 3000; });
    const auto hidden = between (beats, 1900, 3000);
    EXPECT_LE (hidden.longestGap, BeatSchedule::watchMs + 3 * BeatSchedule::periodMs);
    EXPECT_LE (between (beats, 2400, 3000).longestGap, 34);
    EXPECT_GT (hidden.fromFallback, 15);
    const auto back = between (beats, 3100, 6000);
    EXPECT_EQ (back.fromFallback, 0);
    EXPECT_NEAR (back.count, 2900 / 32, 1); // every other refresh at 60 Hz

    // a window that appears at 1 s refreshing at the fallback's own period, its timer running
    // first: the refreshes still take the beats
    for (const bool timerFirst : { false, true })
    {
        const auto appearing = simulate (33, 4000, [] (double t) { return t >= 1000; }, timerFirst);
        EXPECT_EQ (between (appearing, 1100, 4000).fromFallback, 0) << timerFirst;
        EXPECT_LE (between (appearing, 0, 4000).longestGap, 34) << timerFirst;
    }
}
