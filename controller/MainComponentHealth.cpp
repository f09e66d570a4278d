// Show health: the loss ledger and the input watch gathered each tick of a take, and what
// the user is told of them (verdict::judge and health:: decide, this file carries out).
#include "controller/MainComponent.h"

#include "platform/Settings.h"

namespace orv
{
void MainComponent::startHealth()
{
    engine.watch.restart();
    Recorder::Loss stale;
    while (engine.nextOverrun (stale))
    {
    }
    watchState = {};
    watchSilenced = {};
    watchFrom = 0;
    lossSummary.clear();
    lossCausesShown = lossCausesKept = 0;
    lossNews = false;
    lossDrawnFrom = lossDrawnTo = -1;
}

void MainComponent::stallWriterOnCue()
{
    // Drills only: ORV_TEST_WRITER_STALL="<seconds into the take>:<seconds lost>" holds the
    // writer once, as a disk that stops answering would, until the ring has overflowed by that
    // much (counted in samples, so a slow machine loses the same).
    static const auto cue = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("ORV_TEST_WRITER_STALL", {}), ":", "");
    if (cue.size() != 2)
        return;
    const auto* take = openTakeRecord();
    auto& recorder = engine.recorder;
    if (take == nullptr || take->id != 1)
        return;
    if (! writerStalled && ! writerStallDone && recorder.total.load() >= (std::int64_t) (cue[0].getDoubleValue() * take->sampleRate))
    {
        recorder.writerAllowance = 0;
        writerStalled = true;
    }
    else if (writerStalled && recorder.lost.load() >= (std::int64_t) (cue[1].getDoubleValue() * take->sampleRate))
    {
        recorder.writerAllowance = -1;
        writerStalled = false;
        writerStallDone = true;
    }
}

void MainComponent::keepLoss (const LossSpan& span)
{
    auto* take = openTakeRecord();
    if (take == nullptr || span.length <= 0)
        return;
    const auto before = take->losses.size();
    health::addLoss (take->losses, span);
    lossesChanged = true;
    lossRowsChanged = lossRowsChanged || take->losses.size() != before;
    // A cause the banner does not name yet is said at once; more of the same, once a second.
    lossCausesKept |= 1 << (int) span.cause;
    lossNews = lossNews || ((span.cause == LossCause::overrun || span.cause == LossCause::mirror)
                            && (lossCausesShown & (1 << (int) span.cause)) == 0);
    // What the timeline must draw again: this span, and the last one a full ledger widened.
    auto from = span.position, to = span.position + span.length;
    if (take->losses.size() >= health::maxEntries)
        from = std::min (from, take->losses.back().position);
    lossDrawnFrom = lossDrawnFrom < 0 ? from : std::min (lossDrawnFrom, from);
    lossDrawnTo = std::max (lossDrawnTo, to);
}

void MainComponent::gatherLosses()
{
    Recorder::Loss gap;
    while (engine.recorder.nextLoss (gap))
        keepLoss ({ gap.position, gap.count, LossCause::disk });
    while (engine.nextOverrun (gap))
        keepLoss ({ gap.position, gap.count, LossCause::overrun });
}

void MainComponent::gatherHealth()
{
    gatherLosses();
    auto* take = openTakeRecord();
    if (take == nullptr)
        return;

    const auto to = engine.recorder.total.load();
    if (engine.watchInputs.load() && to > watchFrom)
    {
        for (const auto& track : take->tracks)
        {
            const int slot = track.input;
            if (slot < 0 || slot >= maxTracks)
                continue;
            const auto result = verdict::judge (watchState[(size_t) slot], engine.watch.take (slot), watchFrom, to, take->sampleRate);
            watchState[(size_t) slot] = result.next;
            for (size_t f = 0; f < result.changes.size(); ++f)
            {
                const auto& change = result.changes[f];
                if (change.change == 0 || watchSilenced[(size_t) slot])
                    continue;
                inputFaultChanged (*take, slot, (InputFault) f, change.change > 0, change.change > 0 ? change.start : to);
            }
        }
        watchFrom = to;
    }

    // An alert is saved at once; losses (a loaded server can count dozens of overruns a
    // second) once a second, so that the heartbeat never spends its time writing the date and
    // redrawing what it shows of the ledger.
    if (alertsChanged || (lossesChanged && (ticks % 30 == 0 || lossNews)))
    {
        alertsChanged = false;
        saveShow();
        if (lossesChanged)
            showLosses (*take);
    }
}

