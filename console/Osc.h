#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

/** The little of OSC 1.0 the console link speaks: value queries out, messages in. */
namespace orv
{
struct OscMessage
{
    juce::String address;
    juce::StringArray args; // every argument as text
};

// A message to `address` + "/?" with no arguments: how a DiGiCo is asked for a value.
juce::MemoryBlock oscQuery (const juce::String& address);

// Decodes one datagram, bundles included. Malformed input yields what could be read.
std::vector<OscMessage> oscParse (const void* data, size_t size);
} // namespace orv
