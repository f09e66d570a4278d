// The 33 ms heartbeat: the watch over a running take, the search for a lost interface, the
// STOP and status expiry, the console state, the meters and the views' periodic work.
#include "controller/MainComponent.h"
#include "platform/KeyboardFocus.h"

#include <cmath>

namespace orv
{
using orvo::ui::Palette;

void MainComponent::timerCallback()
{
    ++ticks;
    const std::int64_t t = juce::Time::currentTimeMillis();
    keepKeysHere();

    if (isRecording())
        watchRecording (t);
    else if (waitingForDevice && ticks % 60 == 0)
        lookForDevice();
    mirrorTick();
    if (isRecording())
        settlePreRecord();
    else
        updatePreRoll();

    if (stopCountdown > 0)
    {
        --stopCountdown;
        if (stopCountdown == 0)
            refreshAll();
        else if (stopCountdown % 8 == 0)
        {
            stopButton.highlight = ! stopButton.highlight;
            stopButton.repaint();
        }
    }

    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaint (statusArea);
    }

    if (isRecording() && ticks % 30 == 0)
        repaint (layout.sidePanel); // the running title's time in the setlist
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
    if (ticks % 30 == 1)
        updateInfo();

    if (retryFile != juce::File() && ! isRecording() && ticks % 60 == 30)
        retryFailedSave(); // the disk may have room again

    if (const auto text = bannerText(); text != shownAlert)
    {
        // Another text in a banner that stays (the amount lost growing) moves nothing.
        const bool stays = text.isNotEmpty() && shownAlert.isNotEmpty();
        shownAlert = text;
        if (stays)
            repaint (bannerArea);
        else
        {
            resized();
            repaint();
        }
    }

    updateMeters();
    tickViews();
    repaint (clockArea);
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

void MainComponent::watchRecording (std::int64_t now)
{
    if (waitingForDevice)
    {
        // The loss was shown on the last tick: now the take is filed.
        stopRecording();
        refreshAll();
        return;
    }

    const std::int64_t position = engine.recorder.total.load();
    if (position != lastRecordPosition)
    {
        lastRecordPosition = position;
        lastAdvance = now;
    }

    const Take* take = openTakeRecord();
    const double rate = deviceRate();
    const bool rateChanged = take != nullptr && engine.deviceRunning.load() && std::abs (rate - take->sampleRate) > 1.0;

    if (now - lastAdvance > 1500 || rateChanged)
    {
        // The interface's loss ends the take: kept at its end, for as long as nothing came.
        if (take != nullptr)
            keepLoss ({ position, (std::int64_t) ((double) (now - lastAdvance) * take->sampleRate / 1000.0), LossCause::interface });
        lostTake = takeId;
        waitingForDevice = true;
        alert = juce::String::fromUTF8 ("INTERFACE PERDUE. La prise est sauvegardée. L'enregistrement reprendra dès son retour.");
        // Shown before the take is filed: closing and syncing every file can take seconds on a
        // busy disk, and the window would show a live take all that time. With a window the
        // filing waits for the next tick, so that the banner and the stopped clock are painted.
        shownAlert = bannerText();
        resized();
        repaint();
        if (auto* peer = getPeer())
        {
            peer->performAnyPendingRepaintsNow();
            return;
        }
        stopRecording();
        refreshAll();
        return;
    }

    stallWriterOnCue();
    gatherHealth();

    if (engine.recorder.writeError.load())
    {
        alert = juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable.");
    }
    else if (const auto lost = engine.recorder.lost.load(); lost > 0)
    {
        const double takeRate = take != nullptr && take->sampleRate > 0 ? take->sampleRate : 48000.0;
        alert = "Disque trop lent : " + juce::String ((double) lost / takeRate, 1)
                + juce::String::fromUTF8 (" s remplacées par du silence.");
        if (lossSummary.isNotEmpty())
            alert << " " << lossSummary;
    }
    else if (lossSummary.isNotEmpty())
        alert = lossSummary;
}

void MainComponent::lookForDevice()
{
    auto& manager = engine.deviceManager;
    const auto setup = manager.getAudioDeviceSetup();
    auto* device = manager.getCurrentAudioDevice();

    if (device != nullptr && device->isPlaying() && engine.deviceRunning.load()
        && setup.inputDeviceName == savedSetup.inputDeviceName
        && std::abs (device->getCurrentSampleRate() - savedSetup.sampleRate) < 1.0)
    {
        waitingForDevice = false;
        if (beginTake())
        {
            alert = juce::String::fromUTF8 ("L'interface est revenue : enregistrement repris dans une nouvelle prise.");
            if (const auto title = titleToResume (show, lostTake); title.isNotEmpty())
                startSong (title, 0);
        }
        return;
    }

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
