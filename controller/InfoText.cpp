/*
 * Formats numbers as the French display texts, and reads the process's CPU time. The text
 * functions keep no state, so each result depends on its arguments alone.
 */
#include "controller/InfoText.h"

#include <sys/resource.h>

#include <cmath>

namespace orv::info
{
namespace
{
juce::String twoDigits (std::int64_t v)
{
    return juce::String (v).paddedLeft ('0', 2);
}
} // namespace

juce::String clockText (std::int64_t position, double rate)
{
    // A missing rate falls back to 48000, which avoids a division by zero, and negative positions
    // show as 00:00:00. At 48 kHz, position 178704000 is 3723 seconds, or 01:02:03.
    const double r = rate > 0 ? rate : 48000.0;
    const auto s = std::max<std::int64_t> ((std::int64_t) ((double) position / r), 0);
    return twoDigits (s / 3600) + ":" + twoDigits (s / 60 % 60) + ":" + twoDigits (s % 60);
}

juce::String diskLine (std::int64_t freeBytes, int tracks, int bits, double rate)
{
    const double g = (double) freeBytes / 1.0e9;
    auto text = "DISQUE " + (g >= 100.0 ? juce::String (std::llround (g)) : juce::String (g, 1)) + " Go";
    if (tracks > 0 && freeBytes > 0 && bits > 0 && rate > 0)
    {
        // Free bytes over bytes per second, then per hour. With 87.4e9 bytes, 128 tracks, 24 bits
        // and 48 kHz, that is 18432000 bytes a second, about 4742 seconds, shown as "1 h 19". The
        // cast to double comes first, so the product is not computed in int.
        const double h = (double) freeBytes / ((double) tracks * bits * rate / 8.0) / 3600.0;
        if (h > 99.0)
            text << "  >99 h";
        else
            text << "  " << (int) h << " h " << twoDigits ((std::int64_t) (60.0 * h) % 60);
    }
    return text;
}

juce::String systemLine (int cpu, bool hasDevice, int bufferSize, double rate, int bits)
{
    juce::String device = "sans interface";
    if (hasDevice)
    {
        // 48000 shows as "48" and 44100 as "44.1".
        const bool wholeKhz = std::fmod (rate, 1000.0) == 0.0;
        device = juce::String (bufferSize) + " smp  "
                 + (wholeKhz ? juce::String ((std::int64_t) (rate / 1000.0)) : juce::String (rate / 1000.0, 1)) + " kHz";
    }
    return "CPU " + juce::String (std::clamp (cpu, 0, 100)).paddedLeft (' ', 3) + "%  " + device + "  WAV"
           + juce::String (bits);
}

juce::String deviceLine (const juce::String& name, double rate, int inputs, int outputs)
{
    return name + ", " + juce::String (rate / 1000.0, 1) + " kHz, " + juce::String (inputs) + juce::String::fromUTF8 (" entrées, ")
           + juce::String (outputs) + " sorties";
}

double processCpuSeconds()
{
    rusage usage {};
    if (getrusage (RUSAGE_SELF, &usage) != 0)
        return 0.0;
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    // The total covers all threads and only grows, so a load figure needs the difference between
    // two readings.
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}
} // namespace orv::info
