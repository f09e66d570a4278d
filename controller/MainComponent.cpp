/*
 * Builds the main window, wires it to the engine, the console link and the settings, and handles
 * its keys, view modes and theme. Clicks and keys lead to the same actions: keyPressed gathers the
 * state, KeyCommand::decide picks an action from that snapshot alone, and keyPressed carries it
 * out. Scene reports and save failures are posted to the message thread with a weak reference, so
 * one that arrives after the component has gone does nothing. Whether a take is recording or
 * playing is read from the engine at each question. The destructor cuts the callbacks and stops
 * the threads before it ends a recording and closes the player.
 */
#include "controller/MainComponent.h"

#include "controller/MirrorControl.h"
#include "platform/Settings.h"

namespace orv
{
namespace keys = orv::settings;
using orvo::ui::Palette;

namespace
{
void keepFocusOnWindow (juce::Button& b)
{
    // Keys must always reach the main component.
    b.setWantsKeyboardFocus (false);
    // A separate switch from the one above: this one governs what a mouse click does to the focus.
    b.setMouseClickGrabsKeyboardFocus (false);
}
} // namespace

MainComponent::MainComponent (Engine& e, juce::PropertiesFile& s, const juce::File& root)
    : engine (e), settings (s)
{
    level.fill (-100.0f);
    hold.fill (-100.0f);
    highest.fill (-100.0f);

    // Runs on the link or MIDI thread, so it reads just the recorder's shared values and captures
    // the engine, not this component. A position of -1 tells the receiver that nothing was
    // recording when the scene was seen.
    console.positionNow = [&e]() -> std::int64_t {
        return e.recorder.recording.load() ? e.recorder.total.load() : -1;
    };
    juce::WeakReference<MainComponent> weak (this);
    saves.onFailure = [weak] (const juce::File& file) {
        juce::MessageManager::callAsync ([weak, file] {
            if (auto* self = weak.get())
            {
                // Another show may have been opened between the failure and this call. The current
                // content is handed over only if the failed file belongs to the open show;
                // otherwise an empty var goes with the file.
                const bool open = self->show != nullptr && self->show->dir.getChildFile ("date.json") == file;
                self->dateSaveFailed (file, open ? self->show->toJson() : juce::var());
            }
        });
    };
    // Scenes wait in the link's bounded queue; one posted call hands over all that wait.
    console.onScene = [weak, &queue = console.sceneQueue] (ConsoleScene scene, std::int64_t position) {
        // push returns true only when no drain is waiting, so a burst of scenes posts a single
        // message. Posting without that test would flood the message queue.
        if (queue.push (scene, position))
            juce::MessageManager::callAsync ([weak] {
                if (auto* self = weak.get())
                    self->console.sceneQueue.drain (
                        [self] (const ConsoleScene& seen, std::int64_t at) { self->sceneReceived (seen, at); });
            });
    };
    // The receiver runs on the MIDI thread and holds a plain `this`, which is valid because the
    // destructor clears onMidi before anything else is torn down. The weak reference is for work
    // that may outlive the call.
    engine.onMidi = [this, weak] (const juce::MidiMessage& m) { midiReceived (m, weak); };

    lookAndFeel.refreshColours();
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    dbu = keys::dbuAtFullScale (settings);
    pedalNotes[0] = keys::midiReview (settings);
    pedalNotes[1] = keys::midiNext (settings);

    for (auto* b : { &tourButton, &showButton, &takeButton, &meterButton, &patchButton, &consoleButton, &optionsButton })
    {
        keepFocusOnWindow (*b);
        addAndMakeVisible (*b);
    }
    for (auto* b : { &homeButton, &stopButton, &playButton, &pauseButton, &recordButton, &loopButton })
    {
        keepFocusOnWindow (*b);
        addAndMakeVisible (*b);
    }
    addAndMakeVisible (arrange);
    addAndMakeVisible (sidePanel);
    addAndMakeVisible (meters);
    // Added hidden, unlike the panels above; togglePatch shows it.
    addChildComponent (patch);

    setlistPanel = keys::setlistPanel (settings);
    markersPanel = keys::markerPanel (settings);
    panelTab = keys::panelTab (settings);
    recordBits = keys::bitDepth (settings);
    preRecordSeconds = keys::preRecordSeconds (settings);

    meterButton.setButtonText (juce::String::fromUTF8 ("VU-MÈTRES"));
    meterButton.setTooltip (juce::String::fromUTF8 ("Touche V : toutes les pistes en plein écran"));
    patchButton.setTooltip (juce::String::fromUTF8 ("Touche P : patch des entrées et des sorties"));
    consoleButton.setButtonText ("CONSOLE");
    consoleButton.setTooltip (juce::String::fromUTF8 ("Synchro avec la console : noms des voies et scènes"));
    homeButton.setTooltip (juce::String::fromUTF8 ("Retour au début (Entrée)"));
    stopButton.setTooltip (juce::String::fromUTF8 (
        "Stop : revient au point de départ. Pendant l'enregistrement : deux clics pour arrêter."));
    playButton.setTooltip ("Lecture (Espace)");
    pauseButton.setTooltip ("Pause (Espace)");
    recordButton.setTooltip ("Enregistrer");
    loopButton.setTooltip (juce::String::fromUTF8 (
        "Touche L : boucler sur la zone choisie. Glissez dans la règle pour la choisir."));
    setButtonColours();

    tourButton.onClick = [this] { tourMenu(); };
    showButton.onClick = [this] { showMenu(); };
    takeButton.onClick = [this] { takeMenu(); };
    meterButton.onClick = [this] { setMeterMode (! meterMode); };
    patchButton.onClick = [this] { togglePatch(); };
    consoleButton.onClick = [this] { consoleDialog(); };
    optionsButton.onClick = [this] { optionsMenu(); };
    homeButton.onClick = [this] { homeClicked(); };
    stopButton.onClick = [this] { stopClicked(); };
    // Play and pause share togglePlay, so each tests the player first: a click on play while
    // playing must not pause, nor a click on pause start the take.
    playButton.onClick = [this] {
        if (! playerPlaying())
            togglePlay();
    };
    pauseButton.onClick = [this] {
        if (playerPlaying())
            togglePlay();
    };
    recordButton.onClick = [this] { recordClicked(); };
    loopButton.onClick = [this] { loopClicked(); };

    consoleScenes = keys::consoleScenesFollow (settings);
    engine.watchInputs = keys::inputWatch (settings);
    const auto config = ConsoleConfig::fromString (keys::consoleText (settings));
    // Kind 0 means no console, and the link thread is then not started.
    if (config.kind != 0)
        console.start (config);

    engine.deviceManager.addChangeListener (this);
    setWantsKeyboardFocus (true);
    grabKeyboardFocus();

    openRoot (root);
    setMeterMode (keys::meterMode (settings));

    setSize (1440, 860);
    applyStatusPage();
    beats.start();
}

MainComponent::~MainComponent()
{
    closing = true;
    // Returns once no MIDI thread is inside the receiver: nothing reaches this component after.
    engine.onMidi = nullptr;
    beats.stop();
    // The wait matches the link's own bound of about 6 s for ending. Its thread calls the two
    // callbacks set in the constructor, so it has to end before the members they use are
    // destroyed.
    console.stopThread (6000);
    builder.stopThread (4000);
    engine.deviceManager.removeChangeListener (this);
    if (isRecording())
        stopRecording();
    engine.player.close();
    // The default look and feel is a member of this component; the framework must drop its pointer
    // before that member is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The buttons keep copies of the palette's colours, so this must run again after each theme
// change, not just at construction.
void MainComponent::setButtonColours()
{
    meterButton.setColour (juce::TextButton::buttonOnColourId, Palette::blue);
    patchButton.setColour (juce::TextButton::buttonOnColourId, Palette::blue);
    homeButton.colour = Palette::blue;
    stopButton.colour = Palette::red;
    playButton.colour = Palette::green;
    pauseButton.colour = Palette::amber;
    recordButton.colour = Palette::red;
    loopButton.colour = Palette::green;
    consoleShown = -1; // the timer gives the CONSOLE button the new theme's green or red
}

// --- view modes ------------------------------------------------------------------------------

void MainComponent::setMeterMode (bool on)
{
    // The exclusion is written on this side: turning the meters on ends patch mode, whereas
    // togglePatch does not touch meterMode itself.
    meterMode = on;
    settings.setValue (keys::vue, on);
    meterButton.setToggleState (on, juce::dontSendNotification);
    if (on && patchMode)
    {
        patchMode = false;
        patchButton.setToggleState (false, juce::dontSendNotification);
        refreshAll();
    }
    refreshAll();
}

void MainComponent::togglePatch()
{
    patchMode = ! patchMode;
    patchButton.setToggleState (patchMode, juce::dontSendNotification);
    patch.setVisible (patchMode);
    if (patchMode)
    {
        patch.refresh();
        // The false keeps the patch from taking the keyboard focus, so the shortcut keys still
        // reach this component.
        patch.toFront (false);
    }
    refreshAll();
}

void MainComponent::togglePanel (int which)
{
    bool& flag = which == 0 ? setlistPanel : markersPanel;
    flag = ! flag;
    // Opening a panel also brings its tab forward. Closing one leaves panelTab alone, since the
    // tab counts only while both panels are open: with tab 1 stored and the markers closed, an
    // open setlist still shows.
    if (flag)
        panelTab = which == 0 ? 0 : 1;
    settings.setValue (keys::panneauSetlist, setlistPanel);
    settings.setValue (keys::panneauMarqueurs, markersPanel);
    settings.setValue (keys::panneauOnglet, panelTab);
    refreshAll();
}

bool MainComponent::sidePanelShowsSetlist() const noexcept
{
    if (setlistPanel && markersPanel)
        return panelTab == 0;
    // False means either that the markers show or that both panels are closed, so a caller must
    // know that one is open.
    return setlistPanel;
}

void MainComponent::applyTheme (bool light)
{
    // The palette changes first because the look and feel and the buttons take their colours from
    // it in the next two calls.
    Palette::applyTheme (light);
    lookAndFeel.refreshColours();
    setButtonColours();
    settings.setValue (keys::theme, light ? keys::themeLight : keys::themeDark);
    sendLookAndFeelChange();
    refreshAll();
    repaint();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (patchMode)
        patch.refresh(); // another device: other channels and names
    // The new device may run at another sample rate, and the recorder is prepared for a given
    // rate.
    prepareRecorder();
    refreshAll();
}

void MainComponent::prepareRecorder()
{
    // The ring a take needs is made ready while nothing records, not when Record is pressed.
    if (tour != nullptr && ! isRecording() && engine.deviceRunning.load())
        engine.recorder.prepare (std::clamp (tour->trackCount, 1, maxTracks), engine.sampleRate.load());
}

// --- keyboard --------------------------------------------------------------------------------

KeyCommand KeyCommand::decide (const juce::KeyPress& key, const State& state)
{
    using A = Action;
    const auto mods = key.getModifiers();
    if ((mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown()) && ! mods.isShiftDown())
        return {};

    // Shift counts as a modifier here, so Shift+L still loops, while Shift+Space does not toggle
    // playback.
    const bool plain = ! mods.isAnyModifierKeyDown();
    const int code = key.getKeyCode();

    // During a recording the key is still reported as used, with no action, so it goes no further.
    if (code == juce::KeyPress::spaceKey && plain)
        return { state.recording ? A::none : A::togglePlay, true };

    // Folds lower-case codes onto capitals: 'l' is 108, and 108 - 97 + 65 gives 76, which is 'L'.
    // Other codes pass unchanged.
    const int letter = (code >= 'a' && code <= 'z') ? code - 'a' + 'A' : code;
    switch (letter)
    {
        case 'L':
            if (! state.recording)
                return { A::loop, true };
            break;
        case 'M': return { state.takeOpen ? A::marker : A::none, true };
        case 'N':
            if (state.recording)
                return { A::nextTitle, true };
            break;
        case 'P': return { A::patch, true };
        case 'V': return { A::meters, true };
        default: break;
    }

    if (! plain || state.recording)
        return {};
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::homeKey)
        return { A::home, true };
    // Deletion needs the timeline in view, so tracks hidden behind the meters or the patch cannot
    // be removed by a stray key.
    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && ! state.viewOverTimeline
        && state.deletableSelection)
        return { A::deleteTracks, true };
    return {};
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Keeps only the selected tracks that exist in the tour. The same list feeds the decision and
    // the deletion, so the two cannot disagree.
    std::vector<int> deletable;
    if (tour != nullptr)
        for (int t : selectedTracks())
            if (t >= 0 && t < tour->trackCount)
                deletable.push_back (t);

