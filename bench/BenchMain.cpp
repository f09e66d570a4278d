/*
 * Runs the benchmarks into one Results, then turns the figures judged from it into the exit code.
 */
#include "bench/Figures.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    benchmark::Initialize (&argc, argv);
    // An unknown option exits with 2, a missed figure with 1.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 2;
    orv::bench::Results results;
    orv::bench::Collector reporter (results);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    const int missed = orv::bench::report (results, orv::bench::registeredInfos(), orv::bench::registeredFigures());
    // Before the message manager goes: the destructors of these singletons may still use it.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return missed == 0 ? 0 : 1;
}
