#pragma once
#include "audio/MirrorRules.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** The words of the copy in a second folder: refusals, the banner that wins, the reports. */
namespace orv::mirror
{
// Why the folder cannot hold the copy; empty when it can.
juce::String folderRefusal (FolderProblem problem, const juce::File& folder);
// What the take about to start does without its copy; empty when it is copied or there is no copy.
juce::String takeNotice (TakeCopy copy);

struct BannerState
{
    Health main = Health::healthy;
    Health copy = Health::healthy;
    bool copying = false;        // the take is being copied
    std::int64_t copyDropped = 0; // frames
    double rate = 48000.0;
};

// The banner of a take's two destinations; empty when both are well.
juce::String banner (const BannerState& state);

// After the comparison: "copie vérifiée", or the files that differ.
juce::String checkReport (const juce::StringArray& differing);

// "COPIE 87.4 Go  7 h 05"; "COPIE absente" when its folder is not there.
juce::String infoLine (bool present, std::int64_t freeBytes, int tracks, int bits, double rate);
} // namespace orv::mirror
