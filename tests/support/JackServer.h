#pragma once
#include <juce_core/juce_core.h>

/** A JACK server with the dummy backend, on its own server name, for one test. */
namespace orv::test
{
class JackServer
{
public:
    // Starts jackd (no realtime) and waits until clients can connect; JACK_DEFAULT_SERVER is set
    // for this process so that JUCE's JACK device and child clients find it.
    explicit JackServer (int inputs = 128, int outputs = 128, int rate = 48000, int period = 256);
    ~JackServer(); // always stops the server

    bool running() const noexcept { return pid > 0 && ready; }
    const juce::String& name() const noexcept { return serverName; }
    void stop();          // kills the server (a vanished interface)
    bool start();         // starts it again under the same name
    juce::String log() const;

private:
    bool launch();
    bool waitReady (int timeoutMs);

    juce::String serverName;
    juce::File logFile;
    int inputs, outputs, rate, period;
    int pid = -1;
    bool ready = false;
};
} // namespace orv::test
