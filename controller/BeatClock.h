#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "model/BeatSchedule.h"

#include <functional>

namespace orv
{
/** Calls `beat` about every 33 ms on the message thread, on the component's window refreshes
    when it has a window, else on a timer of its own (see BeatSchedule). */
class BeatClock : private juce::Timer
{
public:
    BeatClock (juce::Component& owner, std::function<void()> beat);
    ~BeatClock() override;

    void start();
    void stop();
    const BeatSchedule& schedule() const noexcept { return plan; }
    int timerPeriod() const noexcept { return getTimerInterval(); }

private:
    void timerCallback() override;
    void refreshed();
    void followPlan();

    std::function<void()> onBeat;
    BeatSchedule plan;
    bool on = false;
    juce::VBlankAttachment refreshes;

    JUCE_DECLARE_NON_COPYABLE (BeatClock)
};
} // namespace orv
