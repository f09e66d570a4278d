// Show health: the loss ledger and the input watch gathered each tick of a take, and what
// the user is told of them (Heartbeat::step, verdict::judge and health:: decide, this file
// carries out).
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
    beat.lossBanner.clear();
    beat.lossCauses = beat.lossCausesTold = 0;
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
    if (openTakeRecord() == nullptr || span.length <= 0)
        return;
    addToLedger (span);
    lossesChanged = true;
}

void MainComponent::addToLedger (const LossSpan& span)
{
    auto* take = openTakeRecord();
    if (take == nullptr)
        return;
    const auto before = take->losses.size();
    health::addLoss (take->losses, span);
    lossesChangedFrom = std::min (lossesChangedFrom, span.position);
    lossRowsChanged = lossRowsChanged || take->losses.size() != before;
}

bool MainComponent::overrunsKept()
{
    // Drills about something else only: ORV_TEST_NO_OVERRUNS=1 drops the overruns a loaded test
    // machine's dummy server counts of its own (late cycles that lose nothing), whose banner
    // would hide or fake the one under test.
    static const bool kept = juce::SystemStats::getEnvironmentVariable ("ORV_TEST_NO_OVERRUNS", {}) != "1";
    return kept;
}

void MainComponent::gatherLosses()
{
    Recorder::Loss gap;
    while (engine.recorder.nextLoss (gap))
        keepLoss ({ gap.position, gap.count, LossCause::disk });
    while (engine.nextOverrun (gap))
        if (overrunsKept())
            keepLoss ({ gap.position, gap.count, LossCause::overrun });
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
    int raised = 0;
    for (size_t f = 0; f < 3; ++f)
        if (watchState[(size_t) slot].raised[f])
            raised |= 1 << f;
    return raised;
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
    return health::lossText (take.losses, take.sampleRate, withDisk);
}
} // namespace orv
