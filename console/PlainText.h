#pragma once
#include <juce_core/juce_core.h>

/** Folds a name for tolerant comparison: lower case, common accents dropped, punctuation to
    single spaces, trimmed. "Hey-Jude (Live)" and "hey  jude live" give "hey jude live". */
namespace orv
{
juce::String plainText (const juce::String& text);
}