void MainComponent::showLosses (const Take& take)
{
    lossesChanged = false;
    lossNews = false;
    lossCausesShown = lossCausesKept;
    lossSummary = lossText (take, false);
    if (lossRowsChanged)
        sidePanel.markerList.refresh();
    lossRowsChanged = false;

    // Only the columns of the spans that changed, in the ruler and across the lanes (a band is
    // at least two pixels wide).
    if (lossDrawnTo > lossDrawnFrom && lossDrawnFrom >= 0 && ! arrange.laneArea.isEmpty())
    {
        const double rate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
        const int x0 = (int) std::floor (arrange.xOf ((double) lossDrawnFrom / rate)) - 1;
        const int x1 = (int) std::ceil (std::max (arrange.xOf ((double) lossDrawnTo / rate), arrange.xOf ((double) lossDrawnFrom / rate) + 2.0f)) + 1;
        const int top = arrange.rulerArea.getY();
        arrange.repaint (x0, top, x1 - x0, arrange.laneArea.getBottom() - top);
    }
    lossDrawnFrom = lossDrawnTo = -1;
}

void MainComponent::inputFaultChanged (Take& take, int slot, InputFault fault, bool raised, std::int64_t at)
{
    if (raised)
    {
        if (take.alerts.size() < health::maxEntries)
            take.alerts.push_back ({ slot, fault, at, -1 });
        setStatus (inputFaultText (slot + 1, shownTrackName (slot), fault));
    }
    else
        for (auto& a : take.alerts)
            if (a.track == slot && a.fault == fault && a.end < 0)
                a.end = std::max (a.start, at);
    alertsChanged = true;
    arrange.repaint();
    meters.repaint();
}

juce::String MainComponent::inputFaultText (int number, const juce::String& name, InputFault fault)
{
    auto text = "Piste " + juce::String (number) + juce::String::fromUTF8 (" « ") + name + juce::String::fromUTF8 (" » : ");
    switch (fault)
    {
        case InputFault::silence: return text + "plus de signal depuis " + juce::String ((int) verdict::silenceSeconds) + " s";
        case InputFault::stuck: return text + juce::String::fromUTF8 ("signal figé sur une même valeur");
        case InputFault::clipping: return text + juce::String::fromUTF8 ("saturation répétée");
    }
    return text;
}

int MainComponent::inputFlags (int slot) const
{
    if (! isRecording() || slot < 0 || slot >= maxTracks || watchSilenced[(size_t) slot] || ! engine.watchInputs.load())
        return 0;
    int flags = 0;
    for (size_t f = 0; f < 3; ++f)
        if (watchState[(size_t) slot].raised[f])
            flags |= 1 << f;
    return flags;
}

void MainComponent::silenceInputWarning (int slot)
{
    if (! isRecording() || slot < 0 || slot >= maxTracks)
        return;
    watchSilenced[(size_t) slot] = true;
    if (auto* take = openTakeRecord())
        for (auto& a : take->alerts)
            if (a.track == slot && a.end < 0)
                a.end = std::max (a.start, engine.recorder.total.load());
    alertsChanged = true;
    arrange.repaint();
    meters.repaint();
}

void MainComponent::setInputWatch (bool on)
{
    settings.setValue (settings::surveillanceEntrees, on);
    engine.watchInputs = on;
    if (! on)
        watchState = {};
    arrange.repaint();
    meters.repaint();
}

juce::String MainComponent::lossText (const Take& take, bool withDisk)
{
    const double rate = take.sampleRate > 0 ? take.sampleRate : 48000.0;
    std::int64_t disk = 0, overrun = 0, mirror = 0;
    int overruns = 0;
    for (const auto& span : take.losses)
    {
        if (span.cause == LossCause::disk)
            disk += span.length;
        else if (span.cause == LossCause::overrun)
        {
            overrun += span.length;
            ++overruns;
        }
        else if (span.cause == LossCause::mirror)
            mirror += span.length;
    }
    juce::StringArray parts;
    if (withDisk && disk > 0)
        parts.add ("Disque trop lent : " + juce::String ((double) disk / rate, 1) + juce::String::fromUTF8 (" s remplacées par du silence"));
    if (overruns > 0)
        parts.add ("Interface en surcharge : " + juce::String (overruns) + juce::String::fromUTF8 (overruns > 1 ? " décrochages, " : " décrochage, ")
                   + juce::String ((double) overrun / rate, 2) + " s");
    if (mirror > 0)
        parts.add ("Copie de secours : " + juce::String ((double) mirror / rate, 1) + " s manquantes");
    return parts.joinIntoString (". ") + (parts.isEmpty() ? "" : ".");
}
} // namespace orv
