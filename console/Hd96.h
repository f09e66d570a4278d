#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/** The HD96's messages: subscriptions the program sends and the value updates it reads. */
namespace orv
{
// Common start of the current-scene and current-scene-name paths.
extern const char* const scenePrefix;

constexpr int hdInputs = 128;

std::vector<uint8_t> hdSubscribe (const juce::String& path);

// The 130 paths in the order they are subscribed: scene, scene name, then inputs 0 to 127.
juce::StringArray hdSubscriptionPaths();

// The READY command announcing a DEALER from this address.
std::vector<uint8_t> hdReady (const juce::String& ipAddress);

// UTF-8 bytes from the peer as text, never reading past `size` whatever the bytes are.
juce::String hdText (const uint8_t* data, size_t size);

struct HdUpdate
{
    enum Kind
    {
        inputName,
        sceneValue,
        sceneName
    };

    Kind kind = inputName;
    int input = -1; // zero-based, for inputName
    juce::String value;
};

// The followed paths are about 60 bytes and names a few dozen characters: longer paths are
// skipped undecoded, longer values cut (at a character boundary).
constexpr size_t hdMaxPathBytes = 256;
constexpr size_t hdMaxValueBytes = 1024;

// Hands `use` each update of one pushed message body that the link follows, in order, as the
// fields are walked: nothing is collected, so a body of millions of tiny fields costs no memory.
// `keepGoing` is asked every few thousand fields. False when it or `use` ended the walk early.
bool hdEachUpdate (const uint8_t* body, size_t size, const std::function<bool (const HdUpdate&)>& use,
                   const std::function<bool()>& keepGoing = {});
} // namespace orv
