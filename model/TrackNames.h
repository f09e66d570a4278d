#pragma once
#include <juce_core/juce_core.h>

#include "model/Tour.h"

#include <cstddef>
#include <vector>

/** Track names from outside: a Reaper project or track template, and pasted lists; and the
    markers of a project, read back as the export wrote them. */
namespace orv
{
struct ImportedTrack
{
    int input = -1; // the slot it goes to: the zero-based audio input it records, -1 for none
    juce::String name;

    bool operator== (const ImportedTrack&) const = default;
};

// The tracks of a project file, in file order: the TRACK blocks directly inside REAPER_PROJECT,
// or at the top of a track template (copies that extensions keep in blocks of their own are not
// tracks). Their inputs validated (all distinct and in 0..127, else file order) and those above
// 127 dropped. Reads raw bytes: invalid UTF-8 in a name is taken byte by byte (Latin-1),
// control characters become spaces.
std::vector<ImportedTrack> readProjectTracks (const char* data, std::size_t size);
std::vector<ImportedTrack> readProjectTracks (const juce::MemoryBlock& file);

struct ImportedMarker
{
    int number = 0;
    double seconds = 0;
    juce::String name;
    bool region = false; // a region's start or end (Reaper writes both as MARKER lines)

    bool operator== (const ImportedMarker&) const = default;
};

// The markers of a project, in file order: the MARKER lines directly inside REAPER_PROJECT,
// split into tokens as Reaper does (a quoted name keeps its blanks). A line whose number or
// time is not a number is skipped.
std::vector<ImportedMarker> readProjectMarkers (const char* data, std::size_t size);
std::vector<ImportedMarker> readProjectMarkers (const juce::MemoryBlock& file);

// The paste dialog's starting text: one line per slot, empty for a default name, without the
// empty lines at the end.
juce::String namesAsText (const std::vector<Channel>& channels);

// The pasted lines (untrimmed), without the blank lines at the end.
juce::StringArray pastedLines (const juce::String& text);

// Tab and other control characters become spaces; the ends are trimmed.
juce::String cleanName (const juce::String& name);
} // namespace orv
