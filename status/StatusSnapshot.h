#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/** What the status page shows, copied from the program's state once per heartbeat tick, and
    its JSON form. Plain values only: the page's threads read it while the program goes on. */
namespace orv::status
{
enum class Transport
{
    stopped,
    recording,
    playing
};

struct Destination
{
    std::string name;
    double secondsLeft = -1; // recording time left at the current track count; negative: unknown
};

// What the input watch flags, as the take lists it.
enum class InputKind
{
    silence,
    stuck,
    clipping
};

struct FlaggedInput
{
    int number = 0; // 1-based track slot
    std::string name;
    InputKind kind = InputKind::silence;
    double since = -1; // seconds into the take where it began; negative: unknown
};

struct TrackMeter
{
    int number = 0; // 1-based track slot
    std::string name;
    float peakDb = -100.0f;
    bool clipped = false;
};

struct Snapshot
{
    std::int64_t sequence = 0; // raised by every publish
    Transport transport = Transport::stopped;
    std::string tour, date, take; // UTF-8
    double elapsed = 0;           // seconds: the take's clock, its length once stopped
    std::vector<Destination> destinations;
    double lostSeconds = 0;
    int lossCount = 0;
    std::string runningTitle, nextTitle;
    int markerCount = 0;
    int consoleState = 0; // 0 none, 1 searching, 2 linked, 3 lost or blocked
    std::string consoleText;
    std::string banner;
    bool inputWatch = false;                 // false: the watch is off, so nothing can be flagged
    std::vector<FlaggedInput> flaggedInputs; // by track, one entry per fault raised
    std::vector<TrackMeter> tracks;         // armed tracks only
};

// A JSON string literal (quotes included) of UTF-8 text. Besides what JSON requires, < > & ' and
// U+2028/2029 are escaped, so the text stays inert wherever a page puts it; invalid UTF-8 bytes
// become U+FFFD.
std::string jsonString (std::string_view utf8);

// Text made safe inside an HTML element or a quoted attribute.
std::string htmlEscape (std::string_view utf8);

std::string toJson (const Snapshot& snapshot);

// Counts the losses the heartbeat sees: each tick on which the lost sample count grew is one.
struct LossTally
{
    std::int64_t lastLost = 0;
    int count = 0;

    // `lost` is the take's lost samples so far; a smaller value means a new take.
    void update (std::int64_t lost);
};

// What the heartbeat's publishes have cost so far: the message thread's CPU time and the wall
// time each took (a wait for the page's threads would show in the second).
struct PublishCost
{
    std::int64_t count = 0, cpuNs = 0, wallNs = 0, wallMaxNs = 0;

    void add (std::int64_t cpu, std::int64_t wall);
    // "publications N cpu_ns C mur_ns W mur_max_ns M"
    std::string text() const;
};
} // namespace orv::status
