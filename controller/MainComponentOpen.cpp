/*
 * Walks from the root folder down to a tour, a date and a take: each step clears what was selected
 * below it, loads its own part and calls the next, and refreshAll then redraws the controls from
 * the resulting state. Waveforms come from the recorder, from a cache file or from a low-priority
 * thread whose result returns through the message thread and is dropped if another opening came
 * first. Changing tour, date or take is refused during a recording. Show saves go through the
 * saver queue while a take runs and are written directly otherwise.
 */
#include "controller/MainComponent.h"

#include "audio/PeaksBuild.h"
#include "platform/Settings.h"

namespace orv
{
namespace keys = orv::settings;

namespace
{
juce::String today()
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
}
} // namespace

void MainComponent::openRoot (const juce::File& root)
{
    rootDir = root;
    if (! rootDir.createDirectory().wasOk() || ! rootDir.isDirectory())
    {
        alert = "Dossier de rangement inaccessible : " + root.getFullPathName();
        rootDir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ORVO Ravelo");
        rootDir.createDirectory();
    }

    const auto tours = Tour::list (rootDir);
    const auto last = keys::lastTour (settings, rootDir).getFullPathName();

    if (! tours.isEmpty())
    {
        // The remembered tour wins if it is still in the list, compared without regard to case;
        // otherwise the first tour opens.
        for (const auto& dir : tours)
            if (dir.getFullPathName().equalsIgnoreCase (last))
                return openTour (dir);
        return openTour (tours.getFirst());
    }

    if (auto created = Tour::create (rootDir, juce::String::fromUTF8 ("Ma tournée")))
    {
        created->addShow (today(), {});
        return openTour (created->dir);
    }

    // With nothing writable an empty tour is still needed, because refreshAll returns at once on a
    // null one and would leave the window as it was.
    tour = std::make_unique<Tour>();
    tour->dir = rootDir;
    show = nullptr;
    takeId = 0;
    alert = juce::String::fromUTF8 ("Impossible d'écrire dans ") + rootDir.getFullPathName();
    refreshAll();
}

void MainComponent::openTour (const juce::File& dir)
{
    if (isRecording())
        return;

    engine.player.close();
    // show points into the tour that is replaced a few lines down, so it has to be null before
    // that happens.
    show = nullptr;
    takeId = 0;

    juce::StringArray problems;
    tour = Tour::load (dir, problems);
    repairMirror();
    applyPatch();

    if (! tour->uncopied.isEmpty())
        alert = juce::String::fromUTF8 ("Fichier illisible, aucune copie n'a pu être gardée ; il ne sera pas remplacé : ")
                + tour->uncopied[0];
    else if (! problems.isEmpty())
        alert = juce::String::fromUTF8 ("Fichier illisible, une copie a été gardée à côté : ") + problems[0];

    settings.setValue (keys::derniereTournee, dir.getFullPathName());

    if (tour->shows.empty())
        tour->addShow (today(), {});
    openShow (tour->shows.empty() ? nullptr : tour->shows.front().get());

    const auto now = juce::Time::currentTimeMillis();
    // A recovered take is announced if it started less than 24 hours (86400000 ms) ago: 23 hours
    // back passes, 25 does not. This follows openShow, so the message comes after any status set
    // while opening the take.
    for (const auto& date : tour->shows)
        for (const auto& take : date->takes)
            if (take.recovered && now - take.startTime <= 86399999)
                setStatus (juce::String::fromUTF8 ("Enregistrement récupéré après un arrêt imprévu : ") + date->label());
}

void MainComponent::openShow (Show* newShow)
{
    if (isRecording())
        return;

    show = newShow;
    // With the id cleared, openTake sees a different take even if the new date has one with the
    // same number, and won't reuse the recorder's waveform.
    takeId = 0;
    peaks = std::make_shared<TrackPeaks>();
    buildProgress = -1.0f;
    engine.player.close();

    if (show != nullptr && ! show->takes.empty())
        openTake (show->takes.back().id);
    else
        refreshAll();
}

