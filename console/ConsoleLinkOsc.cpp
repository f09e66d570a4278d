/*
 * Listens for OSC datagrams on one exclusive UDP port, in one of two modes. For a DiGiCo it
 * queries the console, treats any datagram from the host as proof of life, and fills in channel
 * names and a table of snapshots, so that a bare snapshot id can be reported with its number and
 * name. Otherwise it sends nothing and takes scenes from /orvo/scene messages. One loop does it
 * all: timed queries first, then a short wait, then the messages of at most one datagram. The
 * loop's tables and timers are local; only names and last-seen fields are shared under the lock.
 */
#include "console/ConsoleLink.h"
#include "console/Osc.h"
#include "platform/SocketOptions.h"

#include <cmath>
#include <memory>

namespace orv
{
namespace
{
constexpr int datagramSize = 65536;
// A peer could announce snapshots without end; a real console has a few hundred.
constexpr size_t snapshotTableBudget = 4 * 1024 * 1024;

// Approximate cost of one table entry: its text bytes plus a flat 64 for overhead, so that many
// empty entries still count against the budget.
size_t sizeOf (const juce::String& key, const ConsoleScene& scene)
{
    return key.getNumBytesAsUTF8() + scene.number.getNumBytesAsUTF8() + scene.name.getNumBytesAsUTF8() + 64;
}

// Snapshot numbers arrive multiplied by 100: 150 is snapshot 1.50, 300 is snapshot 3.
juce::String snapshotNumber (const juce::String& hundredths)
{
    const double value = hundredths.getDoubleValue() / 100.0;
    // The bound keeps the cast within the 64-bit range; larger or infinite values fall through to
    // the two-decimal form.
    if (value == std::floor (value) && std::fabs (value) < 1.0e15)
        return juce::String ((juce::int64) value);
    return juce::String (value, 2);
}

// Rounded to the nearest integer, ties to even, as the scene fader's value is.
juce::String sceneNumber (const juce::String& value)
{
    // With the default rounding mode, "2.5" gives 2 and "3.5" gives 4.
    const double rounded = std::nearbyint (value.getDoubleValue());
    if (std::fabs (rounded) < 1.0e15)
        return juce::String ((juce::int64) rounded);
    // The largest double has 309 digits before the point, so 400 characters hold any value with
    // its sign.
    char text[400];
    std::snprintf (text, sizeof (text), "%.0f", rounded);
    return text;
}
} // namespace

void ConsoleLink::runOsc()
{
    std::unique_ptr<juce::DatagramSocket> socket;
    for (;;)
    {
        // Each attempt gets a fresh socket, because the exclusive option has to be set before the
        // bind.
        socket = std::make_unique<juce::DatagramSocket> (false);
        // With the reuse JUCE sets, a second program would bind the same port unnoticed and
        // could take the console's replies.
        if (setExclusivePort (socket->getRawSocketHandle()) && listenPort >= 0 && listenPort <= 65535
            && socket->bindToPort (listenPort))
            break;
        // Frees the failed socket before the wait rather than holding it for two seconds.
        socket.reset();
        setStatus ("Le port " + juce::String (listenPort) + juce::String::fromUTF8 (" est déjà utilisé sur ce Mac"), 3);
        if (pause (2000))
            return;
    }

    const bool digico = kind == 2;
    if (! digico)
        setStatus (juce::String::fromUTF8 ("En attente d'une scène (MIDI, ou OSC /orvo/scene)"), 1);

    std::map<juce::String, ConsoleScene> snapshots;
    size_t snapshotBytes = 0;
    juce::String currentSnapshot;
    bool linked = false, waiting = false, everReceived = false;
    // With a channel count of 0 no name is asked; the requests start once the console has told its
    // count.
    int channelCount = 0, nextChannel = 0, namePasses = 0;
    uint32_t lastReceive = 0, lastQuery = 0, lastNameQuery = 0;

    juce::HeapBlock<char> buffer (datagramSize);
    juce::String sender;
    int senderPort = 0;

    // Queries go out only to a numeric IPv4 address. With any other host text, query does nothing,
    // which also avoids a name lookup in this loop.
    const bool sendable = isIPv4Address (host.toRawUTF8());
    auto query = [&] (const juce::String& address)
    {
        if (! sendable)
            return;
        const auto block = oscQuery (address);
        socket->write (host, port, block.getData(), (int) block.getSize());
    };

    while (! threadShouldExit())
    {
        auto now = juce::Time::getMillisecondCounter();
        if (digico)
        {
            if (linked && now - lastReceive > 5000)
            {
                setStatus (juce::String::fromUTF8 ("La console ne répond plus"), 3);
                // Dropping the link brings back the once-a-second /Console/Name query. The next
                // datagram from the host then links again and asks for everything afresh.
                linked = false;
            }
            if (linked && now - lastQuery > 1000)
            {
                // Polled as well as listened for, so a lost change message is made up within about
                // a second.
                query ("/Snapshots/Current_Snapshot");
                lastQuery = now;
            }
            // One name at a time, at least 15 ms apart, so as not to flood the console: 128
            // channels take about two seconds.
            if (linked && nextChannel < channelCount && now - lastNameQuery >= 15)
            {
                bool ask = namePasses == 0;
                if (! ask)
                {
                    const juce::ScopedLock sl (lock);
                    // The name table counts channels from 0, the OSC addresses from 1: entry 6 is
                    // asked for as channel 7.
                    ask = names.find (nextChannel) == names.end();
                }
                if (ask)
                    query ("/Input_Channels/" + juce::String (nextChannel + 1) + "/Channel_Input/name");
                ++nextChannel;
                lastNameQuery = now;
                // After the first pass nextChannel goes back to 0; after the second it stays at
                // channelCount, which ends the requests until a new count arrives.
                if (nextChannel >= channelCount)
                {
                    // Second pass: only the channels whose answer got lost.
                    if (namePasses == 0)
                        nextChannel = 0;
                    ++namePasses;
                }
            }
            if (! linked && now - lastQuery > 1000)
            {
                query ("/Console/Name");
                if (! everReceived)
                    setStatus (juce::String::fromUTF8 ("Pas de réponse de ") + host, 1);
                lastQuery = now;
            }
        }

        const bool namePassRunning = linked && nextChannel < channelCount;
        // The shorter wait lets the loop come round in time for the next name request.
        const int ready = socket->waitUntilReady (true, namePassRunning ? 5 : 50);
        if (ready < 0)
            pause (50); // a broken socket must not spin the loop
        if (ready != 1)
            continue;

        const int size = socket->read (buffer.get(), datagramSize, false, sender, senderPort);
        if (size <= 0)
            continue;
        // Read again because the wait may have used up to 50 ms.
        now = juce::Time::getMillisecondCounter();

        for (const auto& message : oscParse (buffer.get(), (size_t) size))
        {
            const auto& address = message.address;
            const auto& args = message.args;

            if (! digico)
            {
                if (address != "/orvo/scene" || args.isEmpty())
                    continue;
                const juce::String value = args[0];
                ConsoleScene scene;
                // A purely numeric text is taken as a scene number, anything else as a name: "12"
                // sets number, "Intro" sets name. An empty text leaves both empty.
                if (value.isNotEmpty() && value.containsOnly ("0123456789.-"))
                    scene.number = sceneNumber (value);
                else
                    scene.name = value;
                connectedAt = 0;
                setStatus (juce::String::fromUTF8 ("OSC reçu de ") + sender, 2);
                sceneSeen (value, scene);
                continue;
            }

            if (sender != host)
                continue;
            lastReceive = now;
            everReceived = true;
            // First datagram since the start or since a silence: the whole state is requested
            // again, as the console may have changed meanwhile.
            if (! linked)
            {
                connectedAt = now;
                setStatus ("DiGiCo", 2);
                query ("/Console/Input_Channels");
                query ("/Snapshots/names");
                query ("/Snapshots/Current_Snapshot");
                nextChannel = channelCount = namePasses = 0;
            }
            linked = true;
            if (args.isEmpty())
                continue;

            if (address == "/Console/Name")
                setStatus ("DiGiCo " + args[0], 2);
            else if (address == "/Console/Input_Channels")
            {
                // The count sizes the request passes, so it is held to 128, the same limit as for
                // the names accepted below.
                channelCount = juce::jlimit (0, 128, args[0].getIntValue());
                nextChannel = namePasses = 0;
            }
            else if (address.startsWith ("/Input_Channels/") && address.endsWith ("/Channel_Input/name"))
            {
                // The prefix is 16 characters long: "/Input_Channels/7/Channel_Input/name" leaves
                // "7", stored as channel 6.
                const auto number = address.substring (16).upToFirstOccurrenceOf ("/", false, false);
                // Tracks stop at 128: higher numbers would only grow the map for a peer.
                const int channel = number.getIntValue();
                if (channel <= 128)
                    setName (channel - 1, args[0]);
            }
            else if (address == "/Snapshots/name" && args.size() >= 4)
            {
                const ConsoleScene scene { snapshotNumber (args[1]), args[args.size() - 1] };
                const auto& id = args[0];
                const auto known = snapshots.find (id);
                // A known id is replaced, so its old size is taken off before the new one is
                // added. An entry that would pass the budget is dropped and any older one kept.
                const size_t oldBytes = known != snapshots.end() ? sizeOf (id, known->second) : 0;
                if (snapshotBytes - oldBytes + sizeOf (id, scene) <= snapshotTableBudget)
                {
                    snapshots[id] = scene;
                    snapshotBytes = snapshotBytes - oldBytes + sizeOf (id, scene);
                }
                if (waiting && id == currentSnapshot)
                {
                    // Only corrects what the dialog shows: the recall itself was already handled.
                    const juce::ScopedLock sl (lock);
                    lastNumber = scene.number;
                    lastName = scene.name;
                    waiting = false;
                }
            }
            else if (address == "/Snapshots/Current_Snapshot")
            {
                // A negative id names no snapshot and leaves the current one as it was.
                if (args[0].getIntValue() < 0)
                    continue;
                currentSnapshot = args[0];
                ConsoleScene scene;
                const auto known = snapshots.find (currentSnapshot);
                if (known != snapshots.end())
                {
                    scene = known->second;
                    waiting = false;
                }
                else
                {
                    // The scene is still reported at once, without number or name; waiting makes
                    // the later /Snapshots/name answer fill in the display.
                    query ("/Snapshots/names");
                    waiting = true;
                }
                // Runs for each answer to the poll too, so the same id comes here again and again.
                sceneSeen (currentSnapshot, scene);
            }
            else if (address.startsWith ("/Snapshots/Rename") || address.startsWith ("/Console/Session"))
            {
                // Ids may now stand for other snapshots, so the table is emptied and asked for
                // again rather than patched.
                snapshots.clear();
                snapshotBytes = 0;
                query ("/Snapshots/names");
                query ("/Console/Input_Channels");
            }
        }
    }
    socket->shutdown();
}
} // namespace orv
