// Play, pause, STOP, home, loop, Record, and the titles and markers placed on the take.
#include "controller/MainComponent.h"

#include "model/Naming.h"

namespace orv
{
namespace
{
// setLoop uses this to tell a range still being dragged from one that has been let go.
bool mouseButtonDown()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}
} // namespace

// Falls back to 48000 when no take is open or the take carries no rate, so the result can be
// divided by.
double MainComponent::openTakeRate() const
{
    const Take* t = openTakeRecord();
    return t != nullptr && t->sampleRate > 0 ? t->sampleRate : 48000.0;
}

// A result of 0.0 means no running device, and playFrom refuses to start on it.
double MainComponent::deviceRate() const
{
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        return device->getCurrentSampleRate();
    // A device driven from outside the manager: the rate it started the engine with.
    return engine.deviceRunning.load() ? engine.sampleRate.load() : 0.0;
}

void MainComponent::repaintTimeline()
{
    repaint (layout.timeline);
}

void MainComponent::refreshMarkerViews()
{
    sidePanel.markerList.refresh();
    repaint (layout.sidePanel);
    repaintTimeline();
}

// --- playback ----------------------------------------------------------------------------------

void MainComponent::playFrom (std::int64_t position)
{
    // Nothing starts while a take is being recorded or before the player has one loaded.
    if (isRecording() || ! playerLoaded())
        return;

    const Take* take = openTakeRecord();
    std::int64_t rangeStart = 0, rangeEnd = 0;
    // The loop counts only when it is on and its range is not empty; otherwise both range ends
    // stay 0 and the test on the fades below picks plain playback.
    if (loopOn && loopStart < loopEnd && take != nullptr)
    {
        rangeStart = loopStart;
        rangeEnd = loopEnd;
        // The end is exclusive: with a loop from 1000 to 5000, position 5000 goes back to 1000
        // while 4999 stays.
        if (position < loopStart || position >= loopEnd)
            position = loopStart;
    }

    const double rate = openTakeRate();
    if (deviceRate() <= 0.0)
    {
        // No interface at all: a banner about the take's rate would send the user the wrong way.
        alert = "Aucune interface audio active : OPTIONS > Interface audio.";
        refreshAll();
        return;
    }
    // A difference under 1 Hz counts as the same rate. Otherwise the device is asked to switch to
    // the take's rate, and its rate is read back afterwards because it may not accept the change.
    if (std::abs (deviceRate() - rate) >= 1.0)
    {
        auto setup = engine.deviceManager.getAudioDeviceSetup();
        setup.sampleRate = rate;
        engine.deviceManager.setAudioDeviceSetup (setup, true);
        if (std::abs (deviceRate() - rate) >= 1.0)
        {
            alert = "Cette prise est en " + juce::String (rate / 1000.0, 1)
                    + juce::String::fromUTF8 (" kHz : réglez l'interface sur cette fréquence pour l'écouter.");
            refreshAll();
            return;
        }
    }

    // Only a start from rest sets the return point. A restart during playback, as after a loop
    // change, keeps it, so callers that want it moved while playing set it themselves.
    if (! playerPlaying())
        returnPoint = position;

    // The player is checked again because the device setup may have just changed. The length must
    // also be positive, or the clamp to length - 1 below would have its bounds reversed.
    const std::int64_t length = engine.player.takeLength();
    if (! playerLoaded() || length <= 0)
        return;

    // The start must be an existing sample, so it stops at length - 1, while the range ends may
    // equal length because the end is exclusive.
    const std::int64_t s = std::clamp<std::int64_t> (position, 0, length - 1);
    const std::int64_t ls = std::clamp<std::int64_t> (rangeStart, 0, length);
    const std::int64_t le = std::clamp<std::int64_t> (rangeEnd, 0, length);

    Player::Span span;
    // A loop no longer than four fades would be nothing but fades: it plays as no loop.
    if (le - ls > 4 * (std::int64_t) engine.player.fadeLength)
    {
        // The start is tested again here because both it and the range were clamped to the take: a
        // loop of 900 to 2000 on a take of 1500 samples becomes 900 to 1500.
        span.start = (s < ls || s >= le) ? ls : s;
        span.loopStart = ls;
        span.loopEnd = le;
    }
    else
    {
        span.start = s;
    }
    engine.player.requestStart (span);
}

