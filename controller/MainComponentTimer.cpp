// The heartbeat, about every 33 ms: what it reads for Heartbeat::step (the watch over a running
// take, the search for a lost interface, the STOP countdown) and carries out, the status expiry,
// the console state, the meters and the views' periodic work.
#include "controller/MainComponent.h"
#include "platform/KeyboardFocus.h"

#include <cmath>

namespace orv
{
using orvo::ui::Palette;

void MainComponent::timerCallback()
{
    const std::int64_t t = juce::Time::currentTimeMillis();
    tooltips.tick (juce::Time::getMillisecondCounter());
    const auto beatActions = heartbeat (readTick(), t);
    keepKeysHere();

    carryOutWatch (beatActions);
    mirrorTick();
    if (isRecording())
        settlePreRecord();
    else
        updatePreRoll();

    if (beatActions.stopExpired)
        refreshAll();
    else if (beatActions.blinkStop)
    {
        stopButton.highlight = ! stopButton.highlight;
        stopButton.repaint();
    }

    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaint (statusArea);
    }

    if (isRecording() && ticks % 30 == 0)
        sidePanel.repaintIfCurrentChanged(); // the running title in the setlist
    if (buildProgress.load() >= 0.0f && ticks % 15 == 0)
        repaintTimeline(); // the build's progress

    {
        const int state = console.state.load();
        const int v = state == 2 ? 1 : state == 3 ? 2 : 0;
        if (v != consoleShown)
        {
            juce::Colour colour = Palette::green;
            if (state == 3)
            {
                setStatus ("Console : " + console.status());
                colour = Palette::red;
            }
            consoleShown = v;
            consoleButton.setColour (juce::TextButton::buttonOnColourId, colour);
            consoleButton.setToggleState (state == 2 || state == 3, juce::dontSendNotification);
            consoleButton.repaint();
        }
    }

    const bool playing = playerPlaying();
    if (playButton.getToggleState() != playing)
    {
        playButton.setToggleState (playing, juce::dontSendNotification);
        playButton.repaint();
    }
    if (playing != wasPlaying)
    {
        wasPlaying = playing;
        playingChanged();
    }
    if (playing && ticks % 10 == 0)
        followPlayheadInLists();

    if (ticks % 90 == 0)
        engine.refreshMidi();
    engine.nameAudioThread();
    if (ticks % 30 == 1)
        updateInfo();

    if (retryFile != juce::File() && ! isRecording() && ticks % 60 == 30)
        retryFailedSave(); // the disk may have room again

    showBannerIfChanged();

    updateMeters();
    tickViews();
    repaintClockIfChanged();
    publishStatus();
    serveQueuedWindowEvents(); // this tick's round trips on the display may have left keys waiting
}

void MainComponent::keepKeysHere()
{
    // When a dialog or popup menu closes, the X focus goes back to this window only if a window
    // manager gives it back; without one it falls to the root window and the keys go nowhere.
    // Taken back only from nobody or from this program: never from another program the user went
    // to meanwhile. Asked again for half a second, as the closed window may still hold it until
    // the X server has taken it away.
    const bool modal = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
    if (modalShown && ! modal)
        reclaimTicks = 15;
    modalShown = modal;
    if (reclaimTicks > 0 && ! modal && isShowing())
    {
        --reclaimTicks;
        if (auto* peer = getPeer(); peer != nullptr && ! peer->isFocused() && ! keyboardFocusElsewhere())
            peer->grabFocus();
        if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
            reclaimTicks = 0;
    }

    // M, N and Space must work from the first moment the window has the focus, even before any
    // click inside it: when nothing inside the window holds the focus (the window itself may,
    // and it passes no key down), it comes here.
    // A name being typed in the timeline keeps its editor, even when the editor's focus is for
    // a moment nowhere (the X server's focus events): it takes it back itself.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if ((focused != nullptr && focused != getTopLevelComponent()) || ! isShowing() || arrange.editing())
        return;
    if (auto* peer = getPeer(); peer != nullptr && peer->isFocused())
        grabKeyboardFocus();
}

Heartbeat::Actions MainComponent::heartbeat (const Heartbeat::Reading& reading, std::int64_t now)
{
    auto result = Heartbeat::step (beat, reading, now);
    beat = result.state;
    return std::move (result.actions);
}

Heartbeat::Reading MainComponent::readTick()
{
    Heartbeat::Reading r;
    r.recording = isRecording();
    r.windowShown = getPeer() != nullptr;
    const Take* take = openTakeRecord();
    r.takeOpen = take != nullptr;
    r.takeId = takeId;
    r.takeRate = take != nullptr ? take->sampleRate : 0.0;
    if (! r.recording)
    {
        if (waitingForDevice)
            r.deviceBack = deviceBack();
        return r;
    }

    r.position = engine.recorder.total.load();
    r.deviceRunning = engine.deviceRunning.load();
    r.deviceRate = deviceRate();
    if (waitingForDevice)
        return r; // the take is filed this tick

    stallWriterOnCue();
    Recorder::Loss gap;
    while (engine.recorder.nextLoss (gap))
        r.newLosses.push_back ({ gap.position, gap.count, LossCause::disk });
    while (engine.nextOverrun (gap))
        if (overrunsKept())
            r.newLosses.push_back ({ gap.position, gap.count, LossCause::overrun });
    r.ledger = take != nullptr ? &take->losses : nullptr;
    r.writeError = engine.recorder.writeError.load();
    r.diskLost = engine.recorder.lost.load();
    r.watchOn = engine.watchInputs.load();
    if (take != nullptr && r.watchOn && r.position > watchFrom)
        for (const auto& track : take->tracks)
            if (track.input >= 0 && track.input < maxTracks)
                r.inputs.push_back ({ track.input, engine.watch.take (track.input) });
    return r;
}

