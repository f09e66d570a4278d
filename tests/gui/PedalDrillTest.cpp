// Drill: a recording on a JACK dummy server, and a thread that calls the engine's MIDI
// callback as a MIDI input would. Learning CC 64 and pressing it drops markers where it was
// pressed; a second press 200 ms after an accepted one is ignored, one 300 ms after is not; an
// SSL Live program change starts its title where it arrived.
#include "console/PedalDialog.h"
#include "tests/gui/ConsoleJackRig.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace orv;
using namespace orv::test;
using M = juce::MidiMessage;

TEST (DrillPedal, LearntPedalAndProgramChangesActWhereTheyHappened)
{
    ConsoleJackRig r (4);
    ASSERT_TRUE (r.jack.running()) << r.jack.log();
    ASSERT_TRUE (r.opened);
    auto& m = r.m;
    auto& engine = r.harness.engine;
    const juce::StringArray setlist { "Intro", "Rappel" };
    m.tour->setlist = setlist;
    m.tour->scenes = juce::StringArray { "5 = Rappel" };
    m.saveTour();
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    m.show->setlist = setlist;

    // The guard compares press times; the device thread gives its own, so that a loaded machine
    // can't stretch 200 ms into 300.
    std::atomic<juce::uint32> pressTime { 0 };
    m.pedalClock = [&] { return pressTime.load(); };

    std::unique_ptr<juce::Component> dialog;
    m.presentDialog = [&] (const juce::String&, juce::Component* c) { dialog.reset (c); };
    m.pedalDialog();
    auto& pedal = dynamic_cast<PedalDialog&> (*dialog);
    pedal.learn (1);

    struct Press
    {
        int atMs;   // after the first press
        M message;
        std::int64_t before = 0, after = 0;
    };
    std::vector<Press> presses {
        { 0, M::controllerEvent (1, 64, 127) },   // accepted
        { 100, M::controllerEvent (1, 64, 0) },   // release: nothing
        { 200, M::controllerEvent (1, 64, 127) }, // 200 ms after: ignored
        { 300, M::controllerEvent (1, 64, 127) }, // 300 ms after the accepted one: a marker
        { 600, M::controllerEvent (1, 64, 127) }, // 300 ms after that: a marker
        { 900, M::programChange (2, 4) },         // SSL Live scene 5 on the console's channel
        { 1000, M::programChange (3, 4) },        // another channel: nothing
    };

    HeldPort listen;
    listen.release(); // the link binds it now
    m.console.start ({ 3, "", 0, listen.port, 2 });
    std::atomic<bool> learnt { false }, done { false };
    std::thread device ([&] {
        pressTime = 50000;
        engine.handleIncomingMidiMessage (nullptr, M::controllerEvent (1, 64, 127)); // learnt
        while (! learnt.load())
            juce::Thread::sleep (5);
        juce::Thread::sleep (500);
        const auto start = juce::Time::getMillisecondCounter();
        for (auto& p : presses)
        {
            while ((int) (juce::Time::getMillisecondCounter() - start) < p.atMs)
                juce::Thread::sleep (1);
            pressTime = 60000 + (juce::uint32) p.atMs;
            p.before = engine.recorder.total.load();
            engine.handleIncomingMidiMessage (nullptr, p.message);
            p.after = engine.recorder.total.load();
        }
        done = true;
    });
    r.serveUntil ([&] {
        if (m.pedalNotes[0].load() != 0)
            learnt = true;
        return done.load();
    },
                  20000);
    device.join();
    r.serveUntil ([] { return false; }, 300); // the last posts

    EXPECT_EQ (m.pedalNotes[0].load(), (2 << 16) | (1 << 8) | 64);
    EXPECT_EQ (PedalDialog::commandText (m.pedalNotes[0].load()), "CC 64, canal 1");
    EXPECT_EQ (pedal.learnButtons[0].getButtonText(), "APPRENDRE");

    std::vector<std::int64_t> markers;
    for (const auto& mk : m.show->markers)
        markers.push_back (mk.position);
    ASSERT_EQ (markers.size(), 3u);
    const int accepted[] = { 0, 3, 4 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_GE (markers[(size_t) i], presses[(size_t) accepted[i]].before) << i;
        EXPECT_LE (markers[(size_t) i], presses[(size_t) accepted[i]].after) << i;
    }

    ASSERT_EQ (m.show->songs.size(), 1u);
    EXPECT_EQ (m.show->songs[0].title, "Rappel");
    EXPECT_GE (m.show->songs[0].position, presses[5].before);
    EXPECT_LE (m.show->songs[0].position, presses[5].after);
    EXPECT_EQ (m.console.lastScene().number, "5");
    dialog = nullptr;
}
} // namespace