void MainComponent::openTake (int id)
{
    if (isRecording() || show == nullptr)
        return;

    engine.player.close();
    {
        const juce::SpinLock::ScopedLockType lock (engine.lock);
        engine.playTracks.clear();
    }

    // Right after a recording the take being opened is the one the recorder wrote.
    const bool sameTake = id == takeId;
    takeId = id;
    returnPoint = 0;
    loopStart = loopEnd = 0;
    // This only asks the builder to stop, so opening does not wait here; chooseTakePeaks joins the
    // thread before it is used again.
    builder.signalThreadShouldExit();
    buildProgress = -1.0f;

    const Take* take = openTakeRecord();

    bool keepRecorderStore = false;
    if (peaks != nullptr && peaks == engine.recorder.peaks)
    {
        std::int64_t columns = 0;
        {
            const juce::ScopedLock lock (peaks->lock);
            columns = peaks->count;
        }
        // When stopRecording reopens its own take, the recorder's columns already describe it and
        // neither the cache nor a build is needed. With no columns, or with another id, a new
        // store takes its place.
        keepRecorderStore = columns > 0 && sameTake && take != nullptr;
        if (! keepRecorderStore)
            peaks = std::make_shared<TrackPeaks>(); // the recorder's store is never overwritten
    }
    if (peaks == nullptr)
        peaks = std::make_shared<TrackPeaks>();

    if (take != nullptr)
    {
        const auto missing = engine.player.load (takeFolder (*take), *take);
        if (! playerLoaded())
            setStatus ("Fichiers audio introuvables dans " + show->dir.getFileName());
        else if (! missing.isEmpty())
            setStatus (juce::String (missing.size()) + " piste(s) introuvable(s) : " + missing.joinIntoString (", "));

        {
            // The list is filled before the spin lock is taken and swapped in under it, so nothing
            // is allocated while the lock is held. The old buffer ends up in tracks, which is
            // declared first and therefore freed after the lock is released.
            std::vector<int> tracks;
            tracks.reserve (take->tracks.size());
            for (const auto& t : take->tracks)
                tracks.push_back (t.input);
            const juce::SpinLock::ScopedLockType lock (engine.lock);
            engine.playTracks.swap (tracks);
        }

        if (! take->tracks.empty() && ! keepRecorderStore)
            chooseTakePeaks (take, keepRecorderStore);
    }

    refreshAll();
    // The timeline shows the whole take once it exists.
    arrange.showAll();
}

// Fills the store from the take's peaks file, and starts a build if that file can't be read or
// doesn't cover the take. A readable but short cache stays visible until the build replaces it.
void MainComponent::chooseTakePeaks (const Take* take, bool keepRecorderStore)
{
    if (take == nullptr || keepRecorderStore || take->tracks.empty())
        return;

    const bool loaded = readPeaksFile (peaksFile (takeFolder (*take), *take), (int) take->tracks.size(), *peaks);
    if (loaded && peaksCoverTake (*peaks, *take))
        return;
    // Without a usable cache the store may still hold the previously opened take: never draw
    // that waveform under this take while its own is being built.
    if (! loaded)
        peaks->reset ((int) take->tracks.size());
    if (take->length <= 0 || closing)
        return;

    // run reads folder, take and tag on its own thread, so the previous run has to end before they
    // change. The wait is limited to 4 seconds.
    builder.stopThread (4000);
    builder.folder = takeFolder (*take);
    builder.take = *take;
    // A result of the previous run may already be queued for the message thread. If it carries tag
    // 5, the generation is now 6 and buildFinished drops it.
    builder.tag = ++buildGeneration;
    // Has to be zero before the thread starts, since progress reports are ignored as long as the
    // value is negative.
    buildProgress = 0.0f;
    builder.startThread (juce::Thread::Priority::low);
}

MainComponent::Builder::Builder (MainComponent& o)
    : juce::Thread ("ORV ondes"), owner (o)
{
}

void MainComponent::Builder::run()
{
    juce::WeakReference<MainComponent> weak (&owner);
    const int runTag = tag;
    auto* progress = &owner.buildProgress;

    auto store = buildPeaks (folder, take, [this, progress] (float done) {
        if (threadShouldExit())
            return false;
        // Once the message thread has reset the progress to -1 (another opening, a recording),
        // a late report from this run must not bring it back: the display would wait forever.
        float seen = progress->load();
        // A failed exchange reloads seen, so a -1 stored between the load and the exchange ends
        // the loop instead of being overwritten.
        while (seen >= 0.0f && ! progress->compare_exchange_weak (seen, done))
        {
        }
        return true;
    });

    // peaks is replaced on the message thread, not here; the weak reference turns the call into
    // nothing if the component is gone by then.
    juce::MessageManager::callAsync ([weak, store, runTag] {
        if (auto* self = weak.get())
            self->buildFinished (store, runTag);
    });
}

void MainComponent::buildFinished (std::shared_ptr<TrackPeaks> store, int tag)
{
    // The tag catches a run replaced by a newer build. The negative progress catches an opening or
    // a recording that started no build, where the generation has not changed.
    if (store == nullptr || tag != buildGeneration || buildProgress.load() < 0.0f)
        return;
    peaks = std::move (store);
    buildProgress = -1.0f;
    arrange.refresh();
}

