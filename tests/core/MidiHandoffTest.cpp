#include "audio/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using namespace orv;

// What a receiver captures: the main component in the program. Plain (non-atomic) fields, so
// that ThreadSanitizer sees any call that reaches it after it was handed back.
struct Owner
{
    bool alive = true;
    int calls = 0;
};

// A MIDI thread calls the engine as a device would while the message thread installs
// receivers, clears them and destroys what they captured at once.
TEST (MidiHandoff, ClearedReceiverIsNeverCalledAgain)
{
    Engine engine;
    std::atomic<bool> stop { false };
    std::atomic<int> lateCalls { 0 };
    std::atomic<long> delivered { 0 };

    std::thread midi ([&] {
        const auto cc = juce::MidiMessage::controllerEvent (1, 64, 127);
        while (! stop.load())
            engine.handleIncomingMidiMessage (nullptr, cc);
    });

    for (int round = 0; round < 2000; ++round)
    {
        auto owner = std::make_unique<Owner>();
        auto* o = owner.get();
        engine.onMidi = [o, &lateCalls, &delivered] (const juce::MidiMessage&) {
            if (! o->alive)
                lateCalls.fetch_add (1);
            ++o->calls;
            delivered.fetch_add (1);
        };
        std::this_thread::yield();
        engine.onMidi = nullptr;
        owner->alive = false;
        owner.reset();
    }
    stop = true;
    midi.join();

    EXPECT_EQ (lateCalls.load(), 0);
    EXPECT_GT (delivered.load(), 0) << "the MIDI thread never reached a receiver";
    EXPECT_FALSE ((bool) engine.onMidi);
}

// Replacing one receiver by another hands over without a gap in which a call sees neither.
TEST (MidiHandoff, ReplacedReceiverHandsOverWhileCalled)
{
    Engine engine;
    std::atomic<int> first { 0 }, second { 0 };
    engine.onMidi = [&] (const juce::MidiMessage&) { first.fetch_add (1); };

    std::atomic<bool> stop { false };
    std::thread midi ([&] {
        const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
        while (! stop.load())
            engine.handleIncomingMidiMessage (nullptr, note);
    });
    while (first.load() == 0)
        std::this_thread::yield();
    engine.onMidi = [&] (const juce::MidiMessage&) { second.fetch_add (1); };
    const int firstAtSwap = first.load();
    while (second.load() == 0)
        std::this_thread::yield();
    stop = true;
    midi.join();

    // After the assignment returned, the old receiver got no further call.
    EXPECT_EQ (first.load(), firstAtSwap);
    EXPECT_GT (second.load(), 0);
}
} // namespace
