/*
 * Runs one connection to an Allen & Heath mixer until a stop is asked for, the peer closes or a
 * socket call fails. Each pass sends up to eight name requests where the console type has them,
 * waits briefly for bytes and feeds them to a parser kept for the whole connection. Name events
 * fill the name table; the others are scene recalls, which update the last-seen fields and then go
 * to the onScene callback.
 */
#include "console/ConsoleLink.h"

#include "console/AllenHeath.h"

namespace orv
{
void ConsoleLink::runAllenHeath (juce::StreamingSocket& socket)
{
    // The setting counts from 1, the protocol code from 0: 12 becomes 11, and 0 or 20 is clamped
    // first.
    const int base = juce::jlimit (1, 16, midiChannel) - 1;
    const bool asksNames = kind != 6; // the SQ answers no name request
    const int channelCount = kind == 4 ? 128 : 64;
    int nextRequest = 0;
    auto lastRequest = juce::Time::getMillisecondCounter();

    setStatus (kind == 4 ? "Allen & Heath dLive" : kind == 5 ? "Allen & Heath Avantis" : "Allen & Heath SQ", 2);

    AllenHeathParser parser (base);
    std::vector<uint8_t> chunk (8192);
    std::vector<AhEvent> events;

    while (! threadShouldExit())
    {
        if (asksNames)
        {
            // The names are asked again every minute, eight requests per pass.
            if (nextRequest >= channelCount && juce::Time::getMillisecondCounter() - lastRequest > 60000)
                nextRequest = 0;
            for (int sent = 0; sent < 8 && nextRequest < channelCount; ++sent)
            {
                if (! sendBytes (socket, ahNameRequest (base, nextRequest)))
                    return;
                lastRequest = juce::Time::getMillisecondCounter();
                ++nextRequest;
            }
        }

        if (! socket.isConnected())
            return;
        const int ready = socket.waitUntilReady (true, 100);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;

        // Non-blocking read of what has arrived; readable with no bytes means the peer has closed.
        const int n = socket.read (chunk.data(), (int) chunk.size(), false);
        if (n <= 0)
            return;

        events.clear();
        parser.feed (chunk.data(), (size_t) n, events);

        for (const auto& event : events)
        {
            if (event.kind == AhEvent::name)
            {
                setName (event.channel, event.text);
                continue;
            }

            // Every Program Change is reported: the mixer sends one per recall.
            const auto position = positionNow ? positionNow() : (int64_t) -1;
            const ConsoleScene scene { juce::String (event.number), {} };
            {
                // The lock is released before onScene runs, so the callback cannot block other
                // users of it.
                const juce::ScopedLock sl (lock);
                lastKey = scene.number;
                lastNumber = scene.number;
                lastName = {};
            }
            if (onScene)
                onScene (scene, position);
        }
    }
}
} // namespace orv
