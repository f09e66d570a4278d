/*
 * Builds the description of a take before recording starts, or the reason it cannot start. make()
 * stops at the first obstacle, and a refused plan may hold a partly or fully filled take, so
 * callers must test ok() before using it. startRefusal covers the later stage, when the recorder
 * opens its files.
 */
#include "controller/TakePlan.h"

#include "audio/Recorder.h"

#include <algorithm>

namespace orv
{
double TakePlan::fiveMinutes (int tracks, int bits, double sampleRate)
{
    // Bits times 0.125 gives bytes, and 300 is the seconds: 2 tracks of 24 bits at 48000 Hz need
    // 86,400,000 bytes.
    return (double) tracks * (double) bits * sampleRate * 0.125 * 300.0;
}

juce::String TakePlan::startRefusal (const Recorder::StartResult& result, double sampleRate)
{
    using Problem = Recorder::StartResult::Problem;
    const auto path = result.file.getFullPathName();
    switch (result.problem)
    {
        case Problem::none: return {};
        case Problem::folder: return juce::String::fromUTF8 ("Impossible de créer le dossier : ") + path;
        case Problem::exists: return juce::String::fromUTF8 ("Le fichier existe déjà : ") + path;
        case Problem::open: return juce::String::fromUTF8 ("Écriture impossible : ") + path;
        case Problem::format: return juce::String::fromUTF8 ("Format refusé : ") + juce::String (sampleRate) + " Hz";
        case Problem::noTracks: break;
    }
    return juce::String::fromUTF8 ("Aucune piste armée et reliée à une entrée active : voir PATCH.");
}

TakePlan TakePlan::make (const Input& in)
{
    TakePlan plan;
    if (! in.deviceRunning)
    {
        plan.refusal = "Aucune interface audio active : OPTIONS > Interface audio.";
        return plan;
    }

    auto& take = plan.take;
    take.id = 1;
    // Starts after the highest known number, so gaps are not filled: takes 1, 2 and 5 give 6.
    if (in.show != nullptr)
        for (const auto& t : in.show->takes)
            take.id = std::max (take.id, t.id + 1);
    // Skips numbers already present on disk but unknown to the show. The callback must return
    // false for some number, or the loop does not end; without a callback the check is skipped.
    while (in.takeFolderExists && in.takeFolderExists (take.id))
        ++take.id;

    take.startTime = in.startTime;
    take.sampleRate = in.sampleRate;
    // Any depth other than 16 becomes 24.
    take.bits = in.bits == 16 ? 16 : 24;
    take.inProgress = true;

    if (in.tour == nullptr || in.tour->trackCount <= 0)
    {
        plan.refusal = juce::String::fromUTF8 ("Aucune piste : créez-en avec + PISTES.");
        return plan;
    }

    const int count = std::min ({ in.tour->trackCount, maxTracks, (int) in.tour->channels.size() });
    for (int i = 0; i < count; ++i)
    {
        const int input = in.patchIn[(size_t) i];
        if (input < 0 || input >= maxTracks || ! in.inputActive[(size_t) input] || ! in.tour->channels[(size_t) i].armed)
            continue;

        juce::String name = in.tour->channels[(size_t) i].name;
        // The played take's tracks are matched on the track index i, not on the patched input. An
        // empty name there leaves the channel's own.
        if (in.playingTake != nullptr)
            for (const auto& t : in.playingTake->tracks)
                if (t.input == i && t.name.isNotEmpty())
                {
                    name = t.name;
                    break;
                }
        take.tracks.push_back ({ i, name, trackFilePath (take.id, i, name) });
    }

    if (take.tracks.empty())
    {
        plan.refusal = juce::String::fromUTF8 ("Aucune piste armée et reliée à une entrée active : voir PATCH.");
        return plan;
    }

    // An unknown free space does not block the take, and exactly five minutes is enough.
    if (in.freeBytes > 0 && fiveMinutes ((int) take.tracks.size(), take.bits, take.sampleRate) > (double) in.freeBytes)
        plan.refusal = "Moins de 5 minutes d'espace disque.";
    return plan;
}
} // namespace orv
