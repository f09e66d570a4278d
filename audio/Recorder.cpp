#include "audio/Recorder.h"

namespace orv
{
juce::String trackBaseName (int slot, const juce::String& name)
{
    return juce::String (slot + 1).paddedLeft ('0', 2) + (name.isEmpty() ? "" : " " + name);
}

juce::String trackFilePath (int takeId, int slot, const juce::String& name)
{
    return "Audio/Prise " + juce::String (takeId) + "/" + trackBaseName (slot, name) + ".wav";
}

Recorder::Recorder() : juce::Thread ("ORV enregistrement") {}
Recorder::~Recorder() { stop(); }

Recorder::StartResult Recorder::start (const Take&, const juce::File&) { return {}; }
void Recorder::push (const float* const*, int, int) noexcept {}
void Recorder::stop() {}
void Recorder::run() {}
void Recorder::addPeaks (int, int) noexcept {}
void Recorder::closeFiles() {}
void Recorder::writeSilence (std::int64_t) {}
} // namespace orv
