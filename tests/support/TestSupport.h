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

// Free TCP/UDP port on 127.0.0.1, for fake peers.
int freePort();

// Polls the condition every 10 ms until it holds (true) or timeoutMs has passed (false).
bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

// One run of a Python fake peer (tests/support/<script> <mode> <port> <report> [extra...]).
// The peer writes "<report>.ready" once it listens, and one line per check to its report.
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
    int port;
    bool started = false;
};
} // namespace orv::test
