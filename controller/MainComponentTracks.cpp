// Adding, removing, naming, colouring and arming tracks; outputs; track-name import.
#include "controller/MainComponent.h"

#include "controller/Menus.h"
#include "model/Naming.h"
#include "model/TrackNames.h"

namespace orv
{
namespace
{
// Edits the tour's fixed array of track slots and output patch, then pushes the result to the
// engine, the disk and the views. Track edits that change the count are refused while recording;
// count changes and deletions end in tracksChanged, while paste and import apply the patch and
// save by themselves. A slot's index ties together its name, arming, colour and input patch, so
// code that moves or drops a slot must treat these together. Work that waits for a dialog comes
// back through a method that checks the state again before writing.
void resetSlot (Tour& tour, int i)
{
    tour.channels[(size_t) i] = { defaultName (i), true, 0 };
    tour.patchIn[(size_t) i] = i;
}

// New default slots up to n tracks (at most 128), each listening to its own input.
void growTo (Tour& tour, int n)
{
    // The post-increment hands resetSlot the old count, which is the index of the slot being
    // added. An n at or below the current count changes nothing.
    while (tour.trackCount < std::min (n, maxTracks))
        resetSlot (tour, tour.trackCount++);
}

void showMenuAt (const MenuItems& items, juce::Component& target, bool atMouse)
{
    if (items.empty())
        return;
    auto options = juce::PopupMenu::Options().withTargetComponent (&target);
    // Comes after withTargetComponent because both set the area the menu opens from, and the later
    // call wins.
    if (atMouse)
        options = options.withMousePosition();
    toPopupMenu (items).showMenuAsync (options);
}
} // namespace

void MainComponent::addTracks (int n)
{
    if (isRecording() || tour == nullptr)
        return;
    // Clamping n first makes a negative request add nothing and keeps the sum far from overflow;
    // growTo then applies the limit on the total.
    growTo (*tour, tour->trackCount + std::clamp (n, 0, maxTracks));
    tracksChanged (juce::String (tour->trackCount) + " pistes");
}

void MainComponent::removeLastTracks (int n)
{
    if (isRecording() || tour == nullptr)
        return;
    tour->trackCount = std::max (tour->trackCount - std::clamp (n, 0, maxTracks), 0);
    // Every slot past the new count goes back to its defaults, so no old name, colour or patch
    // lingers there. With 10 tracks and n = 4, the count becomes 6 and slots 6 to 127 are reset.
    for (int i = tour->trackCount; i < maxTracks; ++i)
        resetSlot (*tour, i);
    tracksChanged (juce::String (tour->trackCount) + " pistes");
}

void MainComponent::addOutputs (int n)
{
    if (tour == nullptr)
        return;
    for (int k = 0; k < n && tour->outputCount < maxTracks; ++k)
    {
        const int j = tour->outputCount++;
        // A new output plays the track of the same index if there is one, otherwise -1, meaning
        // none. With 8 tracks and 8 outputs, adding two gives outputs 8 and 9 the value -1.
        tour->patchOut[(size_t) j] = j < tour->trackCount ? j : -1;
    }
    tracksChanged (juce::String (tour->outputCount) + " sorties");
}

void MainComponent::removeLastOutputs (int n)
{
    if (tour == nullptr)
        return;
    tour->outputCount = std::max (tour->outputCount - std::clamp (n, 0, maxTracks), 0);
    for (int j = tour->outputCount; j < maxTracks; ++j)
        tour->patchOut[(size_t) j] = j;
    tracksChanged (juce::String (tour->outputCount) + " sorties");
}

// Runs twice for a user's request: the first call only asks, and the answer calls again with
// confirmed set. The second pass repeats the opening checks, since a recording may have started
// while the question was open.
void MainComponent::deleteTracks (std::vector<int> tracks, bool confirmed)
{
    if (isRecording() || tour == nullptr || tracks.empty())
        return;

    if (! confirmed)
    {
        // The box answers later, when the component may be gone, so the callback holds a weak
        // reference and its own copy of the list.
        juce::WeakReference<MainComponent> weak (this);
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, deleteQuestion (tracks),
            juce::String::fromUTF8 ("Les enregistrements déjà faits ne sont pas touchés."), "SUPPRIMER", "ANNULER", this,
            juce::ModalCallbackFunction::create ([weak, tracks] (int result) {
                if (result == 1)
                    if (auto* self = weak.get())
                        self->deleteTracks (tracks, true);
            }));
        return;
    }

    auto& t = *tour;
    const int used = std::clamp (t.trackCount, 0, maxTracks);
    // Marking slots in a table makes the order of the list and any duplicates harmless, and drops
    // indices outside the slots.
    std::vector<bool> gone ((size_t) maxTracks, false);
    for (int i : tracks)
        if (i >= 0 && i < maxTracks)
            gone[(size_t) i] = true;