void MainComponent::refreshAll()
{
    if (tour == nullptr)
        return;

    const bool r = isRecording();
    const Take* t = openTakeRecord();

    tourButton.setButtonText (tour->name);
    showButton.setButtonText (show != nullptr ? show->label() : juce::String ("Aucune date"));
    takeButton.setButtonText (t != nullptr ? "Prise " + juce::String (t->id) : juce::String ("Aucune prise"));
    takeButton.setEnabled (t != nullptr);

    if (r)
    {
        recordButton.setToggleState (true, juce::dontSendNotification);
        recordButton.setEnabled (waitingForDevice);
    }
    else
    {
        recordButton.setToggleState (waitingForDevice, juce::dontSendNotification);
        recordButton.setEnabled (true);
    }

    if (stopButton.highlight != (stopCountdown > 0))
    {
        stopButton.highlight = stopCountdown > 0;
        stopButton.repaint();
    }

    const bool loaded = playerLoaded();
    homeButton.setEnabled (! r && loaded);
    playButton.setEnabled (! r && loaded);
    pauseButton.setEnabled (! r && loaded);
    stopButton.setEnabled (r || waitingForDevice || loaded);

    loopButton.setEnabled (! r);
    loopButton.setToggleState (! r && loopOn, juce::dontSendNotification);

    // The side panel's lists, the timeline, the meters and the patch view refresh here once
    // they exist; sidePanelShowsSetlist() says which list the panel shows.
    arrange.refresh();
    sidePanel.refresh();
    meters.refresh();
    if (patchMode)
        patch.repaint();
    resized();
    repaint();
}

void MainComponent::saveShow()
{
    if (show == nullptr)
        return;
    // During a take the writer keeps the disk busy and a sync can take longer than a tick: the
    // marker or title is saved on the saver thread, in order with every other save.
    if (isRecording())
        saves.save (show->dir.getChildFile ("date.json"), show->toJson());
    else
        saveShowNow();
    if (isRecording())
        mirrorSaveShow(); // saveShowNow copies it itself
}

void MainComponent::saveShowNow()
{
    if (show == nullptr)
        return;
    saves.flush(); // never overtake a save still waiting
    if (! show->save())
        alert = "Impossible d'enregistrer les notes sur le disque : " + show->dir.getFullPathName();
    mirrorSaveShow();
}

void MainComponent::saveTour()
{
    if (tour != nullptr && ! tour->save())
        alert = juce::String::fromUTF8 ("Impossible d'écrire dans ") + tour->dir.getFullPathName();
    mirrorSaveTour();
}

void MainComponent::applyPatch()
{
    std::array<int, maxTracks> in, out;
    in.fill (-1);
    out.fill (-1);
    if (tour != nullptr)
    {
        const int tracks = std::clamp (tour->trackCount, 0, maxTracks);
        const int outputs = std::clamp (tour->outputCount, 0, maxTracks);
        for (int t = 0; t < tracks && t < (int) tour->patchIn.size(); ++t)
            in[(size_t) t] = tour->patchIn[(size_t) t];
        for (int o = 0; o < outputs && o < (int) tour->patchOut.size(); ++o)
        {
            const int track = tour->patchOut[(size_t) o];
            // With 8 tracks, numbered 0 to 7, an output fed by track 8 or higher becomes -1, so
            // lowering the track count leaves no output on a track beyond it.
            out[(size_t) o] = track < tracks ? track : -1;
        }
    }
    // All slots are written, not just the tour's: after going from 4 tracks to 2, slots 2 and 3
    // get -1 and keep nothing of the earlier patch.
    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        engine.patchIn[i].store (in[i]);
        engine.patchOut[i].store (out[i]);
    }
    prepareRecorder();
}

juce::String MainComponent::nextTitle() const
{
    if (show == nullptr || show->setlist.isEmpty())
        return {};
    if (show->songs.empty())
        return show->setlist[0];
    // For the setlist A, B, C: last song B gives C, and last song C asks for index 3, for which
    // StringArray returns an empty string. A title absent from the setlist starts again at A.
    const int i = show->setlist.indexOf (show->songs.back().title);
    if (i < 0)
        return show->setlist[0];
    return show->setlist[i + 1]; // empty past the last title
}

std::int64_t MainComponent::takeLength() const
{
    // The take's own length is filed by stopRecording, so until then the recorder's running total
    // is used.
    if (isRecording())
        return engine.recorder.total.load();
    const Take* t = openTakeRecord();
    return t != nullptr ? t->length : 0;
}
} // namespace orv