void MainComponent::carryOutWatch (const Heartbeat::Actions& a)
{
    for (const auto& span : a.keepLosses)
        addToLedger (span);
    if (auto* take = openTakeRecord())
        for (const auto& change : a.inputChanges)
            inputFaultChanged (*take, change.slot, change.fault, change.raised, change.at);
    if (a.save)
    {
        saveShow();
        // New losses fall near the take's end: the bands from the earliest one changed onward.
        // An alert (or a save with no new loss) repaints the whole timeline.
        constexpr auto none = std::numeric_limits<std::int64_t>::max();
        if (lossesChangedFrom == none || ! a.inputChanges.empty())
            repaintTimeline();
        else
            arrange.repaintSince (lossesChangedFrom);
        lossesChangedFrom = none;
        if (lossRowsChanged)
            sidePanel.markerList.refresh();
        lossRowsChanged = false;
    }
    if (a.alert)
        alert = *a.alert;
    if (a.showNow)
    {
        shownAlert = bannerText();
        resized();
        repaint();
        if (auto* peer = getPeer(); peer != nullptr && ! a.fileTake)
            peer->performAnyPendingRepaintsNow();
    }
    if (a.fileTake)
    {
        stopRecording();
        refreshAll();
    }
    if (a.newTake && beginTake())
    {
        alert = a.newTakeAlert;
        if (const auto title = titleToResume (show, lostTake); title.isNotEmpty())
            startSong (title, 0);
    }
    if (a.lookForDevice)
        lookForDevice();
}

bool MainComponent::deviceBack()
{
    auto& manager = engine.deviceManager;
    const auto setup = manager.getAudioDeviceSetup();
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying() && engine.deviceRunning.load()
           && setup.inputDeviceName == savedSetup.inputDeviceName
           && std::abs (device->getCurrentSampleRate() - savedSetup.sampleRate) < 1.0;
}

void MainComponent::lookForDevice()
{
    auto& manager = engine.deviceManager;
    auto* device = manager.getCurrentAudioDevice();
    const auto& types = manager.getAvailableDeviceTypes();
    if (types.isEmpty())
        return;
    juce::AudioIODeviceType* type = types.getFirst();
    for (auto* candidate : types)
        if (candidate->getTypeName() == manager.getCurrentAudioDeviceType())
            type = candidate;
    type->scanForDevices();
    if (type->getDeviceNames (true).contains (savedSetup.inputDeviceName))
    {
        // The manager ignores a setup equal to its own while it still holds the dead device
        // (a JACK server that went away): let go of it so the setup really reopens.
        if (device != nullptr && ! device->isPlaying())
            manager.closeAudioDevice();
        manager.setAudioDeviceSetup (savedSetup, true);
    }
}

juce::String MainComponent::titleToResume (const Show* date, int lostTake)
{
    // The title that was running when the interface went restarts at the top of the new take,
    // but only a title of the lost take: a soundcheck's title must not start the show.
    if (date == nullptr || lostTake == 0 || date->takes.size() < 2 || date->songs.empty())
        return {};
    const auto& last = date->songs.back();
    return last.take == lostTake ? last.title : juce::String();
}

void MainComponent::updateMeters()
{
    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        const float p = engine.meters[i].exchange (0.0f);
        const float dB = p > 0.0f ? std::max (20.0f * std::log10 (p), -100.0f) : -100.0f;
        level[i] = std::max (level[i] - 1.0f, dB);
        if (dB >= hold[i])
        {
            hold[i] = dB;
            holdAge[i] = 0;
        }
        else
        {
            const int a = holdAge[i]++;
            if (a >= 45)
                hold[i] = std::max (hold[i] - 1.0f, level[i]);
        }
        highest[i] = std::max (highest[i], dB);
        if (p >= 0.9999f)
            clip[i] = true;
    }
}

// The views' share of the heartbeat; each view adds its call here as it arrives.
void MainComponent::playingChanged()
{
    meters.refresh(); // the names and the channels of the playing take
}

void MainComponent::followPlayheadInLists()
{
    sidePanel.setlistView.refresh();
    sidePanel.markerList.refresh();
}

void MainComponent::tickViews()
{
    if (meterMode)
        meters.repaintMeters(); // the meter page follows the levels on every tick
    else if (layout.timelineVisible && ! arrange.laneArea.isEmpty())
        arrange.tick();
}
} // namespace orv
