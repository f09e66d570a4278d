#pragma once
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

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

// Free TCP/UDP port on 127.0.0.1, for fake peers.
int freePort();
} // namespace orv::test
