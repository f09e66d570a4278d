/*
 * Writes the open take as a Reaper project that keeps what the user was hearing. Mute and solo
 * come from the engine, the loop from this component and the channels from the tour. It refuses
 * while recording, or when no finished take is open. Each outcome leaves a status text, and true
 * is returned only once the project is written.
 */
#include "controller/MainComponent.h"

#include "model/ReaperExport.h"

namespace orv
{
bool MainComponent::exportTake()
{
    // The take being written has no length yet, and the files are still growing.
    if (isRecording())
    {
        setStatus (juce::String::fromUTF8 ("Export impossible pendant l'enregistrement."));
        return false;
    }
    const Take* take = openTakeRecord();
    if (show == nullptr || tour == nullptr || take == nullptr || take->inProgress)
    {
        setStatus (juce::String::fromUTF8 ("Aucune prise à exporter."));
        return false;
    }

    Listening listening;
    for (int i = 0; i < maxTracks; ++i)
    {
        listening.mute[(size_t) i] = engine.mute[i].load();
        listening.solo[(size_t) i] = engine.solo[i].load();
    }
    listening.loopOn = loopOn;
    listening.loopStart = loopStart;
    listening.loopEnd = loopEnd;

    const auto file = reaperProjectFile (*show, *take);
    if (! writeReaperProject (file, reaperProject (*show, *take, tour->channels, listening)))
    {
        setStatus (juce::String::fromUTF8 ("Impossible d'écrire ") + file.getFileName() + ".");
        return false;
    }
    setStatus (juce::String::fromUTF8 ("Projet Reaper écrit : ") + file.getFileName());
    return true;
}
} // namespace orv
