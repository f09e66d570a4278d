// Pre-record: the armed tracks' last seconds kept for the next take, and what a take was given filed.
#include "controller/MainComponent.h"

#include "controller/PreRecord.h"
#include "platform/Settings.h"

#include <cmath>

namespace orv
{
namespace
{
std::int64_t machineMemory()
{
    return (std::int64_t) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
}
} // namespace

std::int64_t MainComponent::preRecordBytes (int seconds) const
{
    const int rows = tour != nullptr ? std::clamp (tour->trackCount, 1, maxTracks) : maxTracks;
    return PreRoll::bytesFor (seconds, engine.sampleRate.load(), rows);
}

void MainComponent::setPreRecord (int seconds)
{
    if (isRecording())
        return;
    if (std::find (std::begin (PreRoll::spans), std::end (PreRoll::spans), seconds) == std::end (PreRoll::spans))
        seconds = 0;
    const auto bytes = preRecordBytes (seconds);
    if (! PreRoll::fits (bytes, machineMemory()))
    {
        alert = prerecord::refusal (seconds, bytes, machineMemory());
        refreshAll();
        return;
    }
    alert.clear();
    preRecordSeconds = seconds;
    settings.setValue (orv::settings::preEnregistrement, seconds);
    updatePreRoll();
    refreshAll();
}

void MainComponent::updatePreRoll()
{
    // A stopped device keeps its memory: the engine empties the span when it starts again, and a
    // restart (JACK restarts it at every change of connections) must not allocate it anew.
    if (isRecording() || ! engine.deviceRunning.load())
        return;
    std::array<int, maxTracks> patchIn {};
    std::array<bool, maxTracks> active {};
    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        patchIn[i] = engine.patchIn[i].load();
        active[i] = engine.inputActive[i].load();
    }
    auto tracks = prerecord::keptTracks (tour.get(), patchIn, active);
    const double rate = engine.sampleRate.load();
    const int rows = tour != nullptr ? std::clamp (tour->trackCount, 1, maxTracks) : 0;
    int seconds = rows > 0 ? preRecordSeconds : 0;
    if (seconds > 0 && ! PreRoll::fits (preRecordBytes (seconds), machineMemory()))
    {
        // A setting from a machine with more memory: kept for it, not used here.
        alert = prerecord::refusal (seconds, preRecordBytes (seconds), machineMemory());
        preRecordSeconds = seconds = 0;
        refreshAll();
    }
    const int frames = PreRoll::framesFor (seconds, rate);
    if (frames == 0)
        tracks.clear();
    if (tracks == engine.preRoll.tracks() && frames == engine.preRoll.frames())
        return;
    if (! engine.preRoll.configure (tracks, frames, rows, engine.lock))
    {
        alert = juce::String::fromUTF8 ("Pré-enregistrement impossible : la mémoire manque pour ") + juce::String (seconds) + " s.";
        preRecordSeconds = 0;
        refreshAll();
    }
}

void MainComponent::settlePreRecord()
{
    if (preRecordFiled || ! engine.recorder.prefixSettled.load())
        return;
    preRecordFiled = true;
    auto* take = openTakeRecord();
    if (take == nullptr)
        return;
    const auto kept = engine.recorder.prefixFrames.load();
    const auto start = takeStartedAt - (std::int64_t) std::llround ((double) kept * 1000.0 / take->sampleRate);
    if (take->preRecord == kept && take->startTime == start)
        return;
    take->preRecord = kept;
    take->startTime = start;
    saveShow();
}
} // namespace orv
