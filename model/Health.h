#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** What a take keeps of its health: the spans that are not what the interface delivered (the
    loss ledger) and the inputs the watch flagged. Plain values and their JSON; message thread. */
namespace orv
{
enum class LossCause
{
    disk,      // silence written for blocks the disk could not take
    overrun,   // the device's own overrun, within one block of the position
    mirror,    // blocks the second destination dropped
    interface  // the interface went away and ended the take here
};

struct LossSpan
{
    std::int64_t position = 0; // samples from the take's start
    std::int64_t length = 0;
    LossCause cause = LossCause::disk;

    bool operator== (const LossSpan&) const = default;
};

enum class InputFault
{
    silence, // no signal after the track had some
    stuck,   // the same non-zero sample repeated
    clipping // full-scale runs, again and again
};

struct InputAlert
{
    int track = 0; // the channel slot, as TakeTrack::input
    InputFault fault = InputFault::silence;
    std::int64_t start = 0;
    std::int64_t end = -1; // -1 while it lasts

    bool operator== (const InputAlert&) const = default;
};

namespace health
{
    // A take keeps at most this many entries of each list; later spans widen the last one.
    constexpr size_t maxEntries = 10000;

    // "disque", "surcharge", "copie", "interface": the JSON word and the name on exported markers.
    juce::String causeKey (LossCause cause);
    // "silence", "fige", "saturation".
    juce::String faultKey (InputFault fault);

    // The entry point of every destination that loses samples: keeps `span` in the ledger in
    // order, merged with the span it touches of the same cause; a full ledger widens its last one.
    void addLoss (std::vector<LossSpan>& ledger, LossSpan span);

    // Samples lost in all.
    std::int64_t lostSamples (const std::vector<LossSpan>& ledger);

    // How much a take at `rate` lost, by cause (the disk's share left out unless `withDisk`);
    // empty when nothing was.
    juce::String lossText (const std::vector<LossSpan>& ledger, double rate, bool withDisk);

    // Drops what lies past `length` and cuts what runs over it; the interface's span sits at
    // the end. Alerts past the end are dropped, those still open are closed at the end.
    void clampToTake (std::vector<LossSpan>& ledger, std::vector<InputAlert>& alerts, std::int64_t length);

    // The disk forecast of one destination: amber under 30 minutes left, red under 10.
    enum class DiskLevel
    {
        fine,
        low,
        critical
    };
    // Seconds of recording `tracks` tracks fit in `freeBytes`; negative when it cannot be told.
    double secondsLeft (std::int64_t freeBytes, int tracks, int bits, double rate);
    DiskLevel diskLevel (double secondsLeft);
    // Whether the banner says so now: once a level turns critical, when no other message shows.
    bool forecastBanner (DiskLevel level, bool alreadyWarned, bool otherMessage);

    // Reading drops what is malformed (not an object, unknown cause, negative position or
    // length) and keeps at most maxEntries, in order.
    std::vector<LossSpan> lossesFromVar (const juce::var& v);
    juce::var lossesToVar (const std::vector<LossSpan>& ledger);
    std::vector<InputAlert> alertsFromVar (const juce::var& v);
    juce::var alertsToVar (const std::vector<InputAlert>& alerts);
} // namespace health
} // namespace orv
