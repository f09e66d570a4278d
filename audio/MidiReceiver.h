#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/** The engine's slot for the receiver of incoming MIDI: set and cleared on the message thread
    while MIDI threads keep calling it. Setting returns only once no MIDI thread is still inside
    the previous receiver, so whatever that receiver captured may be destroyed right after.
    The calling side touches atomics only. */
namespace orv
{
class MidiReceiver
{
public:
    using Function = std::function<void (const juce::MidiMessage&)>;

    MidiReceiver() = default;
    ~MidiReceiver() { set ({}); }

    MidiReceiver& operator= (Function receiver)
    {
        set (std::move (receiver));
        return *this;
    }
    MidiReceiver& operator= (std::nullptr_t)
    {
        set ({});
        return *this;
    }

    explicit operator bool() const noexcept { return current.load() != nullptr; }

    // MIDI thread: hands the message to the receiver, if one is set.
    void operator() (const juce::MidiMessage& message) const
    {
        // Entering before looking lets the setter see every call that may hold the old one.
        inside.fetch_add (1);
        if (auto* receiver = current.load())
            (*receiver) (message);
        inside.fetch_sub (1);
    }

    // Message thread only.
    void set (Function receiver)
    {
        auto fresh = receiver ? std::make_unique<Function> (std::move (receiver)) : nullptr;
        current.store (fresh.get());
        while (inside.load() != 0)
            std::this_thread::yield();
        owned = std::move (fresh); // the previous receiver goes here, no call is inside it
    }

private:
    std::atomic<Function*> current { nullptr };
    mutable std::atomic<int> inside { 0 };
    std::unique_ptr<Function> owned;

    JUCE_DECLARE_NON_COPYABLE (MidiReceiver)
};
} // namespace orv
