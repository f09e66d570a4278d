#include "console/ConsoleLink.h"

#include "platform/SocketOptions.h"

namespace orv
{
ConsoleLink::ConsoleLink() : juce::Thread ("ORV console") {}

ConsoleLink::~ConsoleLink()
{
    stop();
    const juce::ScopedLock sl (lock);
    statusText = {};
    state = 0;
}

void ConsoleLink::stop()
{
    signalThreadShouldExit();
    notify();
    stopThread (6000);
}

void ConsoleLink::start (const ConsoleConfig& config)
{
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
    if (kind == 0)
        return;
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
    const int64_t position = positionNow ? positionNow() : -1;
    bool report = false;
    {
        const juce::ScopedLock sl (lock);
        const bool repeat = key == lastKey;
        const bool early = lastKey.isEmpty() && juce::Time::getMillisecondCounter() - connectedAt < 2500u;
        lastKey = key;
        lastNumber = scene.number;
        lastName = scene.name;
        report = ! repeat && ! early;
    }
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

void ConsoleLink::run()
{
    // The previous link's stop left its wake-up pending; consume it so the first retry waits.
    wait (0);
    if (kind == 2 || kind == 3)
        runOsc();
    else
        runTcp();
}

void ConsoleLink::runTcp()
{
    bool wasLinked = false;
    while (! threadShouldExit())
    {
        juce::StreamingSocket socket;
        if (isIPv4Address (host.toRawUTF8()) && socket.connect (host, port, 1500))
        {
            // A console unplugged mid-show is noticed in about 20 s instead of hours.
            setKeepAlive (socket.getRawSocketHandle(), 5, 5, 3);
            connectedAt = juce::Time::getMillisecondCounter();
            wrongPeer = false;
            if (kind == 1)
                runHD96 (socket);
            else
                runAllenHeath (socket);
            wasLinked = wasLinked || state == 2;
        }
        if (threadShouldExit())
            break;

        if (wrongPeer)
            state = 1;
        else if (wasLinked)
            setStatus ("Liaison perdue, nouvelle tentative...", 3);
        else
            setStatus (juce::String::fromUTF8 ("Pas de réponse de ") + host + ":" + juce::String (port), 1);

        pause (2500);
        socket.close();
    }
}
} // namespace orv
