/*
 * Draws the main window's background, recessed panels and text lines, and prepares the text they
 * show. The timer calls updateInfo every 30 ticks, about once a second; it stores the disk and
 * system lines, feeds the disk forecast to the heartbeat and asks for a repaint, so that painting
 * itself reads no disk or CPU figures. The clock, banner and device texts are instead built during
 * painting. The timer also calls repaintClockIfChanged on every tick, which repaints the clock
 * only when its visible state differs.
 */
#include "controller/InfoText.h"
#include "controller/MainComponent.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

void MainComponent::paint (juce::Graphics& g)
{
    OrvoLookAndFeel::paintMetal (g, getLocalBounds().toFloat());
    OrvoLookAndFeel::paintRecess (g, clockArea.toFloat(), Palette::lcd, 4.0f);
    OrvoLookAndFeel::paintRecess (g, transportArea.toFloat(), Palette::metalDark, 6.0f);
    OrvoLookAndFeel::paintRecess (g, infoArea.toFloat(), Palette::lcd, 4.0f);

    {
        auto box = infoArea.reduced (10, 5);
        g.setFont (OrvoLookAndFeel::sans (12.0f, false));
        // Cutting the top half off also shrinks box, which is then the lower half where the system
        // line goes.
        const auto upper = box.removeFromTop (box.getHeight() / 2);
        // each destination in the colour of its own forecast
        const auto colour = [] (health::DiskLevel forecast) {
            return forecast == health::DiskLevel::critical ? Palette::red : forecast == health::DiskLevel::low ? Palette::amber : Palette::ink;
        };
        // infoCopyFrom is the length of the first part, set by updateInfo; with no text about the
        // copy it equals the whole length and copyPart is empty.
        const auto main = infoDisk.substring (0, infoCopyFrom), copyPart = infoDisk.substring (infoCopyFrom);
        g.setColour (colour (diskLevel));
        g.drawText (main, upper, juce::Justification::centredLeft, true);
        if (copyPart.isNotEmpty())
        {
            g.setColour (colour (beat.copyLevel));
            // The second part starts where the first one ends, measured in the font set above:
            // changing the font between the two draws would make them overlap or drift apart.
            g.drawText (copyPart, upper.withTrimmedLeft (juce::roundToInt (g.getCurrentFont().getStringWidthFloat (main))),
                        juce::Justification::centredLeft, true);
        }
        g.setColour (Palette::green.interpolatedWith (Palette::ink, 0.35f));
        g.drawText (infoSystem, box, juce::Justification::centredLeft, true);
    }

    {
        auto box = clockArea.reduced (12, 0);
        const bool recording = isRecording() && ! waitingForDevice; // a lost take shows as ended at once
        if (recording)
        {
            const auto dotZone = box.removeFromLeft (std::min (box.getWidth(), 14));
            const auto dot = juce::Rectangle<float> (12.0f, 12.0f).withCentre (dotZone.toFloat().getCentre());
            // Bright for ticks 0 to 14, dim for 15 to 29, and so on. repaintClockIfChanged uses
            // the same division to detect the blink, so both must change together.
            g.setColour (Palette::red.withAlpha ((ticks / 15) % 2 == 0 ? 1.0f : 0.35f));
            g.fillEllipse (dot);
        }
        g.setFont (OrvoLookAndFeel::sans (26.0f, true));
        g.setColour (recording ? Palette::red : Palette::ink);
        g.drawText (clockNow(), box, juce::Justification::centred, false);
    }

    if (! bannerArea.isEmpty())
    {
        const auto band = bannerArea.reduced (10, 3);
        g.setColour (Palette::red);
        g.fillRoundedRectangle (band.toFloat(), 5.0f);
        const auto text = bannerText();
        const bool two = text.containsChar ('\n'); // a save error beside the message: a line each
        g.setColour (juce::Colours::white);
        g.setFont (OrvoLookAndFeel::sans (two ? 12.0f : 15.0f, true));
        // Long text is squeezed to 70% of its width at most before it is cut short.
        g.drawFittedText (text, band.reduced (12, 0), juce::Justification::centredLeft, two ? 2 : 1, 0.7f);
    }

    g.setColour (Palette::metalDark);
    g.fillRect (statusArea);
    {
        auto box = statusArea.reduced (12, 0);
        g.setFont (OrvoLookAndFeel::sans (12.0f, false));
        // Half the bar is reserved for the device, so a long status is shortened instead of
        // running into it.
        const auto right = box.removeFromRight (box.getWidth() / 2);
        g.setColour (Palette::inkSoft);
        g.drawText (deviceSummary(), right, juce::Justification::centredRight, true);
        if (status.isNotEmpty())
        {
            g.setColour (Palette::amber);
            g.drawText (status, box, juce::Justification::centredLeft, true);
        }
    }
}