    KeyCommand::State state;
    state.recording = isRecording();
    state.takeOpen = openTakeRecord() != nullptr;
    state.viewOverTimeline = meterMode || patchMode;
    state.deletableSelection = ! deletable.empty();

    const auto command = KeyCommand::decide (key, state);
    using A = KeyCommand::Action;
    switch (command.action)
    {
        case A::togglePlay: togglePlay(); break;
        case A::loop: loopClicked(); break;
        case A::marker: addMarker (-1); break;
        case A::nextTitle: startSong (nextTitle(), -1); break;
        case A::patch: togglePatch(); break;
        case A::meters: setMeterMode (! meterMode); break;
        case A::home: homeClicked(); break;
        case A::deleteTracks: deleteTracks (deletable, false); break;
        case A::none: break;
    }
    // Can be true although nothing was done, as for M with no take open.
    return command.used;
}

// --- state -----------------------------------------------------------------------------------

bool MainComponent::isRecording() const noexcept
{
    return engine.recorder.recording.load();
}

const Take* MainComponent::openTakeRecord() const
{
    if (show == nullptr)
        return nullptr;
    // Finds the take by its id, not by its place in the list. The pointer leads into show->takes,
    // so do not keep it across a change to that list or to the show.
    for (const auto& take : show->takes)
        if (take.id == takeId)
            return &take;
    return nullptr;
}

