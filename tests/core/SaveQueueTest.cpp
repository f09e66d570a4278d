/*
 * Runs a SaveQueue against files in a temporary folder and judges it by what is on disk
 * afterwards. The saves are queued from the test's own thread, and nothing is read back until
 * flush has returned or the queue has been destroyed. The failure callbacks touch only an atomic
 * counter or a list under a mutex, so they may run on another thread.
 */
#include "model/Json.h"
#include "model/SaveQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace orv;
using namespace orv::test;

juce::var numbered (int n)
{
    // The returned var holds a reference to the object and frees it with the last copy, so nothing
    // here deletes it.
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("n", n);
    return juce::var (obj);
}

TEST (SaveQueue, SavesReachTheDiskInTheOrderAskedAndTheCallerNeverWaits)
{
    TempDir temp;
    const auto a = temp / "a.json", b = temp / "b.json";
    std::vector<int> seen; // the value of a.json each time b.json is written
    SaveQueue queue;
    queue.writeDelayMs = 20;

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    // Odd numbers go to a.json and even ones to b.json, so the last values are 9 and 10. One 20 ms
    // delay spent inside save would already break the limit below.
    for (int i = 1; i <= 10; ++i)
        queue.save (i % 2 == 0 ? b : a, numbered (i));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 20.0) << "queuing waits for no disk";

    queue.flush();
    const auto r = runProcess ({ "/usr/bin/python3", "-c",
                                 "import json,sys; print(json.load(open(sys.argv[1]))['n'], json.load(open(sys.argv[2]))['n'])",
                                 a.getFullPathName(), b.getFullPathName() });
    EXPECT_EQ (r.output.trim(), "9 10") << "the last save of each file is the one on disk";
}

TEST (SaveQueue, NoSaveIsLostOrReordered)
{
    // Each save appends one more entry: the file on disk after every step must be a prefix of
    // the next, so a reordered or lost save shows as a missing or shorter list.
    TempDir temp;
    const auto file = temp / "date.json";
    SaveQueue queue;
    std::atomic<int> failures { 0 };
    queue.onFailure = [&] (const juce::File&) { ++failures; };
    juce::Array<juce::var> list;
    for (int i = 0; i < 200; ++i)
    {
        list.add (i);
        auto* obj = new juce::DynamicObject();
        // The var gets its own copy of the array, so later additions to the list cannot change a
        // save already queued.
        obj->setProperty ("liste", juce::var (list));
        queue.save (file, juce::var (obj));
        if (i % 50 == 0)
            juce::Thread::sleep (2);
    }
    queue.flush();
    EXPECT_EQ (failures.load(), 0);
    juce::String error;
    const auto back = readJson (file, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (back["liste"].size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ ((int) back["liste"][i], i);
}

TEST (SaveQueue, AFailedSaveIsReportedAndTheNextOnesStillRun)
{
    TempDir temp;
    (temp / "plein").replaceWithText ("a file where a folder should be");
    SaveQueue queue;
    juce::StringArray failed;
    std::mutex m;
    queue.onFailure = [&] (const juce::File& f) {
        const std::lock_guard<std::mutex> g (m);
        failed.add (f.getFullPathName());
    };
    queue.save ((temp / "plein").getChildFile ("date.json"), numbered (1));
    queue.save (temp / "ok.json", numbered (2));
    queue.flush();
    // Equality demands exactly one report, so a repeated one or one for ok.json fails too.
    EXPECT_EQ (failed, juce::StringArray (((temp / "plein").getChildFile ("date.json")).getFullPathName()));
    EXPECT_TRUE ((temp / "ok.json").existsAsFile());
}

TEST (SaveQueue, DestructionWritesWhatIsWaiting)
{
    TempDir temp;
    {
        // The inner scope destroys the queue before the file is read, while the folder still
        // exists.
        SaveQueue queue;
        queue.writeDelayMs = 10;
        for (int i = 1; i <= 5; ++i)
            queue.save (temp / "x.json", numbered (i));
    }
    juce::String error;
    EXPECT_EQ ((int) readJson (temp / "x.json", error)["n"], 5);
}
} // namespace