juce::String MainComponent::clockNow() const
{
    const Take* take = openTakeRecord();
    return info::clockText (currentPosition(), take != nullptr ? take->sampleRate : 48000.0);
}

void MainComponent::repaintClockIfChanged()
{
    // The clock counts seconds and its dot blinks every 15 ticks: repainting it on every tick
    // drew the same pixels 30 times a second.
    const bool recording = isRecording() && ! waitingForDevice;
    auto shown = clockNow();
    // This suffix is never drawn: it makes the compared text differ at each blink phase, even
    // within the same second.
    if (recording)
        shown << ((ticks / 15) % 2 == 0 ? " *" : " .");
    if (shown == clockShown)
        return;
    clockShown = shown;
    repaint (clockArea);
}

juce::String MainComponent::deviceSummary() const
{
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        return info::deviceLine (device->getName(), engine.sampleRate.load(), engine.numInputs.load(),
                                 engine.numOutputs.load());
    return "Aucune interface audio";
}

void MainComponent::updateInfo()
{
    // Outside a recording the forecast uses the bit depth set for the next take; during one, the
    // take's own depth and track count.
    int bits = recordBits, tracks = 0;
    const Take* take = openTakeRecord();
    if (isRecording() && take != nullptr)
    {
        bits = take->bits;
        tracks = (int) take->tracks.size();
    }
    else if (tour != nullptr)
    {
        for (int t = 0; t < maxTracks; ++t)
        {
            // A track counts when it is armed and patched to an active input. The range test comes
            // first because the input number indexes inputActive.
            const int input = engine.patchIn[t].load();
            if (input >= 0 && input < maxTracks && engine.inputActive[input].load()
                && t < (int) tour->channels.size() && tour->channels[(size_t) t].armed)
                ++tracks;
        }
    }

    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    const double rate = deviceRate > 0 ? deviceRate : 48000.0;
    const std::int64_t freeBytes = tour != nullptr ? tour->dir.getBytesFreeOnVolume() : 0;
    infoDisk = info::diskLine (freeBytes, tracks, bits, rate);
    // Taken before the copy's text is appended, as paint splits the line here.
    infoCopyFrom = infoDisk.length();
    infoDisk << mirrorInfo (tracks, bits, rate);
    Heartbeat::Reading disk;
    disk.event = Heartbeat::Event::diskRead;
    disk.diskSeconds = health::secondsLeft (freeBytes, tracks, bits, rate);
    if (const auto copyRoot = mirrorRoot(); copyRoot.isDirectory())
        disk.copySeconds = health::secondsLeft (copyRoot.getBytesFreeOnVolume(), tracks, bits, rate);
    disk.otherMessage = alert.isNotEmpty();
    // Only the alert of this step is used, and without one the current message stays.
    if (const auto a = heartbeat (disk, juce::Time::currentTimeMillis()); a.alert)
        alert = *a.alert;

    const double p = info::processCpuSeconds();
    const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    int cpu = 0;
    // The first call has no earlier reading, and a clock that has not advanced would divide by
    // zero: both show 0.
    if (lastWallTime > 0 && lastWallTime < t)
    {
        const int cores = juce::SystemStats::getNumCpus();
        // Share of the whole machine, not of one core: 0.8 s of CPU time over 1 s on 4 cores gives
        // 20.
        cpu = juce::roundToInt ((p - lastCpuTime) * 100.0 / (t - lastWallTime) / (cores < 2 ? 1 : cores));
    }
    lastCpuTime = p;
    lastWallTime = t;

    infoSystem = info::systemLine (cpu, device != nullptr, device != nullptr ? device->getCurrentBufferSizeSamples() : 0,
                                   rate, bits);
    repaint (infoArea);
}
} // namespace orv
