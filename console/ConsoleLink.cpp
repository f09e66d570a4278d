/*
 * Runs the connection to one console on its own thread and hands scenes and names to readers on
 * other threads. start stops the old thread, resets the shared fields and launches run, which
 * picks the protocol loop by kind and retries after failures. The loops report through setName,
 * sceneSeen and setStatus, which write under the lock that the reader methods also take.
 * SceneQueue is a separate bounded buffer with its own mutex, for passing scenes to the message
 * thread.
 */
#include "console/ConsoleLink.h"

#include "platform/SocketOptions.h"

namespace orv
{
bool SceneQueue::push (const ConsoleScene& scene, int64_t position)
{
    const std::lock_guard<std::mutex> guard (mutex);
    if (count == capacity)
        droppedCount.fetch_add (1);
    else
        ++count;
    // With 16 waiting, count stays 16 and the new scene replaces items[15]; the 15 older ones keep
    // their order.
    items[(size_t) count - 1] = { scene, position };
    const bool post = ! drainPosted;
    drainPosted = true;
    return post;
}

void SceneQueue::drain (const Receiver& receiver)
{
    std::array<Item, capacity> taken;
    int n = 0;
    {
        const std::lock_guard<std::mutex> guard (mutex);
        for (; n < count; ++n)
            taken[(size_t) n] = std::move (items[(size_t) n]);
        count = 0;
        // Cleared under the same lock that empties the queue, so a scene pushed during delivery
        // asks for a new drain.
        drainPosted = false;
    }
    if (receiver)
        for (int i = 0; i < n; ++i)
            receiver (taken[(size_t) i].scene, taken[(size_t) i].position);
}

int SceneQueue::pending() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return count;
}

ConsoleLink::ConsoleLink() : juce::Thread ("ORV console") {}

ConsoleLink::~ConsoleLink()
{
    // The thread must end while the members it uses still exist.
    stop();
    const juce::ScopedLock sl (lock);
    statusText = {};
    state = 0;
}

void ConsoleLink::stop()
{
    signalThreadShouldExit();
    // Wakes a thread waiting in pause, so it need not sleep out its 2.5 s.
    notify();
    stopThread (6000);
}

void ConsoleLink::start (const ConsoleConfig& config)
{
    // The link thread reads kind, host and the ports without the lock, so they may change only
    // once it has stopped.
    stop();
    {
        const juce::ScopedLock sl (lock);
        statusText = {};
        state = 0;
        kind = config.kind;
        host = config.host;
        port = config.port;
        listenPort = config.listenPort;
        midiChannel = config.midiChannel;
        names.clear();
        lastKey = lastNumber = lastName = {};
    }
    wrongPeer = false;
    if (kind == 0)
        return;
    // Set before the thread starts, so it cannot overwrite a status from the thread.
    setStatus ("Connexion...", 1);
    startThread();
}

void ConsoleLink::setName (int index, const juce::String& name)
{
    if (index < 0)
        return;
    const juce::ScopedLock sl (lock);
    names[index] = name.trim();
}

void ConsoleLink::sceneSeen (const juce::String& key, const ConsoleScene& scene)
{
    // Taken first, so that waiting for the lock does not shift the position.
    const int64_t position = positionNow ? positionNow() : -1;
    bool report = false;
    {
        const juce::ScopedLock sl (lock);
        const bool repeat = key == lastKey;
        // A first scene 1 s after connecting is remembered but not reported; a different one at
        // 1.5 s is, since lastKey is then set. The unsigned subtraction stays right when the
        // millisecond counter wraps.
        const bool early = lastKey.isEmpty() && juce::Time::getMillisecondCounter() - connectedAt < 2500u;
        lastKey = key;
        lastNumber = scene.number;
        lastName = scene.name;
        report = ! repeat && ! early;
    }
    // Called after the lock is released, so readers are not blocked by the owner's callback.
    if (report && onScene)
        onScene (scene, position);
}

juce::String ConsoleLink::status() const
{
    const juce::ScopedLock sl (lock);
    return statusText;
}

ConsoleScene ConsoleLink::lastScene() const
{
    const juce::ScopedLock sl (lock);
    return { lastNumber, lastName };
}

std::map<int, juce::String> ConsoleLink::namesCopy() const
{
    const juce::ScopedLock sl (lock);
    return names;
}

void ConsoleLink::setStatus (const juce::String& text, int newState)
{
    const juce::ScopedLock sl (lock);
    statusText = text;
    state = newState;
}

bool ConsoleLink::pause (int milliseconds)
{
    if (threadShouldExit())
        return true;
    wait (milliseconds);
    return threadShouldExit();
}

void ConsoleLink::showFailure (const char* what) noexcept
{
    // Set before the text is built, since building it can throw when memory is short.
    state = 3;
    try
    {
        setStatus ("Erreur de la liaison (" + juce::String (what) + "), nouvelle tentative...", 3);
    }
    catch (...) // the state alone still shows it
    {
    }
}

void ConsoleLink::run()
{
    // The previous link's stop left its wake-up pending; consume it so the first retry waits.
    wait (0);
    // JUCE swallows what leaves run(): the thread would end while the status still read linked.
    while (! threadShouldExit())
    {
        try
        {
            if (kind == 2 || kind == 3)
                runOsc();
            else
                runTcp();
            return;
        }
        catch (const std::exception& e)
        {
            showFailure (e.what());
        }
        catch (...)
        {
            showFailure ("?");
        }
        if (pause (2500))
            return;
    }
}

// wasLinked lasts across attempts: once a link was up, later failed attempts read as a lost link,
// not as no answer.
void ConsoleLink::runTcp()
{
    bool wasLinked = false;
    while (! threadShouldExit())
    {
        wrongPeer = false;
        bool failed = false;
        juce::StreamingSocket socket;
        if (isIPv4Address (host.toRawUTF8()) && socket.connect (host, port, 1500))
        {
            // A console unplugged mid-show is noticed in about 20 s instead of hours.
            setKeepAlive (socket.getRawSocketHandle(), 5, 5, 3);
            // Starts the 2.5 s window in which sceneSeen holds back a first scene.
            connectedAt = juce::Time::getMillisecondCounter();
            try
            {
                if (kind == 1)
                    runHD96 (socket);
                else
                    runAllenHeath (socket);
            }
            catch (const std::exception& e)
            {
                failed = true;
                // Read before showFailure, which changes state to 3.
                wasLinked = wasLinked || state == 2;
                showFailure (e.what());
            }
            catch (...)
            {
                failed = true;
                wasLinked = wasLinked || state == 2;
                showFailure ("?");
            }
            if (! failed)
                wasLinked = wasLinked || state == 2;
        }
        if (threadShouldExit())
            break;

        // A failure stays shown through the wait.
        if (! failed)
        {
            // Restores only the state, so the text set by the protocol loop stays visible.
            if (wrongPeer)
                state = 1;
            else if (wasLinked)
                setStatus ("Liaison perdue, nouvelle tentative...", 3);
            else
                setStatus (juce::String::fromUTF8 ("Pas de réponse de ") + host + ":" + juce::String (port), 1);
        }

        pause (2500);
        socket.close();
    }
}
} // namespace orv