    std::vector<Channel> keptChannels;
    std::vector<int> keptInputs;
    // Maps each old track index to its new one, -1 for a deleted track. Deleting track 1 of 4
    // gives 0, -1, 1, 2.
    std::vector<int> map ((size_t) maxTracks, -1);
    for (int i = 0; i < used; ++i)
        if (! gone[(size_t) i])
        {
            map[(size_t) i] = (int) keptChannels.size();
            keptChannels.push_back (t.channels[(size_t) i]);
            keptInputs.push_back (t.patchIn[(size_t) i]);
        }

    // Kept tracks close up towards slot 0 and carry their input patch with them, so each still
    // records from the same input.
    for (int i = 0; i < maxTracks; ++i)
    {
        if (i < (int) keptChannels.size())
        {
            t.channels[(size_t) i] = keptChannels[(size_t) i];
            t.patchIn[(size_t) i] = keptInputs[(size_t) i];
        }
        else
            resetSlot (t, i);
    }
    for (int j = 0; j < std::clamp (t.outputCount, 0, maxTracks); ++j)
    {
        // Outputs follow their track to its new index: in the example above, an output playing
        // track 3 now plays 2, and one playing track 1 becomes -1.
        const int played = t.patchOut[(size_t) j];
        t.patchOut[(size_t) j] = played >= 0 && played < maxTracks ? map[(size_t) played] : -1;
    }
    t.trackCount = (int) keptChannels.size();

    // The flags belong to slots, and the slots have moved.
    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        engine.mute[i].store (false);
        engine.solo[i].store (false);
    }

    // The selection holds track indices too, which would now point at other tracks.
    arrange.selection.clear();
    arrange.selectionAnchor = -1;
    arrange.repaint();
    const int n = (int) tracks.size();
    tracksChanged (juce::String (n) + (n == 1 ? juce::String::fromUTF8 (" piste supprimée") : juce::String::fromUTF8 (" pistes supprimées")));
}

// Common ending for changes in the number of tracks or outputs. The patch view is rebuilt only
// while it is in use.
void MainComponent::tracksChanged (const juce::String& message)
{
    applyPatch();
    saveTour();
    setStatus (message);
    if (patchMode)
        patch.refresh();
    refreshAll();
}

juce::String MainComponent::deleteQuestion (const std::vector<int>& tracks) const
{
    const auto what = tracks.size() == 1
                          ? juce::String::fromUTF8 ("la piste « ") + shownTrackName (tracks[0]) + juce::String::fromUTF8 (" »")
                          : juce::String ((int) tracks.size()) + " pistes";
    return "Supprimer " + what + " ?";
}

void MainComponent::tracksMenu (juce::Component& target) { showMenuAt (menus::tracks (*this), target, false); }
void MainComponent::outputsMenu (juce::Component& target) { showMenuAt (menus::outputs (*this), target, false); }
void MainComponent::namesMenu (juce::Component& target) { showMenuAt (menus::names (*this), target, false); }

void MainComponent::channelMenu (int channel, juce::Component& target)
{
    showMenuAt (menus::channel (*this, channel, juce::Desktop::getMousePosition()), target, true);
}

void MainComponent::patchChanged()
{
    if (tour == nullptr)
        return;
    applyPatch();
    saveTour();
    int linked = 0;
    // A negative input means the track is not linked, so only values from 0 up are counted.
    for (int t = 0; t < std::min (tour->trackCount, maxTracks); ++t)
        linked += tour->patchIn[(size_t) t] >= 0 ? 1 : 0;
    setStatus ("Patch : " + juce::String (linked) + juce::String::fromUTF8 (" pistes reliées à l'interface"));
    patch.refresh();
    refreshAll();
}

juce::String MainComponent::shownTrackName (int channel) const
{
    if (tour == nullptr || channel < 0 || channel >= maxTracks)
        return {};
    // During playback the name stored in the open take wins over the tour's. A take without a
    // track on this input, or with an empty name there, falls through to the tour's name.
    if (! isRecording() && playerPlaying())
        if (const Take* take = openTakeRecord())
            for (const auto& track : take->tracks)
                if (track.input == channel && track.name.isNotEmpty())
                    return track.name;
    return tour->channels[(size_t) channel].name;
}

void MainComponent::setChannelName (int channel, const juce::String& name)
{
    if (tour == nullptr || channel < 0 || channel >= maxTracks)
        return;
    auto n = cleanName (name);
    // A name left empty by the cleaning restores the default one.
    if (n.isEmpty())
        n = defaultName (channel);
    tour->channels[(size_t) channel].name = n;
    saveTour();

    bool renamed = false;
    // The open take's tracks are matched by input, not by position, and the show is saved only if
    // one of them was renamed.
    if (Take* take = openTakeRecord())
        for (auto& track : take->tracks)
            if (track.input == channel)
            {
                track.name = n;
                renamed = true;
            }
    if (renamed)
        saveShow();
    refreshAll();
}

