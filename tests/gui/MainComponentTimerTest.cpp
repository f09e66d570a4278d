#include "platform/DisplayRate.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::Palette;

TEST (MainTimer, StatusMessageLastsOneHundredAndFiftyTicks)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    m.status = "Premier";
    m.statusTicks = 150;
    for (int i = 0; i < 100; ++i)
        m.timerCallback();
    // A second message within 5 seconds replaces the first and gets the full count.
    m.status = "Second";
    // The first message had 50 ticks left. Without a fresh count the second would vanish after
    // those 50, long before the 149 ticks below.
    m.statusTicks = 150;
    for (int i = 0; i < 149; ++i)
        m.timerCallback();
    EXPECT_EQ (m.status, "Second");
    m.timerCallback();
    EXPECT_TRUE (m.status.isEmpty());
    // 100 + 149 + 1 ticks: the general counter keeps running whatever happens to the messages.
    EXPECT_EQ (m.ticks, 250);
}

TEST (MainTimer, ConsoleButtonFollowsTheLinkState)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    const auto onColour = [&] { return m.consoleButton.findColour (juce::TextButton::buttonOnColourId); };

    struct Step
    {
        int state;
        bool toggled;
        bool red;
        bool message;
    };
    // The order matters, since each row is also a transition from the one before. Green after red
    // shows that the lost colour does not stick.
    const Step steps[] = {
        { 0, false, false, false }, // idle
        { 2, true, false, false },  // linked: green, no message
        { 3, true, true, true },    // lost: red with the link's text
        { 2, true, false, false },  // back: green again, no new message
        { 0, false, false, false }, // console set to none
    };
    for (const auto& s : steps)
    {
        // Emptied before each tick, so a text found afterwards was posted by that tick.
        m.status.clear();
        {
            // The lock guards the text shared with the link. The text is set in every step, which
            // shows that the state, not the presence of a text, triggers the message.
            const juce::ScopedLock lock (m.console.lock);
            m.console.statusText = juce::String::fromUTF8 ("Pas de réponse");
        }
        m.console.state = s.state;
        m.timerCallback();
        EXPECT_EQ (m.consoleButton.getToggleState(), s.toggled) << s.state;
        EXPECT_EQ (onColour(), s.red ? Palette::red : Palette::green) << s.state;
        EXPECT_EQ (m.status.isNotEmpty(), s.message) << s.state;
        if (s.message)
        {
            EXPECT_EQ (m.status, juce::String::fromUTF8 ("Console : Pas de réponse"));
        }
    }
}

TEST (MainTimer, MetersRiseAtOnceFallOneDecibelPerTickAndHoldFortyFiveTicks)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;

    h.engine.meters[3] = 0.5f; // -6.02 dBFS
    // About -0.001 dBFS: just under full scale already counts as a clip.
    h.engine.meters[7] = 0.9999f;
    m.timerCallback();
    const float peak = 20.0f * std::log10 (0.5f);
    EXPECT_NEAR (m.level[3], peak, 1e-4);
    EXPECT_NEAR (m.hold[3], peak, 1e-4);
    EXPECT_NEAR (m.highest[3], peak, 1e-4);
    // Reading a meter resets it to zero, so the later ticks see silence and the level can fall.
    EXPECT_FLOAT_EQ (h.engine.meters[3].load(), 0.0f); // taken by the tick
    EXPECT_FALSE (m.clip[3]);
    EXPECT_TRUE (m.clip[7]);
    EXPECT_FLOAT_EQ (m.level[0], -100.0f);

    // From -6.02 dB, 45 ticks at 1 dB each bring the level to -51.02 while the hold stays. The
    // next tick is the first to lower the hold, to -7.02.
    for (int i = 0; i < 45; ++i)
        m.timerCallback();
    EXPECT_NEAR (m.level[3], peak - 45.0f, 1e-3);
    EXPECT_NEAR (m.hold[3], peak, 1e-4); // held for 45 ticks
    m.timerCallback();
    EXPECT_NEAR (m.hold[3], peak - 1.0f, 1e-3);

    for (int i = 0; i < 100; ++i)
        m.timerCallback();
    // Another 100 ticks would take the hold to -107.02, but both values stop at the floor of -100.
    EXPECT_FLOAT_EQ (m.level[3], -100.0f);
    EXPECT_FLOAT_EQ (m.hold[3], -100.0f); // never below the level
    EXPECT_NEAR (m.highest[3], peak, 1e-4);
    EXPECT_TRUE (m.clip[7]); // kept until reset
}

