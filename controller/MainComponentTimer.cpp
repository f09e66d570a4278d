#include "controller/MainComponent.h"

#include <cmath>

namespace orv
{
using orvo::ui::Palette;

// The 33 ms heartbeat. The watch over a running recording (interface lost or back, disk
// errors, lost samples) and the views' periodic work arrive with the recording and the views.
void MainComponent::timerCallback()
{
    ++ticks;

    if (stopCountdown > 0)
    {
        --stopCountdown;
        if (stopCountdown == 0)
            refreshAll();
        else if (stopCountdown % 8 == 0)
        {
            stopButton.highlight = ! stopButton.highlight;
            stopButton.repaint();
        }
    }

    if (statusTicks > 0 && --statusTicks == 0)
    {
        status.clear();
        repaint (statusArea);
    }

    {
        const int state = console.state.load();
        const int v = state == 2 ? 1 : state == 3 ? 2 : 0;
        if (v != consoleShown)
        {
            juce::Colour colour = Palette::green;
            if (state == 3)
            {
                setStatus ("Console : " + console.status());
                colour = Palette::red;
            }
            consoleShown = v;
            consoleButton.setColour (juce::TextButton::buttonOnColourId, colour);
            consoleButton.setToggleState (state == 2 || state == 3, juce::dontSendNotification);
            consoleButton.repaint();
        }
    }

    {
        const bool playing = playerPlaying();
        if (playButton.getToggleState() != playing)
        {
            playButton.setToggleState (playing, juce::dontSendNotification);
            playButton.repaint();
        }
        wasPlaying = playing;
    }

    if (ticks % 90 == 0)
        engine.refreshMidi();
    if (ticks % 30 == 1)
        updateInfo();

    if (alert != shownAlert)
    {
        shownAlert = alert;
        resized();
        repaint();
    }

    for (size_t i = 0; i < (size_t) maxTracks; ++i)
    {
        const float p = engine.meters[i].exchange (0.0f);
        const float dB = p > 0.0f ? std::max (20.0f * std::log10 (p), -100.0f) : -100.0f;
        level[i] = std::max (level[i] - 1.0f, dB);
        if (dB >= hold[i])
        {
            hold[i] = dB;
            holdAge[i] = 0;
        }
        else
        {
            const int a = holdAge[i]++;
            if (a >= 45)
                hold[i] = std::max (hold[i] - 1.0f, level[i]);
        }
        highest[i] = std::max (highest[i], dB);
        if (p >= 0.9999f)
            clip[i] = true;
    }

    repaint (clockArea);
}
} // namespace orv