void MainComponent::renameChannel (int channel)
{
    if (tour == nullptr || channel < 0 || channel >= maxTracks)
        return;
    // Offers the tour's own name for editing, which may differ from the one shown during playback.
    askText ("Voie " + juce::String (channel + 1), {}, tour->channels[(size_t) channel].name, false,
             [this, channel] (juce::String text) { setChannelName (channel, text); });
}

void MainComponent::setTrackColour (int from, int to, std::uint32_t colour, bool save)
{
    if (tour == nullptr)
        return;
    // The two ends may come in either order: from 9 to 4 colours slots 4 to 9. With save false the
    // colour is shown but not yet written to disk.
    const int lo = std::clamp (std::min (from, to), 0, maxTracks - 1);
    const int hi = std::clamp (std::max (from, to), 0, maxTracks - 1);
    for (int i = lo; i <= hi; ++i)
        tour->channels[(size_t) i].colour = colour;
    if (save)
        saveTour();
    refreshAll();
}

void MainComponent::armTracks (const std::vector<int>& tracks, bool armed)
{
    if (isRecording() || tour == nullptr)
        return;
    for (int i : tracks)
        if (i >= 0 && i < maxTracks)
            tour->channels[(size_t) i].armed = armed;
    saveTour();
    refreshAll();
}

// --- track-name import ---------------------------------------------------------------------------

void MainComponent::pasteNames()
{
    if (isRecording() || tour == nullptr)
        return;
    askText ("Noms des voies",
             juce::String::fromUTF8 ("Une voie par ligne, dans l'ordre des entrées. Une ligne vide remet INPUT et son numéro."),
             namesAsText (tour->channels), true, [this] (juce::String text) { setPastedNames (text); });
}

void MainComponent::setPastedNames (const juce::String& text)
{
    if (tour == nullptr)
        return;
    // The list may add tracks, which a take that started while the dialog was open must not see.
    if (isRecording())
    {
        setStatus ("Noms non repris : un enregistrement est en cours.");
        return;
    }
    const auto lines = pastedLines (text);
    if (lines.size() > tour->trackCount)
    {
        // Slots must exist before they are named, and the new inputs need applying to the engine.
        // A shorter list never removes tracks.
        growTo (*tour, lines.size());
        applyPatch();
    }
    // Covers all slots, not just those in use, so an empty line puts the default name back.
    for (int t = 0; t < maxTracks; ++t)
    {
        const auto name = cleanName (lines[t]);
        tour->channels[(size_t) t].name = name.isEmpty() ? defaultName (t) : name;
    }
    saveTour();
    refreshAll();
}

void MainComponent::importProjectDialog()
{
    if (isRecording())
        return;
    // Shared so that the callback's copy keeps the chooser alive until the user has answered.
    auto chooser = std::make_shared<juce::FileChooser> ("Projet Reaper", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                        "*.rpp;*.RPP;*.RTrackTemplate");
    juce::Component::SafePointer<MainComponent> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, chooser] (const juce::FileChooser& fc) {
                              const auto file = fc.getResult();
                              // A cancelled dialog gives an empty file, which fails this test.
                              if (safe != nullptr && file.existsAsFile())
                                  safe->importProject (file);
                          });
}

void MainComponent::importProject (const juce::File& file)
{
    if (isRecording() || tour == nullptr)
        return;

    juce::MemoryBlock data;
    // Drops whatever a failed read left behind, so a partial file is not parsed.
    if (! file.loadFileAsData (data))
        data.reset();
    const auto tracks = readProjectTracks (data);
    // Tested before anything is reset, so a file without tracks leaves the tour as it was.
    if (tracks.empty())
    {
        alert = juce::String::fromUTF8 ("Aucune piste trouvée dans ") + file.getFileName();
        refreshAll();
        return;
    }

    auto& t = *tour;
    for (int i = 0; i < maxTracks; ++i)
        resetSlot (t, i);
    t.trackCount = 0;
    int top = 0;
    for (const auto& track : tracks)
        top = std::max (top, track.input);
    // The count follows the highest input, not the number of tracks: tracks on inputs 0 and 3 give
    // four slots.
    growTo (t, top + 1);
    // Disarms everything first; the next loop arms only the slots the project names. In that
    // example slots 1 and 2 stay disarmed.
    for (int i = 0; i < t.trackCount; ++i)
        t.channels[(size_t) i].armed = false;
    // The input is used directly as the slot index, which relies on readProjectTracks returning
    // only inputs from 0 to maxTracks - 1.
    for (const auto& track : tracks)
        t.channels[(size_t) track.input] = { track.name.isEmpty() ? defaultName (track.input) : track.name, true, 0 };

    applyPatch();
    saveTour();
    setStatus (juce::String ((int) tracks.size()) + " pistes reprises de " + file.getFileName());
    refreshAll();
}
} // namespace orv
