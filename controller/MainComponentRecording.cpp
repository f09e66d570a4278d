// Starting, filing and stopping takes.
#include "controller/MainComponent.h"

#include "controller/TakePlan.h"
#include "model/Naming.h"
#include "platform/DisplayAwake.h"

#include <cmath>
#include <limits>

namespace orv
{
namespace
{
juce::String todayText()
{
    return juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
}

std::int64_t nowMs()
{
    return juce::Time::currentTimeMillis();
}
} // namespace

void MainComponent::startRecording (bool force)
{
    if (isRecording())
        return;
    if (! force) // the press: a date question's time is kept too
        recordPressSeen = engine.preRoll.seen.load();
    if (show == nullptr)
    {
        newShowDialog();
        return;
    }

    const auto today = todayText();
    if (force || show->takes.empty() || show->date == today)
    {
        bannerEvent (Banner::Event::recordStarted); // a refusal or the last take's trouble goes
        savedSetup = engine.deviceManager.getAudioDeviceSetup();
        beginTake();
        return;
    }

    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::NoIcon)
                       .withTitle ("La date ouverte est le " + show->label())
                       .withMessage (juce::String::fromUTF8 ("Elle contient déjà un enregistrement. Où voulez-vous enregistrer ?"))
                       .withButton ("Nouvelle date aujourd'hui")
                       .withButton ("Dans cette date")
                       .withButton ("Annuler");
    juce::WeakReference<MainComponent> weak (this);
    const Show* asked = show;
    auto answer = [weak, today, asked] (int result) {
        if (auto* self = weak.get())
            self->dateQuestionAnswered (result, today, asked);
    };
    if (askQuestion)
        askQuestion (options, answer);
    else
        juce::AlertWindow::showAsync (options, answer);
}

void MainComponent::dateQuestionAnswered (int result, const juce::String& today, const Show* asked)
{
    // A take may have started, or another date been opened, while the question was shown.
    if (isRecording() || show != asked || tour == nullptr)
        return;
    if (result == 1)
    {
        openShow (tour->addShow (today, {}));
        startRecording (true);
    }
    else if (result == 2)
    {
        startRecording (true);
    }
    else
        recordPressSeen = -1;
}

juce::String MainComponent::takeRefusal (const juce::String& reason)
{
    alert = "Enregistrement impossible. " + reason;
    refreshAll();
    return alert;
}

bool MainComponent::beginTake()
{
    TakePlan::Input in;
    in.tour = tour.get();
    in.show = show;
    in.deviceRunning = engine.deviceRunning.load();
    in.sampleRate = engine.sampleRate.load();
    in.bits = recordBits;
    in.startTime = nowMs();
    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        in.patchIn[i] = engine.patchIn[i].load();
        in.inputActive[i] = engine.inputActive[i].load();
    }
    in.playingTake = playerPlaying() ? openTakeRecord() : nullptr;
    if (show != nullptr)
    {
        const auto audio = show->dir.getChildFile ("Audio");
        in.takeFolderExists = [audio] (int id) { return audio.getChildFile ("Prise " + juce::String (id)).exists(); };
        in.freeBytes = show->dir.getBytesFreeOnVolume();
        if (in.freeBytes <= 0)
            in.freeBytes = show->dir.getParentDirectory().getBytesFreeOnVolume();
    }

    if (show == nullptr)
    {
        takeRefusal ("Aucune date ouverte.");
        return false;
    }

    const auto plan = TakePlan::make (in);
    if (! plan.ok())
    {
        takeRefusal (plan.refusal);
        return false;
    }

    // Everything that used the previous take lets go of it. The player's reader is told to go
    // first and joined once the files exist: its exit overlaps their creation.
    engine.player.beginClose();
    builder.stopThread (4000);
    buildProgress = -1.0f;
    loopStart = loopEnd = 0;
    engine.recorder.stop();

    startHealth();
    mirrorBeforeTake (plan.take);
    updatePreRoll();
    const auto rate = engine.sampleRate.load();
    const auto sincePress = recordPressSeen >= 0 ? engine.preRoll.seen.load() - recordPressSeen : 0;
    recordPressSeen = -1;
    const auto wanted = PreRoll::takeStart ((std::int64_t) (preRecordSeconds * rate), sincePress,
                                            std::numeric_limits<std::int64_t>::max());
    const auto started = engine.recorder.start (plan.take, show->dir, &engine.preRoll, wanted);
    engine.player.close();
    if (! started.ok())
    {
        mirrorAbandon();
        takeRefusal (TakePlan::startRefusal (started, plan.take.sampleRate));
        return false;
    }

    // Filed at once, still in progress: a crash from here on leaves a take the next start repairs.
    takeId = plan.take.id;
    show->takes.push_back (plan.take);
    // The kept frames it will begin with, as far as known now; settlePreRecord files the count.
    takeStartedAt = plan.take.startTime;
    preRecordFiled = wanted <= 0;
    show->takes.back().preRecord = std::min (wanted, engine.preRoll.kept.load());
    show->takes.back().startTime -= (std::int64_t) std::llround ((double) show->takes.back().preRecord * 1000.0 / rate);
    saveShowNow();

    peaks = engine.recorder.peaks;
    lastRecordPosition = 0;
    lastAdvance = nowMs();
    stopCountdown = 0;
    keepDisplayAwake (true);
    refreshAll();
    viewsFollowNewTake();
    return true;
}

