#pragma once
#include <juce_core/juce_core.h>

#include "model/Health.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The tour, date, take, track, title and marker model: plain value types. */
namespace orv
{
constexpr int maxTracks = 128;

struct Channel
{
    juce::String name;
    bool armed = true;
    std::uint32_t colour = 0; // ARGB; 0 = automatic (orv::autoColour)

    bool operator== (const Channel&) const = default;
};

struct TakeTrack
{
    int input = 0; // the track (channel slot) recorded, key "entree"
    juce::String name;
    juce::String file; // relative to the date folder, "/" separators

    bool operator== (const TakeTrack&) const = default;
};

struct Take
{
    int id = 1;
    std::int64_t startTime = 0; // ms since 1970 UTC
    std::int64_t length = 0;    // samples
    std::int64_t lost = 0;      // samples replaced by silence
    double sampleRate = 48000.0;
    int bits = 24;
    bool inProgress = false;
    bool recovered = false;
    // The copy in a second folder: where the main destination's files failed ("principal_echec"),
    // where the copy's failed ("copie_echec"), -1 for none; samples the copy holds as silence
    // for being slow ("copie_perdus"). Written only when set.
    std::int64_t mainFailedAt = -1;
    std::int64_t copyFailedAt = -1;
    std::int64_t copyLost = 0;
    // The comparison of both copies after the stop ("copie_verifiee"): 1 identical, -1 some
    // files differ (their paths in "copie_differente"), 0 not compared.
    int copyChecked = 0;
    juce::StringArray copyDiffers;
    std::vector<TakeTrack> tracks;
    std::vector<LossSpan> losses;   // key "pertes": where the take is not what the interface delivered
    std::vector<InputAlert> alerts; // key "alertes_entrees": the inputs the watch flagged
    std::int64_t preRecord = 0; // samples kept from before Record was pressed, at its start

    bool operator== (const Take&) const = default;
};

struct SongStart
{
    juce::String title;
    int take = 0;
    std::int64_t position = 0;

    bool operator== (const SongStart&) const = default;
};

struct Marker
{
    juce::String id;
    juce::String name;
    juce::String label;
    juce::String note;
    int take = 0;
    std::int64_t position = 0;
    std::int64_t created = 0;
    std::int64_t resolvedAt = 0;
    bool resolved = false;

    bool operator== (const Marker&) const = default;
};

struct Show
{
    juce::File dir;
    juce::String date; // yyyy-mm-dd
    juce::String venue; // key "lieu"
    juce::StringArray setlist;
    std::vector<Take> takes;
    std::vector<SongStart> songs;
    std::vector<Marker> markers;

    juce::String label() const;
    bool save() const; // writes date.json
    juce::var toJson() const; // what save() writes
};

struct Tour
{
    Tour();

    juce::File dir;
    juce::String name;
    juce::StringArray setlist;
    juce::StringArray labels;
    juce::StringArray scenes;
    std::vector<Channel> channels;
    std::vector<int> patchIn;  // by track: the input feeding it, or -1
    std::vector<int> patchOut; // by output: the track playing to it, or -1
    int trackCount = 0;
    int outputCount = 0;
    std::vector<std::unique_ptr<Show>> shows;
    // Unreadable files found by load() that could not be copied aside: each is the only copy
    // of what it holds, so save() never writes over the tour's own file when it is one of them.
    juce::StringArray uncopied;

    void sortShows();

    static juce::Array<juce::File> list (const juce::File& root);
    static std::unique_ptr<Tour> create (const juce::File& root, const juce::String& name);
    static std::unique_ptr<Tour> load (const juce::File& dir, juce::StringArray& problems);
    bool save() const; // writes tournee.json; false when it is among `uncopied`
    Show* addShow (const juce::String& date, const juce::String& venue);
};

// A track file path read from date.json, resolved inside the date folder. Returns an invalid
// juce::File when the path is absolute or climbs out of the folder: such a path must never be
// used to create, replace or delete a file.
juce::File fileInside (const juce::File& folder, const juce::String& relativePath);
} // namespace orv
