/*
 * Window refreshes and a timer both ask one shared plan whether a beat is due, so whichever gets a
 * yes first runs the callback, and neither does while the clock is stopped.
 */
#include "controller/BeatClock.h"

namespace orv
{
BeatClock::BeatClock (juce::Component& owner, std::function<void()> beat)
    : onBeat (std::move (beat)), refreshes (&owner, [this] { refreshed(); })
{
}

BeatClock::~BeatClock()
{
    stop();
}

void BeatClock::start()
{
    on = true;
    // A fresh plan carries nothing over from an earlier run.
    plan = {};
    followPlan();
}

void BeatClock::stop()
{
    on = false;
    stopTimer();
}

void BeatClock::refreshed()
{
    if (on && plan.refresh (juce::Time::getMillisecondCounterHiRes()))
    {
        followPlan();
        onBeat();
    }
}

void BeatClock::timerCallback()
{
    if (on && plan.fallback (juce::Time::getMillisecondCounterHiRes()))
    {
        followPlan();
        onBeat();
    }
}

// Restarting a timer wakes the framework's timer thread: only when the period changes.
void BeatClock::followPlan()
{
    if (on && getTimerInterval() != plan.fallbackMs())
        startTimer (plan.fallbackMs());
}
} // namespace orv
