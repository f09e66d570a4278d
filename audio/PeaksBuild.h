#pragma once
#include "audio/TrackPeaks.h"

#include <functional>
#include <memory>

/** Builds a take's peaks from its WAV files, for the peaks builder thread. */
namespace orv
{
// Called once per second of audio with the fraction done (0 to 1); returning false cancels.
using PeaksProgress = std::function<bool (float)>;

// Reads every track file of `take` (paths relative to `folder`; a missing or unreadable file
// gives zero peaks) and returns a new store reset to the take's track count. It reads no further
// than the take's length and the longest file. When it has run to the end, the take's peaks file
// (orv::peaksFile) is replaced by the result. When `progress` returns false the build stops at
// once, writes no file and returns an empty pointer. Throws nothing: when memory runs out the
// result is a store without columns and no file is written.
std::shared_ptr<TrackPeaks> buildPeaks (const juce::File& folder, const Take& take, const PeaksProgress& progress);

// A crash leaves the peaks file of a take behind its files: makes it hold, from its own columns
// and then from the track files, every whole column of the take's length, no more, and no cut
// column at its end. Reads at most `maxSeconds` of audio per track: a file further behind is left
// for a build. False when the file is missing, not the take's, or could not be written.
bool completePeaksFile (const juce::File& folder, const Take& take, double maxSeconds);
} // namespace orv
