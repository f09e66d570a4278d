#pragma once
#include "model/Tour.h"

#include <array>
#include <cstdint>
#include <vector>

/** The pre-record option's texts and what it keeps, from the state alone. */
namespace orv::prerecord
{
// "491 Mo", "1,5 Go".
juce::String memoryText (std::int64_t bytes);
// The submenu's title: "Pré-enregistrement : aucun", "Pré-enregistrement : 10 s".
juce::String menuText (int seconds);
// One choice and what it costs: "Aucun", "10 s (491 Mo)".
juce::String choiceText (int seconds, std::int64_t bytes);
// Why a span is refused on a machine of `memory` bytes.
juce::String refusal (int seconds, std::int64_t bytes, std::int64_t memory);
// The tracks a take would record (armed, patched to an active input), in track order.
std::vector<int> keptTracks (const Tour* tour, const std::array<int, maxTracks>& patchIn,
                             const std::array<bool, maxTracks>& inputActive);
} // namespace orv::prerecord
