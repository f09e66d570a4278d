// Console scenes to setlist titles, console channel names, the console dialog and the pedal.
#include "controller/MainComponent.h"

#include "console/ConsoleDialog.h"
#include "console/PedalDialog.h"
#include "console/SceneMatch.h"
#include "platform/Settings.h"

namespace orv
{
namespace keys = orv::settings;

namespace
{
// Posts from the MIDI thread beyond this many unserved ones are dropped.
constexpr int maxMidiPending = 64;
} // namespace

// --- scenes and names ----------------------------------------------------------------------

void MainComponent::sceneReceived (const ConsoleScene& scene, std::int64_t position)
{
    if (! consoleScenes || ! isRecording() || show == nullptr || tour == nullptr)
        return;

    const auto label = sceneLabel (scene);
    const auto title = sceneTitle (scene, tour->scenes, show->setlist);
    if (title.isEmpty())
    {
        setStatus ("Console : " + label + ", aucun titre correspondant");
        return;
    }
    if (openTakeRecord() != nullptr && titleRunning (show->songs, takeId, engine.recorder.total.load(), title))
        return;
    startSong (title, position);
    setStatus ("Console : " + label);
}

void MainComponent::takeConsoleNames (const std::map<int, juce::String>& names)
{
    if (tour == nullptr)
        return;
    int count = 0;
    for (const auto& [index, name] : names)
    {
        if (index < 0 || index >= maxTracks || name.isEmpty())
            continue;
        if ((int) tour->channels.size() <= index)
            tour->channels.resize ((size_t) index + 1);
        tour->channels[(size_t) index].name = name;
        ++count;
    }
    saveTour();
    setStatus (juce::String (count) + " noms repris de la console");
    refreshAll();
}

// --- dialogs -----------------------------------------------------------------------------------

void MainComponent::consoleDialog()
{
    auto* dialog = new ConsoleDialog (*this);
    if (presentDialog)
        presentDialog ("Synchro console", dialog);
    else
        delete dialog;
}

void MainComponent::pedalDialog()
{
    auto* dialog = new PedalDialog (*this);
    if (presentDialog)
        presentDialog (juce::String::fromUTF8 ("Pédale MIDI"), dialog);
    else
        delete dialog;
}

// --- MIDI: pedal commands and SSL Live program changes ---------------------------------------

int MainComponent::midiCommand (const juce::MidiMessage& m)
{
    const int channel = m.getChannel(); // 0 for system messages
    int type = 0, number = 0;
    if (m.isNoteOn()) // velocity above 0: a Note On at 0 is a release
    {
        type = 1;
        number = m.getNoteNumber();
    }
    else if (m.isController() && m.getControllerValue() >= 64)
    {
        type = 2;
        number = m.getControllerNumber();
    }
    else if (m.isProgramChange())
    {
        type = 3;
        number = m.getProgramChangeNumber();
    }
    if (type == 0)
        return 0;
    return (type << 16) | ((channel & 0xff) << 8) | (number & 0xff);
}

void MainComponent::midiReceived (const juce::MidiMessage& message, const juce::WeakReference<MainComponent>& weak)
{
    const int code = midiCommand (message);
    if (code == 0)
        return;

    const std::int64_t position = engine.recorder.recording.load() ? engine.recorder.total.load() : -1;
    const juce::uint32 when = pedalClock();
    // Learning ends with the first usable message, whatever it is.
    const int learning = pedalLearn.exchange (0);
    const bool pedal = learning != 0 || code == pedalNotes[0].load() || code == pedalNotes[1].load();
    // A program change that no pedal takes may be an SSL Live scene; the link's kind and channel
    // belong to the message thread, which judges it there.
    const bool program = ! pedal && message.isProgramChange() && console.state.load() != 0;
    if (! pedal && ! program)
        return;
    if (midiPending.fetch_add (1) >= maxMidiPending)
    {
        midiPending.fetch_sub (1);
        return;
    }

    const int number = message.isProgramChange() ? message.getProgramChangeNumber() : 0;
    const int channel = message.getChannel();
    juce::MessageManager::callAsync ([weak, code, position, learning, when, program, number, channel] {
        auto* self = weak.get();
        if (self == nullptr)
            return;
        self->midiPending.fetch_sub (1);
        if (program)
            self->programChange (number, channel, position);
        else
            self->pedalMessage (code, position, learning, when);
    });
}

void MainComponent::programChange (int program, int channel, std::int64_t position)
{
    if (console.kind != 3 || channel != console.midiChannel || console.state.load() == 0)
        return;
    {
        const juce::ScopedLock guard (console.lock);
        console.statusText = juce::String::fromUTF8 ("Program Change reçu");
    }
    console.state = 2;
    ConsoleScene scene { juce::String (program + 1), {} };
    {
        const juce::ScopedLock guard (console.lock);
        console.lastKey = "midi" + juce::String (program);
        console.lastNumber = scene.number;
        console.lastName.clear();
    }
    // Every program change is a scene: no repeat suppression on this path.
    sceneReceived (scene, position);
}

void MainComponent::pedalMessage (int code, std::int64_t position, int learning, juce::uint32 when)
{
    if (learning == 1 || learning == 2)
    {
        const int slot = learning - 1;
        pedalNotes[slot] = code;
        if (pedalNotes[1 - slot].load() == code)
            pedalNotes[1 - slot] = 0; // one command never drives both actions
        settings.setValue (keys::midiRevoir, pedalNotes[0].load());
        settings.setValue (keys::midiSuivant, pedalNotes[1].load());
        settings.saveIfNeeded();
        pedalLast[0] = pedalLast[1] = when;
        if (onPedalLearnt)
            onPedalLearnt();
        return;
    }

    const int slot = code == pedalNotes[0].load() ? 0 : 1;
    // The command may have been cleared or relearnt since the press.
    if (code != pedalNotes[slot].load())
        return;
    if ((juce::uint32) (when - pedalLast[slot]) <= 299)
        return;
    pedalLast[slot] = when;
    if (slot == 0)
        addMarker (position);
    else if (isRecording())
        startSong (nextTitle(), position);
}
} // namespace orv