// Moves the playhead and the return point together. With the loop on, a position outside it
// restarts playback at the loop's start, yet the return point stays where the user asked.
void MainComponent::seek (std::int64_t position)
{
    if (isRecording() || ! playerLoaded())
        return;
    if (playerPlaying())
    {
        // playFrom leaves the return point alone during playback, so it is set here.
        returnPoint = position;
        playFrom (position);
    }
    else
    {
        engine.player.cue (position);
        returnPoint = position;
        repaintTimeline();
    }
}

void MainComponent::togglePlay()
{
    if (isRecording() || ! playerLoaded())
        return;

    if (playerPlaying())
    {
        engine.player.pause();
    }
    else
    {
        const std::int64_t p = currentPosition();
        const Take* take = openTakeRecord();
        const std::int64_t end = take != nullptr ? take->length : 0;
        // At or past the end of the take, play begins again from 0.
        const std::int64_t start = p < end ? p : 0;
        const std::int64_t before = returnPoint;
        playFrom (start);
        // playFrom has just set the return point to start, so the earlier one is put back if it
        // lies before. Played from 1000, paused at 5000 and resumed, the take still returns to
        // 1000.
        returnPoint = std::min (start, before);
    }
    refreshAll();
}

// Home also resets the return point, so a later cue to it goes to the beginning too.
void MainComponent::homeClicked()
{
    if (isRecording() || ! playerLoaded())
        return;
    if (playerPlaying())
    {
        returnPoint = 0;
        playFrom (0);
    }
    else
    {
        engine.player.cue (0);
        returnPoint = 0;
    }
    repaintTimeline();
}

void MainComponent::loopClicked()
{
    loopOn = ! loopOn;
    // The loop travels in the span given to the player at its start, so a playing take is
    // restarted from where it is to pick up the change.
    if (playerPlaying())
        playFrom (currentPosition());
    refreshAll();
}

void MainComponent::setLoop (std::int64_t start, std::int64_t end)
{
    // Judged before the new bounds are stored. The first range drawn switches the loop on, while
    // adjusting an existing one respects a loop the user turned off.
    const bool hadLoop = loopStart < loopEnd && openTakeRecord() != nullptr && ! isRecording();
    loopStart = start;
    loopEnd = end;
    if (start < end && ! hadLoop)
        loopOn = true;
    // The button only shows the state here; sending no notification keeps its listeners from
    // treating this as a click.
    loopButton.setToggleState (loopOn, juce::dontSendNotification);
    loopButton.repaint();
    // While the range is still being dragged, playback is not restarted at every move.
    if (playerPlaying() && loopOn && ! mouseButtonDown())
        playFrom (currentPosition());
    repaintTimeline();
}

// --- Record and STOP ---------------------------------------------------------------------------

// Heartbeat::step decides both buttons (the wait for a lost interface, the two-click STOP).
void MainComponent::cancelWaitForDevice()
{
    alert.clear();
    refreshAll();
}

// Only carries out what heartbeat answers. The wait is cancelled first, so the alert it clears
// cannot be one raised by startRecording.
void MainComponent::recordClicked()
{
    Heartbeat::Reading reading;
    reading.event = Heartbeat::Event::recordClicked;
    reading.recording = isRecording();
    const auto a = heartbeat (reading, juce::Time::currentTimeMillis());
    if (a.cancelWait)
        cancelWaitForDevice();
    if (a.startRecording)
        startRecording (false);
    if (a.status.isNotEmpty())
        setStatus (a.status);
}

void MainComponent::stopClicked()
{
    Heartbeat::Reading reading;
    reading.event = Heartbeat::Event::stopClicked;
    reading.recording = isRecording();
    reading.playerLoaded = playerLoaded();
    const auto a = heartbeat (reading, juce::Time::currentTimeMillis());
    if (a.cancelWait)
        cancelWaitForDevice();
    if (a.stopTake)
        stopRecording();
    if (a.status.isNotEmpty())
        setStatus (a.status);
    // The return point is the one kept by playFrom, seek, togglePlay and homeClicked.
    if (a.cueReturn)
    {
        engine.player.cue (returnPoint);
        refreshAll();
    }
}

