#pragma once
#include "console/ConsoleConfig.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

/** Follows one console on the network: channel names, scene recalls, a status line.

    The owner (message thread) installs `positionNow` and `onScene`, then calls `start`.
    It reads, on its timer:
      - `state` without lock: 0 idle, 1 searching, 2 linked, 3 lost or blocked;
      - `statusText`, `lastNumber`, `lastName` and a copy of `names` under `lock`
        (or through `status()`, `lastScene()` and `namesCopy()`).
    `onScene` and `positionNow` run on the link thread (or the MIDI thread): keep them short
    and post real work to the message thread. `start` and the destructor block until the
    thread has stopped, at most about 6 s. */
namespace orv
{
/** Scenes on their way from the link (or MIDI) thread to the message thread.

    A peer streaming recalls would otherwise post one call per scene. At most `capacity` scenes
    wait; one posted call takes them all. When full, the newest report takes the last place, so
    the last scene handed over is always the console's latest; each scene pushed out is counted.
    Every scene keeps the position captured when it was seen. */
class SceneQueue
{
public:
    static constexpr int capacity = 16;
    using Receiver = std::function<void (const ConsoleScene&, int64_t)>;

    // Any thread. True when the caller must post one call to `drain`: no drain was waiting.
    bool push (const ConsoleScene& scene, int64_t position);
    // Message thread: hands every waiting scene to `receiver`, oldest first, without the lock.
    void drain (const Receiver& receiver);

    int pending() const;
    uint64_t dropped() const noexcept { return droppedCount.load(); }

private:
    struct Item
    {
        ConsoleScene scene;
        int64_t position = -1;
    };

    mutable std::mutex mutex;
    std::array<Item, capacity> items;
    int count = 0;
    bool drainPosted = false;
    std::atomic<uint64_t> droppedCount { 0 };
};

class ConsoleLink : public juce::Thread
{
public:
    ConsoleLink();
    ~ConsoleLink() override;

    // Ends the running link, clears names and last scene, starts again unless kind is 0.
    void start (const ConsoleConfig& config);

    // Link thread: stores the trimmed name; negative indexes are ignored.
    void setName (int index, const juce::String& name);
    // Link thread: remembers the scene; reports it unless it repeats the last key or comes
    // within 2.5 s of a connection before any scene was seen.
    void sceneSeen (const juce::String& key, const ConsoleScene& scene);

    // Readers for the owner; each takes `lock`.
    juce::String status() const;
    ConsoleScene lastScene() const;
    std::map<int, juce::String> namesCopy() const;

    std::function<int64_t()> positionNow;
    std::function<void (ConsoleScene, int64_t)> onScene;

    int kind = 0;
    juce::String host;
    int port = 0;
    int listenPort = 0;
    int midiChannel = 1;

    std::atomic<int> state { 0 };
    juce::CriticalSection lock;
    juce::String statusText;
    juce::String lastKey;
    juce::String lastNumber, lastName;
    std::map<int, juce::String> names;
    std::atomic<uint32_t> connectedAt { 0 }; // written by the link thread, atomic for readers elsewhere

    // Filled by the owner's `onScene`, drained on the message thread.
    SceneQueue sceneQueue;

    // Thread body: kinds 2 and 3 run runOsc, the others the TCP connection loop.
    void run() override;

    // Protocol loops, link thread only. runOsc returns when the thread must exit; the TCP
    // ones return when the connection must be given up (failure, silence, stop request).
    void runOsc();
    void runHD96 (juce::StreamingSocket& socket);
    void runAllenHeath (juce::StreamingSocket& socket);

    // Link thread: statusText (under lock) and state together.
    void setStatus (const juce::String& text, int newState);

    // Set by a TCP protocol loop when the peer is not the console it expects: the retry
    // then keeps the loop's own status (state 1) instead of the generic retry text. Cleared
    // by `start` and before every connection attempt.
    bool wrongPeer = false;

    // Waits on the thread's event; a stop request ends the wait at once.
    // True when the thread must exit.
    bool pause (int milliseconds);

private:
    void stop();
    void runTcp();
    // Shows a failure of a protocol loop (an exception, such as memory running out) as a
    // lost link; the thread then waits and tries again instead of dying unnoticed.
    void showFailure (const char* what) noexcept;

    // HD96 and Allen & Heath state
    // Sends every byte or gives up (false) after about 2 s or on a stop request; never
    // raises SIGPIPE on a peer that has gone.
    bool sendBytes (juce::StreamingSocket& socket, const std::vector<uint8_t>& bytes);

    // end of HD96 and Allen & Heath state

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleLink)
};
} // namespace orv
