#include "model/Heartbeat.h"

#include <cmath>

namespace orv
{
namespace
{
    using State = Heartbeat::State;
    using Reading = Heartbeat::Reading;
    using Actions = Heartbeat::Actions;

    void cancelWait (State& s, Actions& a)
    {
        s.waitingForDevice = false;
        a.cancelWait = true;
    }

    // The take's losses as the banner tells them, the spans kept this tick included.
    juce::String otherLosses (const Reading& r, const std::vector<LossSpan>& kept)
    {
        static const std::vector<LossSpan> none;
        const auto& ledger = r.ledger != nullptr ? *r.ledger : none;
        if (kept.empty())
            return health::lossText (ledger, r.takeRate, false);
        auto after = ledger;
        for (const auto& span : kept)
            health::addLoss (after, span);
        return health::lossText (after, r.takeRate, false);
    }

    void keepNewLosses (State& s, const Reading& r, Actions& a)
    {
        if (! r.takeOpen)
            return;
        for (const auto& span : r.newLosses)
            if (span.length > 0)
            {
                a.keepLosses.push_back (span);
                s.lossesChanged = true;
            }
    }

    void watchInputs (State& s, const Reading& r, Actions& a)
    {
        if (! r.watchOn || r.position <= s.watchFrom)
            return;
        for (const auto& input : r.inputs)
        {
            if (input.slot < 0 || input.slot >= maxTracks)
                continue;
            auto& track = s.watch[(size_t) input.slot];
            const auto result = verdict::judge (track, input.figures, s.watchFrom, r.position, r.takeRate);
            track = result.next;
            for (size_t f = 0; f < result.changes.size(); ++f)
            {
                const auto& change = result.changes[f];
                if (change.change == 0 || s.silenced[(size_t) input.slot])
                    continue;
                const bool raised = change.change > 0;
                a.inputChanges.push_back ({ input.slot, (InputFault) f, raised, raised ? change.start : r.position });
                s.alertsChanged = true;
            }
        }
        s.watchFrom = r.position;
    }

    // What the banner says of the ledger: the last words, unless they are due again.
    juce::String lossWords (State& s, const Reading& r, const Actions& a)
    {
        for (const auto& span : a.keepLosses)
            s.lossCauses |= 1 << (int) span.cause;
        const bool untold = s.lossBanner.isEmpty() && ((r.ledger != nullptr && ! r.ledger->empty()) || ! a.keepLosses.empty());
        if (untold || s.lossCauses != s.lossCausesTold || a.save)
        {
            s.lossBanner = otherLosses (r, a.keepLosses);
            s.lossCausesTold = s.lossCauses;
        }
        return s.lossBanner;
    }

    void takeBanner (State& s, const Reading& r, Actions& a)
    {
        if (r.writeError)
        {
            a.alert = juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable.");
            return;
        }
        if (r.diskLost > 0)
        {
            const double rate = r.takeOpen && r.takeRate > 0 ? r.takeRate : 48000.0;
            auto text = "Disque trop lent : " + juce::String ((double) r.diskLost / rate, 1)
                        + juce::String::fromUTF8 (" s remplacées par du silence.");
            if (r.takeOpen)
                if (const auto others = lossWords (s, r, a); others.isNotEmpty())
                    text << " " << others;
            a.alert = text;
            return;
        }
        if (r.takeOpen)
            if (const auto others = lossWords (s, r, a); others.isNotEmpty())
                a.alert = others;
    }

