/*
 * Checks that operm::requestMic gives its answer once, later, and on the message thread. The tests
 * run on that thread and pump its queue by hand, so a posted answer can arrive only while
 * pumpUntil or pumpFor is running. Most cases pass in a MicSystem whose status and ask are
 * lambdas, which stand in for the system's prompt. Answer counts and records what comes back.
 */
#include "platform/Permission.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <thread>

namespace juce
{
// Declared by hand so that the tests can call this JUCE function. Passing true makes it return at
// once when no message is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Serves posted messages until the condition holds or the time is up.
template <typename Condition>
bool pumpUntil (Condition done, int timeoutMs = 3000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    // Asks once more, so a condition met by the last message before the deadline still counts.
    return done();
}

void pumpFor (int ms)
{
    // The condition never holds, so the full time is spent serving messages.
    pumpUntil ([] { return false; }, ms);
}

// The callback keeps a pointer to this object, so it must outlive any answer still queued. Calls
// are counted rather than flagged, to expose a second delivery.
struct Answer
{
    int calls = 0;
    bool granted = false;
    bool onMessageThread = false;

    std::function<void (bool)> callback()
    {
        return [this] (bool g) {
            ++calls;
            granted = g;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        };
    }
};
} // namespace

TEST (Permission, LinuxGrantsLaterOnTheMessageThread)
{
    Answer answer;
    operm::requestMic (answer.callback());
    EXPECT_EQ (answer.calls, 0); // never before requestMic returns
    ASSERT_TRUE (pumpUntil ([&] { return answer.calls > 0; }));
    // Keeps serving after the first answer so that a duplicate would be counted.
    pumpFor (50);
    EXPECT_EQ (answer.calls, 1);
    EXPECT_TRUE (answer.granted);
    EXPECT_TRUE (answer.onMessageThread);
}

TEST (Permission, KnownAnswersNeedNoPrompt)
{
    struct Case { operm::MicStatus status; bool granted; };
    const Case cases[] = { { operm::MicStatus::authorized, true },
                           { operm::MicStatus::denied, false },
                           { operm::MicStatus::restricted, false } };
    for (const auto& c : cases)
    {
        bool asked = false;
        operm::MicSystem system;
        system.status = [&] { return c.status; };
        // Says yes on purpose: if a denied or restricted case did ask, it would also come out as
        // granted.
        system.ask = [&] (std::function<void (bool)> a) { asked = true; a (true); };
        Answer answer;
        operm::requestMic (system, answer.callback());
        EXPECT_EQ (answer.calls, 0);
        ASSERT_TRUE (pumpUntil ([&] { return answer.calls > 0; }));
        pumpFor (20);
        EXPECT_FALSE (asked);
        EXPECT_EQ (answer.calls, 1);
        EXPECT_EQ (answer.granted, c.granted) << (int) c.status;
    }
}

TEST (Permission, PromptAnswerFromAnotherThreadArrivesOnTheMessageThread)
{
    for (const bool userSays : { true, false })
    {
        std::function<void (bool)> pending;
        operm::MicSystem system;
        system.status = [] { return operm::MicStatus::notDetermined; };
        system.ask = [&] (std::function<void (bool)> a) { pending = std::move (a); };

        Answer answer;
        operm::requestMic (system, answer.callback());
        // ask must have been called before requestMic returned, since nothing has been pumped yet.
        ASSERT_TRUE (pending != nullptr);

        // The prompt stays open: nothing arrives, the message thread is not held.
        pumpFor (50);
        EXPECT_EQ (answer.calls, 0);

        // The system answers on its own thread, and (wrongly) twice.
        std::thread systemThread ([&] { pending (userSays); pending (! userSays); });
        // Both answers are in before any message is served, so the checks below show that the
        // first one wins: true then false must give true.
        systemThread.join();
        pending = nullptr; // the system drops its block; the holder must still live
        EXPECT_EQ (answer.calls, 0);
        ASSERT_TRUE (pumpUntil ([&] { return answer.calls > 0; }));
        pumpFor (50);
        EXPECT_EQ (answer.calls, 1);
        EXPECT_EQ (answer.granted, userSays);
        EXPECT_TRUE (answer.onMessageThread);
    }
}