juce::String MainComponent::filedText (const Take& take, std::int64_t unwritten)
{
    const double rate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
    const auto tracks = (int) take.tracks.size();
    auto text = "Prise " + juce::String (take.id) + juce::String::fromUTF8 (" enregistrée : ")
                + clock ((double) take.length / rate) + ", " + juce::String (tracks) + (tracks > 1 ? " pistes" : " piste");
    if (const auto lost = take.lost + std::max<std::int64_t> (unwritten, 0); lost > 0)
        text << ", " << juce::String ((double) lost / rate, 1) << " s perdues";
    return text;
}

std::int64_t MainComponent::diskLength() const
{
    if (! isRecording())
        return takeLength();
    auto onDisk = engine.recorder.onDisk.load();
    if (const auto* take = openTakeRecord(); take != nullptr && copyHoldsTake (take->id))
        onDisk = std::max (onDisk, mirrorFramesOnDisk());
    return std::min (engine.recorder.total.load(), onDisk);
}

std::int64_t MainComponent::recordedColumns() const
{
    const Take* take = openTakeRecord();
    return diskLength() / samplesPerPeak (take != nullptr && take->sampleRate > 0 ? take->sampleRate : 48000.0);
}

void MainComponent::viewsFollowNewTake()
{
    // The timeline starts at the beginning of the take, one minute wide.
    arrange.followPlayhead = true;
    arrange.wholeTake = false;
    arrange.viewStart = 0;
    arrange.pixelsPerSecond = std::max (1, arrange.laneArea.getWidth()) / 60.0;
    arrange.imageDirty = true;
    arrange.updateBars();
    arrange.repaint();
}

void MainComponent::stopRecording()
{
    if (! isRecording())
        return;

    engine.recorder.stop();
    mirrorAfterStop();
    keepDisplayAwake (false);
    gatherLosses(); // the last gaps, and the silence that ended the take

    if (auto* take = openTakeRecord())
    {
        // What every file holds: after a disk that filled, less than the interface delivered,
        // unless the copy, still healthy, holds the whole take.
        const auto received = engine.recorder.total.load();
        const bool copyHoldsAll = take->mainFailedAt >= 0 && copyHoldsTake (take->id);
        take->length = copyHoldsAll ? received : std::min (received, engine.recorder.onDisk.load());
        take->lost = engine.recorder.lost.load();
        take->inProgress = false;
        health::clampToTake (take->losses, take->alerts, take->length); // open alerts end here
        // Overruns alone warn during the take; once it is filed the status keeps their amount
        // after the take's own line.
        juce::String overruns;
        if (alert.startsWith ("Interface en surcharge"))
        {
            overruns = lossText (*take, false); // the banner's may be up to a second old
            alert.clear();
        }
        if (engine.recorder.writeError.load())
            alert = juce::String::fromUTF8 ("Erreur d'écriture pendant cette prise : vérifiez le disque et les fichiers.");
        if (! closing)
            setStatus (filedText (*take, received - take->length) + (overruns.isEmpty() ? juce::String() : juce::String::fromUTF8 (" · ") + overruns));
    }
    saveShow();

    // While the window goes away the take is filed but not opened: opening would start a
    // peaks build after the builder was stopped for good.
    if (! closing)
        openTake (takeId);
}
} // namespace orv
