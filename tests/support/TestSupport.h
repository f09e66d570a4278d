#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace juce
{
// Paths in failure messages rather than bytes.
inline void PrintTo (const File& file, std::ostream* os) { *os << file.getFullPathName(); }
} // namespace juce

/** Shared fixtures: temporary folders and homes, fixture paths, Python peers and checkers. */
namespace orv::test
{
// A fresh folder removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const juce::File& file() const noexcept { return dir; }
    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
};

// Points HOME at a temporary folder for the test's lifetime (settings, Music folder).
class TempHome
{
public:
    TempHome();
    ~TempHome();
    const juce::File& file() const noexcept { return home.file(); }

private:
    TempDir home;
    std::string previous;
    bool hadPrevious = false;
};

// tests/fixtures/<name>
juce::File fixture (const juce::String& name);
// tests/support/<name>
juce::File supportFile (const juce::String& name);

struct ProcessResult
{
    int exitCode = -1;
    juce::String output; // standard output and error together
    bool timedOut = false;
};

// Runs a program to its end (or kills it after timeoutMs) and collects what it printed.
ProcessResult runProcess (const juce::StringArray& args, int timeoutMs = 60000);

// Runs a script with Debian's Python (the one that has the python3-* packages).
ProcessResult runPython (const juce::String& script, const juce::StringArray& args = {}, int timeoutMs = 60000);

// Values of a JSON file as Python's json module reads them, one per path (tests/support/json_get.py);
// a failed run fails the test.
juce::StringArray jsonValues (const juce::File& file, const juce::StringArray& paths);

// A port the system chose, held for TCP and for UDP on every address until release(), so that
// nothing else on the machine (another run of the tests, say) takes it meanwhile. Held, it also
// stands for a console that is not there: a TCP connection is refused, datagrams go unread.
class HeldPort
{
public:
    HeldPort();
    explicit HeldPort (int port); // holds that one again, once the test's own socket on it has closed
    ~HeldPort();
    // Lets go of it right before the program under test binds it.
    void release();

    int port = 0;

private:
    int tcp = -1, udp = -1;
};

// Makes `listener` listen on 127.0.0.1 on a port the system chose; returns it (0 on failure).
int listenOnFreePort (juce::StreamingSocket& listener);

// Polls the condition every 10 ms until it holds (true) or timeoutMs has passed (false).
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

// One run of a Python fake peer (tests/support/<script> <mode> 0 <report> [extra...]). The peer
// listens on a port the system chooses, writes it to "<report>.ready" once it listens, and one
// line per check to its report.
class FakePeer
{
public:
    FakePeer (const juce::String& script, const juce::String& mode, const juce::StringArray& extra = {});
    ~FakePeer();

    // Waits for the peer to end; returns its failed checks, empty when every line reads "ok".
    juce::String finish (int timeoutMs);

    TempDir dir;
    juce::File report;
    juce::ChildProcess process;
    int port = 0; // the one the peer listens on
    bool started = false;
};
} // namespace orv::test