TEST (MainConsole, SettingStartsTheLinkAndDestructionStopsIt)
{
    TempDir temp;
    {
        MainHarness h (temp / "racine");
        EXPECT_EQ (h.main->console.kind, 0);
        EXPECT_FALSE (h.main->console.isThreadRunning());
        EXPECT_TRUE (h.main->consoleScenes);
    }

    // Kept for the whole test, so no other program can take the port the link sends to.
    const HeldPort console;
    HeldPort listen;
    const auto config = "2|127.0.0.1|" + juce::String (console.port) + "|" + juce::String (listen.port) + "|1";
    listen.release(); // the link binds it as the component starts
    // The settings must be in place before the component is built, because it reads them as it
    // starts.
    MainHarness h (temp / "racine", [&] (juce::PropertiesFile& p) {
        p.setValue ("console", config);
        p.setValue ("consoleScenes", false);
    });
    EXPECT_EQ (h.main->console.kind, 2);
    EXPECT_TRUE (h.main->console.isThreadRunning());
    EXPECT_FALSE (h.main->consoleScenes);
    EXPECT_EQ (h.main->console.positionNow(), -1); // not recording

    // The destructor stops the link's thread (within its 6 s) before the component goes.
    const auto before = juce::Time::getMillisecondCounter();
    // Destroys only the component; the harness and its engine remain. The limit is the 6 s allowed
    // for the thread plus half a second of margin.
    h.main = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 6500u);
}
} // namespace

namespace
{
// Shown in a window, the heartbeat beats on the window's refreshes, about 30 times a second,
// and its own timer only watches over them; without a window the timer beats alone.
// The framework polls the X server for the pointer ten times a second while any text editor or
// tooltip window of its own exists, and a show's window wakes for nothing else: an idle main
// window holds neither (its tips come from the mouse events).
TEST (DisplayHeartbeat, AnIdleWindowHoldsNothingThatPollsThePointer)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    m.setBounds (0, 0, 1440, 860);
    m.timerCallback();
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
        EXPECT_EQ (dynamic_cast<juce::TextEditor*> (&c), nullptr) << c.getName() << " in " << c.getParentComponent()->getName();
        EXPECT_EQ (dynamic_cast<juce::TooltipWindow*> (&c), nullptr);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    for (auto* child : m.getChildren())
        walk (*child);
}

TEST (DisplayHeartbeat, TheWindowsRefreshesBeatAndTheTimerOnlyWatches)
{
    openDisplayWithoutWindowManager();
    settleUnknownDisplayRates();
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;

    m.beats.start();
    int ticks = m.ticks;
    pumpFor (1000);
    EXPECT_NEAR (m.ticks - ticks, 30, 4) << "no window: the timer beats alone";
    EXPECT_FALSE (m.beats.schedule().refreshesBeat);

    m.setBounds (0, 0, 1440, 860);
    m.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    m.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return m.beats.schedule().refreshesBeat; }, 3000));
    ticks = m.ticks;
    pumpFor (2000);
    EXPECT_NEAR (m.ticks - ticks, 60, 6);
    EXPECT_TRUE (m.beats.schedule().refreshesBeat);
    EXPECT_EQ (m.beats.timerPeriod(), BeatSchedule::watchMs);

    m.removeFromDesktop(); // the refreshes stop: the timer takes the beats back
    ticks = m.ticks;
    pumpFor (1000);
    EXPECT_NEAR (m.ticks - ticks, 24, 6); // after up to a third of a second without beats
    EXPECT_FALSE (m.beats.schedule().refreshesBeat);
    m.beats.stop();
}
} // namespace
