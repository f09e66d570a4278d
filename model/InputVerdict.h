#pragma once
#include "model/Health.h"

#include <array>
#include <cstdint>

/** The input watch's decisions: from what one track's input did since the last look (its
    loudest sample, how long one non-zero value has lasted, its full-scale runs) to the faults
    raised and cleared. A plain function of positions in the take, so a test replays any history. */
namespace orv::verdict
{
// Below this magnitude (-90 dBFS) an input counts as giving no signal.
constexpr float floor = 3.1623e-5f;
constexpr double silenceSeconds = 10.0, stuckSeconds = 1.0, clippingSeconds = 3.0;
// A clipping spell ends once this long goes by without a full-scale run.
constexpr double clippingGapSeconds = 0.5;

struct Reading
{
    float peak = 0.0f;             // loudest magnitude since the last look
    std::int64_t constantRun = 0;  // samples one non-zero value has lasted, up to now
    int clipRuns = 0;              // full-scale runs since the last look
};

struct Track
{
    bool hadSignal = false; // this take
    std::int64_t quietSince = -1, clipSince = -1, lastClip = -1;
    std::array<bool, 3> raised {}; // by InputFault
};

struct Change
{
    int change = 0;         // +1 raised, -1 cleared, 0 none
    std::int64_t start = 0; // when raised: where the fault began
};

struct Result
{
    Track next;
    std::array<Change, 3> changes {}; // by InputFault
};

// The reading covers [from, to) of the take at `rate`.
Result judge (const Track& before, const Reading& reading, std::int64_t from, std::int64_t to, double rate);
} // namespace orv::verdict
