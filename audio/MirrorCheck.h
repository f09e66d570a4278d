#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace orv
{
/** Compares both copies of a take byte for byte on a low-priority thread of its own, after the
    stop, so that neither the window nor a next Record waits for it. */
class MirrorCheck : public juce::Thread
{
public:
    MirrorCheck();
    ~MirrorCheck() override;

    // Message thread: compares each of `files` (relative paths) under `main` and `copy`, after
    // copying `copyFirst` (relative, may be empty) from main to copy. A check under way is cancelled.
    void begin (const juce::File& main, const juce::File& copy, const juce::StringArray& files,
                const juce::String& copyFirst = {});
    // Message thread: ends a check under way; its result is dropped.
    void cancel();

    // Any thread: a check ran to its end and its result is ready.
    bool ready() const noexcept { return finished.load (std::memory_order_acquire); }
    // Message thread, once ready(): the relative paths whose two copies differ (a missing copy included).
    juce::StringArray differing() const { return ready() ? result : juce::StringArray(); }

    // Whether two files hold the same bytes; false when either cannot be read. Stops early when
    // `stop` returns true.
    static bool sameBytes (const juce::File& a, const juce::File& b, const std::function<bool()>& stop = {});

    void run() override;

    // Tests only: the check waits this long before reading (a file changed after the stop).
    std::atomic<int> delayMs { 0 };

private:
    juce::File mainFolder, copyFolder;
    juce::StringArray paths, result;
    juce::String copyFirstPath;
    std::atomic<bool> finished { false };

    JUCE_DECLARE_NON_COPYABLE (MirrorCheck)
};
} // namespace orv
