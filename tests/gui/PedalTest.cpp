// The MIDI pedal: command codes, learning, the 300 ms guard, the two actions, SSL Live program
// changes as scenes, and the pedal dialog. MIDI arrives on a thread of its own, as from a device.
#include "console/PedalDialog.h"
#include "tests/gui/ConsoleFixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace orv;
using namespace orv::test;
using M = juce::MidiMessage;

constexpr int cc64 = (2 << 16) | (1 << 8) | 64; // CC 64 on channel 1

// Sends messages to the engine from another thread, at the pedal clock's given times.
struct Device
{
    explicit Device (ConsoleRig& rig) : r (rig)
    {
        r.m.pedalClock = [this] { return now.load(); };
    }

    void send (const M& message, juce::uint32 at)
    {
        std::thread midi ([&] {
            now = at;
            r.harness.engine.handleIncomingMidiMessage (nullptr, message);
        });
        midi.join();
        pumpFor (10);
    }

    ConsoleRig& r;
    std::atomic<juce::uint32> now { 100000 };
};

int markers (ConsoleRig& r)
{
    int n = 0;
    for (const auto& mk : r.m.show->markers)
        n += mk.take == r.m.takeId ? 1 : 0;
    return n;
}

TEST (Pedal, CommandCodesAreTakenFromPressesOnly)
{
    struct Case
    {
        const char* what;
        M message;
        int code;
    };
    const Case cases[] = {
        { "note on", M::noteOn (3, 60, (juce::uint8) 100), (1 << 16) | (3 << 8) | 60 },
        { "note on at velocity 0 is a release", M::noteOn (3, 60, (juce::uint8) 0), 0 },
        { "note off", M::noteOff (3, 60), 0 },
        { "controller pressed", M::controllerEvent (1, 64, 127), cc64 },
        { "controller at 64", M::controllerEvent (16, 20, 64), (2 << 16) | (16 << 8) | 20 },
        { "controller released", M::controllerEvent (1, 64, 63), 0 },
        { "program change", M::programChange (2, 127), (3 << 16) | (2 << 8) | 127 },
        { "pitch bend", M::pitchWheel (1, 9000), 0 },
        { "clock", M::midiClock(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainComponent::midiCommand (c.message), c.code) << c.what;
    EXPECT_EQ (PedalDialog::commandText (cc64), "CC 64, canal 1");
    EXPECT_EQ (PedalDialog::commandText ((1 << 16) | (3 << 8) | 60), "Note 60, canal 3");
    EXPECT_EQ (PedalDialog::commandText ((3 << 16) | (2 << 8) | 7), "Program 7, canal 2");
    EXPECT_EQ (PedalDialog::commandText (0), "Aucune commande");
}

TEST (Pedal, LearningTakesTheFirstPressAndOneCommandDrivesOneAction)
{
    ConsoleRig r;
    Device device (r);
    r.m.pedalDialog();
    EXPECT_EQ (r.presentedTitle, juce::String::fromUTF8 ("Pédale MIDI"));
    auto& dialog = dynamic_cast<PedalDialog&> (*r.presented);
    EXPECT_EQ (dialog.getWidth(), 520);
    EXPECT_EQ (dialog.getHeight(), 190);
    dialog.resized();
    EXPECT_EQ (dialog.learnButtons[0].getBounds(), juce::Rectangle<int> (270, 22, 120, 32));
    EXPECT_EQ (dialog.clearButtons[0].getBounds(), juce::Rectangle<int> (398, 22, 104, 32));
    EXPECT_EQ (dialog.learnButtons[1].getBounds(), juce::Rectangle<int> (270, 78, 120, 32));
    EXPECT_EQ (dialog.clearButtons[1].getBounds(), juce::Rectangle<int> (398, 78, 104, 32));

    dialog.learnButtons[0].triggerClick();
    pumpFor (10);
    EXPECT_EQ (r.m.pedalLearn.load(), 1);
    EXPECT_EQ (dialog.learnButtons[0].getButtonText(), "APPUYEZ...");
    device.send (M::controllerEvent (1, 64, 0), 100000); // a release is not usable: still learning
    EXPECT_EQ (r.m.pedalLearn.load(), 1);
    device.send (M::controllerEvent (1, 64, 127), 100010);
    EXPECT_EQ (r.m.pedalLearn.load(), 0);
    EXPECT_EQ (r.m.pedalNotes[0].load(), cc64);
    EXPECT_EQ (r.m.settings.getIntValue ("midiRevoir"), cc64);
    EXPECT_EQ (dialog.learnButtons[0].getButtonText(), "APPRENDRE") << "told by onPedalLearnt";
    EXPECT_EQ (markers (r), 0) << "the learning press does nothing else";

    // The same command learnt for the next title leaves the marker without one.
    dialog.learnButtons[1].triggerClick();
    pumpFor (10);
    device.send (M::controllerEvent (1, 64, 127), 101000);
    EXPECT_EQ (r.m.pedalNotes[1].load(), cc64);
    EXPECT_EQ (r.m.pedalNotes[0].load(), 0);
    EXPECT_EQ (r.m.settings.getIntValue ("midiRevoir"), 0);
    EXPECT_EQ (r.m.settings.getIntValue ("midiSuivant"), cc64);

    dialog.clearButtons[1].triggerClick();
    pumpFor (10);
    EXPECT_EQ (r.m.pedalNotes[1].load(), 0);
    EXPECT_EQ (r.m.settings.getValue ("midiSuivant", "x"), "");
    EXPECT_EQ (r.m.settings.getIntValue ("midiSuivant", 5), 0);

    // Closing ends learning and the dialog's hook.
    dialog.learnButtons[0].triggerClick();
    pumpFor (10);
    r.presented = nullptr;
    EXPECT_EQ (r.m.pedalLearn.load(), 0);
    EXPECT_FALSE ((bool) r.m.onPedalLearnt);
}

TEST (Pedal, PressesDropMarkersAndStartTheNextTitleWhereTheyHappenedGuarded)
{
    ConsoleRig r ([] (juce::PropertiesFile& s) {
        s.setValue ("midiRevoir", cc64);
        s.setValue ("midiSuivant", (1 << 16) | (1 << 8) | 36);
    });
    Device device (r);
    EXPECT_EQ (r.m.pedalNotes[0].load(), cc64) << "read from the settings";
    r.setlist ({ "Intro", "Final" });

    // Not recording: the next-title pedal does nothing.
    device.send (M::noteOn (1, 36, (juce::uint8) 90), 200000);
    EXPECT_TRUE (r.songs().empty());

    r.startRecording();
    r.feed (10);
    const auto pressed = r.recorded();
    device.send (M::controllerEvent (1, 64, 127), 300000);
    r.feed (10); // handled later: the marker stays where the pedal was pressed
    device.send (M::controllerEvent (1, 64, 0), 300100);   // release
    device.send (M::controllerEvent (1, 64, 127), 300200); // 200 ms after the first: guarded
    device.send (M::controllerEvent (1, 64, 127), 300299); // 299 ms: guarded
    EXPECT_EQ (markers (r), 1);
    device.send (M::controllerEvent (1, 64, 127), 300300); // 300 ms after the last accepted press
    EXPECT_EQ (markers (r), 2);
    EXPECT_EQ (r.m.show->markers.front().position, pressed);
    EXPECT_EQ (r.m.show->markers.back().position, r.recorded());

    device.send (M::noteOn (1, 36, (juce::uint8) 90), 300310); // each action has its own guard
    device.send (M::noteOn (1, 36, (juce::uint8) 90), 300400);
    r.feed (2);
    device.send (M::noteOn (1, 36, (juce::uint8) 90), 300800);
    const auto songs = r.songs();
    ASSERT_EQ (songs.size(), 2u);
    EXPECT_EQ (songs[0].first, "Intro");
    EXPECT_EQ (songs[1].first, "Final");
    EXPECT_EQ (songs[1].second, r.recorded());

    device.send (M::controllerEvent (2, 64, 127), 301000); // another channel: another command
    EXPECT_EQ (markers (r), 2);
}

TEST (Pedal, SslProgramChangesOnTheConsoleChannelAreScenes)
{
    ConsoleRig r;
    Device device (r);
    r.setlist ({ "Final", "Rappel" });
    r.m.tour->scenes = juce::StringArray { "5 = Final" };
    r.m.console.start ({ 3, "", 0, 19311, 2 }); // SSL Live, OSC on 19311, MIDI channel 2
    ASSERT_NE (r.m.console.state.load(), 0);
    r.startRecording();
    r.feed (6);
    const auto seen = r.recorded();

    device.send (M::programChange (3, 4), 1000); // another channel
    EXPECT_TRUE (r.songs().empty());
    device.send (M::programChange (2, 4), 2000);
    r.feed (4);
    pumpFor (20);
    ASSERT_EQ (r.songs().size(), 1u);
    EXPECT_EQ (r.songs()[0], std::make_pair (juce::String ("Final"), seen));
    EXPECT_EQ (r.m.console.state.load(), 2);
    EXPECT_EQ (r.m.console.status(), juce::String::fromUTF8 ("Program Change reçu"));
    EXPECT_EQ (r.m.console.lastScene().number, "5");
    EXPECT_EQ (r.m.status, juce::String::fromUTF8 ("Console : scène 5"));

    // While learning, the program change is a pedal command, not a scene.
    r.m.pedalLearn = 2;
    device.send (M::programChange (2, 0), 3000);
    EXPECT_EQ (r.m.pedalNotes[1].load(), (3 << 16) | (2 << 8) | 0);
    EXPECT_EQ (r.m.console.lastScene().number, "5");
    // And a program change bound to a pedal is the pedal's.
    device.send (M::programChange (2, 0), 4000);
    EXPECT_EQ (r.m.console.lastScene().number, "5");
    ASSERT_EQ (r.songs().size(), 2u) << "the next title";
    EXPECT_EQ (r.songs()[1].first, "Rappel");

    // An idle link takes no scene.
    r.m.console.start ({});
    device.send (M::programChange (2, 6), 5000);
    EXPECT_EQ (r.songs().size(), 2u);
    EXPECT_EQ (r.m.console.lastScene().number, "");
}

// A flood of usable messages never piles more than a bounded number of posts in the queue.
TEST (Pedal, MidiFloodPostsABoundedNumber)
{
    ConsoleRig r;
    r.m.pedalNotes[0] = cc64;
    std::thread midi ([&] {
        for (int i = 0; i < 5000; ++i)
            r.harness.engine.handleIncomingMidiMessage (nullptr, M::controllerEvent (1, 64, 127));
    });
    midi.join();
    EXPECT_LE (r.m.midiPending.load(), 64);
    pumpFor (50);
    EXPECT_EQ (r.m.midiPending.load(), 0);
}

TEST (Pedal, DialogOutlivesTheMainComponentSafely)
{
    ConsoleRig r;
    r.m.pedalDialog();
    auto dialog = std::move (r.presented);
    auto& d = dynamic_cast<PedalDialog&> (*dialog);
    r.harness.main = nullptr;
    EXPECT_EQ (d.owner.getComponent(), nullptr);
    d.learnButtons[0].triggerClick();
    d.clearButtons[1].triggerClick();
    pumpFor (20);
    d.update();
    juce::Image image (juce::Image::ARGB, 520, 190, true);
    juce::Graphics g (image);
    d.paint (g);
    dialog = nullptr; // its destructor no longer reaches the main component
}
} // namespace
