#pragma once
#include <juce_core/juce_core.h>

#include "model/Tour.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** A take as a Reaper project, so that it opens in the DAW the engineer already uses. */
namespace orv
{
// How the take was left for the virtual soundcheck, so that Reaper plays it the same way.
struct Listening
{
    std::array<bool, maxTracks> mute {}, solo {}; // by slot (a track's input)
    bool loopOn = false;
    std::int64_t loopStart = 0, loopEnd = 0; // samples; no loop unless loopStart < loopEnd
};

// The project's text, at the take's sample rate: one track per recorded track (its name, its
// colour, its input, its mute and solo), its WAV file as one item from 0 to the take's length,
// the take's markers and loss spans, the date's titles in the take as regions from each start to the next or
// the end, and the loop as the time selection and loop points (repeat on when the loop is).
// File paths stay relative to the date folder, where the project is written, so the folder can
// be copied whole; a path the project cannot hold as it stands gets no item.
// `channels` gives the colours by input (a colour of 0 is the automatic one of the name).
juce::String reaperProject (const Show& show, const Take& take, const std::vector<Channel>& channels,
                            const Listening& listening = {});

// A span of the loss ledger as a marker's name: "Perte disque 2.000 s".
juce::String lossMarkerName (const LossSpan& loss, double rate);

// "Prise <id>.RPP" in the date folder, beside the "Audio" folder the paths start from; when
// that exists (it may hold the engineer's own work in Reaper, which saves over it), the first
// free "Prise <id> (2).RPP", "(3)"...
juce::File reaperProjectFile (const Show& show, const Take& take);

// Writes the text through a synced temporary file that replaces the target; on any failure the
// target is left as it was and the result is false.
bool writeReaperProject (const juce::File& file, const juce::String& text);

// A string as one Reaper token: quoted with the first of " ' ` it does not hold (with all three,
// backticks become apostrophes, as Reaper does); a line break or other control character, which
// a line-based project cannot hold, becomes a space.
juce::String reaperQuoted (const juce::String& text);

// A file path as one token that reads back as the very same path (a tab stays inside the
// quotes); nothing when no token can (a line break, all three quote marks).
std::optional<juce::String> reaperPath (const juce::String& path);
} // namespace orv