    void watchTake (State& s, const Reading& r, std::int64_t now, Actions& a)
    {
        if (s.waitingForDevice)
        {
            // The loss was shown on the last tick: now the take is filed.
            a.fileTake = true;
            return;
        }

        if (r.position != s.lastPosition)
        {
            s.lastPosition = r.position;
            s.lastAdvance = now;
        }
        const bool rateChanged = r.takeOpen && r.deviceRunning && std::abs (r.deviceRate - r.takeRate) > 1.0;
        if (now - s.lastAdvance > Heartbeat::silentDeviceMs || rateChanged)
        {
            // The interface's loss ends the take: kept at its end, for as long as nothing came.
            if (r.takeOpen)
            {
                const LossSpan span { r.position, (std::int64_t) ((double) (now - s.lastAdvance) * r.takeRate / 1000.0), LossCause::interface };
                if (span.length > 0)
                {
                    a.keepLosses.push_back (span);
                    s.lossesChanged = true;
                }
            }
            keepNewLosses (s, r, a); // they would otherwise go with the take's filing
            s.lostTake = r.takeId;
            s.waitingForDevice = true;
            a.alert = juce::String::fromUTF8 ("INTERFACE PERDUE. La prise est sauvegardée. L'enregistrement reprendra dès son retour.");
            // Shown before the take is filed: closing and syncing every file can take seconds on
            // a busy disk, and the window would show a live take all that time. With a window
            // the filing waits for the next tick, so that the banner and the stopped clock are
            // painted.
            a.showNow = true;
            a.fileTake = ! r.windowShown;
            return;
        }

        keepNewLosses (s, r, a);
        if (r.takeOpen)
        {
            watchInputs (s, r, a);
            // An alert is saved at once; losses (a loaded server can count dozens of overruns a
            // second) once a second, so that the heartbeat never spends its time writing the date.
            if (s.alertsChanged || (s.lossesChanged && s.ticks % Heartbeat::lossSaveTicks == 0))
            {
                s.alertsChanged = false;
                s.lossesChanged = false;
                a.save = true;
            }
        }
        takeBanner (s, r, a);
    }

    void tick (State& s, const Reading& r, std::int64_t now, Actions& a)
    {
        ++s.ticks;
        if (r.recording)
            watchTake (s, r, now, a);
        else if (s.waitingForDevice && s.ticks % Heartbeat::searchTicks == 0)
        {
            if (r.deviceBack)
            {
                s.waitingForDevice = false;
                a.newTake = true;
                a.newTakeAlert = juce::String::fromUTF8 ("L'interface est revenue : enregistrement repris dans une nouvelle prise.");
            }
            else
                a.lookForDevice = true;
        }

        if (s.stopCountdown > 0)
        {
            --s.stopCountdown;
            if (s.stopCountdown == 0)
                a.stopExpired = true;
            else if (s.stopCountdown % 8 == 0 && ! a.newTake) // a new take ends the blinking
                a.blinkStop = true;
        }
    }

    void forecast (State& s, const Reading& r, Actions& a)
    {
        using health::DiskLevel;
        s.diskLevel = health::diskLevel (r.diskSeconds);
        s.copyLevel = health::diskLevel (r.copySeconds);
        const bool main = s.diskLevel == DiskLevel::critical, copy = s.copyLevel == DiskLevel::critical;
        if (! main && ! copy)
            s.forecastWarned = false; // room again, or another folder: a later fall warns again
        else if (health::forecastBanner (DiskLevel::critical, s.forecastWarned, r.otherMessage))
        {
            s.forecastWarned = true;
            a.alert = juce::String::fromUTF8 (main && copy ? "Disques presque pleins (enregistrement et copie de secours) : moins de 10 minutes d'enregistrement pour les pistes armées."
                                              : main       ? "Disque presque plein : moins de 10 minutes d'enregistrement pour les pistes armées."
                                                           : "Disque de la copie de secours presque plein : moins de 10 minutes de copie pour les pistes armées.");
        }
    }
} // namespace

Heartbeat::Result Heartbeat::step (State s, const Reading& r, std::int64_t now)
{
    Actions a;
    switch (r.event)
    {
        case Event::tick:
            tick (s, r, now, a);
            break;
        case Event::stopClicked:
            if (s.waitingForDevice)
                cancelWait (s, a);
            else if (r.recording)
            {
                if (s.stopCountdown > 0)
                {
                    s.stopCountdown = 0;
                    a.stopTake = true;
                }
                else
                {
                    // A first click only arms: a show is never ended by one stray click.
                    s.stopCountdown = Heartbeat::stopTicks;
                    a.status = juce::String::fromUTF8 ("Cliquez encore sur STOP pour arrêter l'enregistrement");
                }
            }
            else if (r.playerLoaded)
                a.cueReturn = true;
            break;
        case Event::recordClicked:
            if (s.waitingForDevice)
                cancelWait (s, a);
            else if (! r.recording)
                a.startRecording = true;
            else
                a.status = juce::String::fromUTF8 ("Pour arrêter l'enregistrement : deux clics sur STOP");
            break;
        case Event::diskRead:
            forecast (s, r, a);
            break;
    }
    return { s, a };
}
} // namespace orv