// --- titles ------------------------------------------------------------------------------------

void MainComponent::startSong (const juce::String& title, std::int64_t position)
{
    if (show == nullptr || openTakeRecord() == nullptr || title.isEmpty())
        return;
    // A negative position stands for the current one, as in addMarker.
    if (position < 0)
        position = currentPosition();

    // Outside a recording a title starts once per take; during one it may come back.
    if (! isRecording())
    {
        // The earlier start of the same title on this take is dropped, so starting it again moves
        // it. Its starts on other takes stay.
        auto& songs = show->songs;
        songs.erase (std::remove_if (songs.begin(), songs.end(),
                                     [&] (const SongStart& s) { return s.title == title && s.take == takeId; }),
                     songs.end());
    }
    show->songs.push_back ({ title, takeId, position });
    saveShow();
    refreshAll();
}

// --- markers -----------------------------------------------------------------------------------

juce::String MainComponent::addMarker (std::int64_t position)
{
    // Returns the new marker's id, or an empty string when there is no show or open take to hold
    // it.
    const Take* take = openTakeRecord();
    if (show == nullptr || take == nullptr)
        return {};

    // The number is this take's marker count plus one, so two existing markers give "Marqueur 3".
    // Later calls find a marker by its id, not by this name.
    int n = 1;
    for (const auto& m : show->markers)
        if (m.take == takeId)
            ++n;

    if (position < 0)
        position = currentPosition();
    // During a recording the end comes from the recorder's running total rather than the take's
    // stored length. A marker may sit exactly on the end.
    const std::int64_t end = isRecording() ? engine.recorder.total.load() : take->length;
    position = std::clamp<std::int64_t> (position, 0, std::max<std::int64_t> (end, 0));

    Marker marker;
    marker.id = juce::Uuid().toString(); // 32 lowercase hex digits, no dashes
    marker.name = "Marqueur " + juce::String (n);
    marker.take = takeId;
    marker.position = position;
    marker.created = juce::Time::currentTimeMillis();
    show->markers.push_back (marker);
    saveShow();

    // Samples become seconds for display: 96000 at 48000 Hz is 2 seconds.
    setStatus (marker.name + juce::String::fromUTF8 (" à ") + clock ((double) position / openTakeRate()));
    refreshMarkerViews();
    return marker.id;
}

void MainComponent::renameMarker (const juce::String& id, const juce::String& text)
{
    if (show != nullptr)
        for (auto& m : show->markers)
            if (m.id == id)
            {
                // A blank or unchanged name leaves the marker and the saved show as they were; the
                // views are still refreshed.
                const auto name = text.trim();
                if (name.isNotEmpty() && name != m.name)
                {
                    m.name = name;
                    saveShow();
                }
                break;
            }
    refreshMarkerViews();
}

void MainComponent::removeMarker (const juce::String& id)
{
    if (show == nullptr)
        return;
    auto& markers = show->markers;
    markers.erase (std::remove_if (markers.begin(), markers.end(), [&] (const Marker& m) { return m.id == id; }),
                   markers.end());
    saveShow();
    refreshMarkerViews(); // the list's rows and its tab's count
}

void MainComponent::setMarkerResolved (const juce::String& id, bool resolved)
{
    if (show == nullptr)
        return;
    // A marker already in the requested state is skipped, so resolving it twice keeps the first
    // time. Reopening it sets that time back to 0.
    for (auto& m : show->markers)
        if (m.id == id && m.resolved != resolved)
        {
            m.resolved = resolved;
            m.resolvedAt = resolved ? juce::Time::currentTimeMillis() : 0;
            saveShow();
            break;
        }
    refreshMarkerViews();
}

void MainComponent::askMarkerName (const juce::String& id)
{
    if (show == nullptr)
        return;
    for (const auto& m : show->markers)
        if (m.id == id)
        {
            // The answer comes later, when the component may be gone or the marker list changed.
            // The callback therefore holds a weak reference and the id, and renameMarker looks the
            // marker up again.
            juce::WeakReference<MainComponent> weak (this);
            askText ("Nom du marqueur", {}, m.name, [weak, id] (const juce::String& text) {
                if (auto* self = weak.get())
                    self->renameMarker (id, text);
            });
            return;
        }
}
} // namespace orv
