#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace orvo::ui
{
/** French for the framework's own texts: the file choosers, the audio device selector, the alert
    windows and the text editors' menu. */
struct FrameworkTexts
{
    /** Each English text the framework passes through its translation, with its French. */
    static const std::vector<std::pair<const char*, const char*>>& pairs();

    /** Makes them the framework's current translation; call before any of its components is built
        (their texts are translated once, when they are made). */
    static void install();

    /** Texts the framework builds without translating them, in French: file sizes ("12 bytes",
        "1.5 MB"), file dates ("21 Dec '26 21:40") and buffer sizes ("256 samples (5.3 ms)").
        Anything else comes back as it was. */
    static juce::String french (const juce::String& text);
};
} // namespace orvo::ui
