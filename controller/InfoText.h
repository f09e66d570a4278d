#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/** The texts of the main window's displays, built from plain values. */
namespace orv::info
{
// HH:MM:SS of position / rate, rounded toward zero; hours are not limited.
juce::String clockText (std::int64_t position, double rate);

// "DISQUE 87.4 Go  7 h 05": free space, and the recording time left for `tracks` tracks.
juce::String diskLine (std::int64_t freeBytes, int tracks, int bits, double rate);

// "CPU  12%  256 smp  48 kHz  WAV24"; "sans interface" in place of the device part.
juce::String systemLine (int cpu, bool hasDevice, int bufferSize, double rate, int bits);

// "<name>, 48.0 kHz, 128 entrées, 128 sorties".
juce::String deviceLine (const juce::String& name, double rate, int inputs, int outputs);

// The process's user plus system time, in seconds.
double processCpuSeconds();
} // namespace orv::info
