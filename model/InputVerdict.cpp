/*
 * Moves one track's input watch forward by one look: the state before it and what the input did
 * over [from, to) give the next state and the faults that changed.
 */
#include "model/InputVerdict.h"

namespace orv::verdict
{
Result judge (const Track& before, const Reading& reading, std::int64_t from, std::int64_t to, double rate)
{
    Result result { before, {} };
    auto& t = result.next;
    const auto seconds = [rate] (double s) { return (std::int64_t) (s * rate); };

    std::array<bool, 3> now {};
    std::array<std::int64_t, 3> start {};

    if (reading.peak > floor)
    {
        t.hadSignal = true;
        t.quietSince = -1;
    }
    else if (t.hadSignal)
    {
        // Quiet is counted from the start of the first quiet look: at 48000 a spell with
        // quietSince 96000 becomes a fault once `to` reaches 576000.
        if (t.quietSince < 0)
            t.quietSince = from;
        now[(size_t) InputFault::silence] = to - t.quietSince >= seconds (silenceSeconds);
        start[(size_t) InputFault::silence] = t.quietSince;
    }

    now[(size_t) InputFault::stuck] = reading.constantRun >= seconds (stuckSeconds);
    // The run may have begun before position 0.
    start[(size_t) InputFault::stuck] = std::max<std::int64_t> (0, to - reading.constantRun);

    if (reading.clipRuns > 0)
    {
        if (t.clipSince < 0)
            t.clipSince = from;
        t.lastClip = to;
    }
    else if (t.clipSince >= 0 && to - t.lastClip > seconds (clippingGapSeconds))
        t.clipSince = -1;
    // Measured to the last full-scale run, so the gap that keeps a spell open adds nothing to its
    // length.
    now[(size_t) InputFault::clipping] = t.clipSince >= 0 && t.lastClip - t.clipSince >= seconds (clippingSeconds);
    start[(size_t) InputFault::clipping] = t.clipSince;

    for (size_t f = 0; f < 3; ++f)
    {
        if (now[f] != t.raised[f])
            result.changes[f] = { now[f] ? 1 : -1, now[f] ? start[f] : 0 };
        t.raised[f] = now[f];
    }
    return result;
}
} // namespace orv::verdict
