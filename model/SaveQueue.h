#pragma once
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orv
{
/** Writes JSON files on a thread of its own, in the order they were asked for, so that a slow
    disk sync never holds up the caller. Every file is written whole (orv::writeJson). */
class SaveQueue : public juce::Thread
{
public:
    SaveQueue();
    // Writes what is still waiting before it goes.
    ~SaveQueue() override;

    // Any thread: queues `value` (a tree built for this save only, never changed afterwards)
    // to be written to `file` after every save queued before it.
    void save (const juce::File& file, const juce::var& value);

    // Returns once every save queued so far is on disk (or has failed).
    void flush();

    // Called on the saver thread with the file of each save that failed.
    std::function<void (const juce::File&)> onFailure;

    void run() override;

    // Tests only: the saver sleeps this long before each write (a disk slow to sync).
    std::atomic<int> writeDelayMs { 0 };

private:
    struct Job
    {
        juce::File file;
        juce::var value;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool busy = false;
};
} // namespace orv
