/*
 * Moves JSON writing off the caller's thread through a queue guarded by one mutex. save appends a
 * job and starts the thread if it is not running. run takes jobs from the front and writes each
 * with the lock released, so callers can go on queueing during a slow write. flush waits on the
 * shared condition variable.
 */
#include "model/SaveQueue.h"

#include "model/Json.h"

namespace orv
{
SaveQueue::SaveQueue() : juce::Thread ("ORV sauvegarde") {}

SaveQueue::~SaveQueue()
{
    flush();
    signalThreadShouldExit();
    changed.notify_all();
    stopThread (-1);
}

void SaveQueue::save (const juce::File& file, const juce::var& value)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        jobs.push_back ({ file, value });
    }
    changed.notify_all();
    if (! isThreadRunning())
        startThread();
}

void SaveQueue::flush()
{
    std::unique_lock<std::mutex> lock (mutex);
    if (! isThreadRunning())
    {
        // Nothing will serve the queue: write it here, still in order.
        while (! jobs.empty())
        {
            auto job = std::move (jobs.front());
            jobs.pop_front();
            lock.unlock();
            if (! writeJson (job.file, job.value) && onFailure)
                onFailure (job.file);
            lock.lock();
        }
        return;
    }
    changed.wait (lock, [this] { return jobs.empty() && ! busy; });
}

void SaveQueue::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        changed.wait (lock, [this] { return ! jobs.empty() || threadShouldExit(); });
        if (jobs.empty())
            return;
        auto job = std::move (jobs.front());
        jobs.pop_front();
        // Marks the job that has left the queue but is not written yet; flush would otherwise
        // return while it is still under way.
        busy = true;
        lock.unlock();

        if (const int delay = writeDelayMs.load(); delay > 0)
            juce::Thread::sleep (delay);
        const bool written = writeJson (job.file, job.value);
        if (! written && onFailure)
            onFailure (job.file);

        lock.lock();
        busy = false;
        changed.notify_all();
    }
}
} // namespace orv