Take* MainComponent::openTakeRecord()
{
    // Reuses the const search; the cast only takes off the const that as_const put on.
    return const_cast<Take*> (std::as_const (*this).openTakeRecord());
}

bool MainComponent::playerLoaded() const noexcept
{
    return engine.player.numChannels.load() > 0;
}

bool MainComponent::playerPlaying() const noexcept
{
    // A start that was requested but has not begun counts as playing, so a second click on play in
    // that gap does not toggle it back.
    return engine.player.playing.load() || engine.player.startRequested.load();
}

std::int64_t MainComponent::currentPosition() const
{
    if (isRecording())
        return engine.recorder.total.load();
    const auto& player = engine.player;
    const std::int64_t p = player.startPos.load() + player.played.load();
    const std::int64_t ls = player.loopStartShown.load(), le = player.loopEndShown.load();
    // `played` keeps growing across laps, so the position is folded back into the loop. With a
    // loop from 1000 to 1500, a start at 800 and 1900 played, p is 2700 and the result is 1000 +
    // 1200 % 500 = 1200. Testing le > ls also rules out a division by zero when no loop is set.
    if (le > ls && p >= le)
        return ls + (p - le) % (le - ls);
    // Without a loop to fold into, the position stops at the take's end.
    return std::min (p, player.takeLength());
}

void MainComponent::setStatus (const juce::String& text)
{
    status = text;
    // Set anew on every call, even when the text is the same.
    statusTicks = 150;
    repaint (statusArea);
}
} // namespace orv
