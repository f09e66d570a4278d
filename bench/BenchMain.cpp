#include "bench/Figures.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    // Everything here paints into images. With DISPLAY unset the framework would connect to :0,
    // another session's server on a shared machine, and die with it: point it at none instead.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == '\0')
        setenv ("DISPLAY", ":65535", 1);
    // The benchmarks' folders have fixed names in the temporary folder: another run on the same
    // machine would delete them under this one. Each run gets a folder of its own.
    std::string scratch = "/tmp/orv-bench-XXXXXX";
    if (mkdtemp (scratch.data()) == nullptr)
    {
        std::perror ("no folder for the benchmarks' files");
        return 2;
    }
    setenv ("TMPDIR", scratch.c_str(), 1);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // --orv_rounds=N: the rounds of every figure's benchmarks (the library knows no such flag)
    orv::bench::Plan plan;
    plan.heavy = orv::bench::registeredHeavy();
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        if (std::strncmp (argv[i], "--orv_rounds=", 13) == 0)
            plan.rounds = std::atoi (argv[i] + 13);
        else
            args.push_back (argv[i]);
    orv::bench::Results results;
    if (plan.rounds < 1 || ! orv::bench::runRounds ((int) args.size(), args.data(), results, orv::bench::registeredFigures(), plan))
    {
        juce::File (scratch).deleteRecursively();
        return 2;
    }
    benchmark::Shutdown();

    const int missed = orv::bench::report (results, orv::bench::registeredInfos(), orv::bench::registeredFigures());
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    juce::File (scratch).deleteRecursively();
    return missed == 0 ? 0 : 1;
}
