/*
 * Checks the text and the pixels of the main window by rendering it into images. The info tests
 * compare the formatting functions with tables of expected strings, then let updateInfo build the
 * same lines from a tour, the engine's active inputs and the bit depth. The paint tests set fields
 * of the component directly, render it, and count or probe pixels against Palette. An image shows
 * only the state at the time of the call, so the state is changed first, timerCallback or resized
 * is called where areas may move, and the window is rendered again.
 */
#include "tests/gui/MainComponentHarness.h"

#include "controller/InfoText.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::Palette;

juce::Image snapshot (MainComponent& m)
{
    // The last argument clears the image to transparent, so a pixel the window fails to paint
    // differs from the opaque palette colours.
    juce::Image image (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
    juce::Graphics g (image);
    // Paints the component and its children synchronously, so no message loop has to run before
    // the pixels are read.
    m.paintEntireComponent (g, true);
    return image;
}

// Pixels of `area` that differ from `background`.
int inkedPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // The match must be exact: the soft edge of a glyph counts as ink too. The thresholds in the
    // tests are therefore set well below a full count and only tell text from none.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y) != background ? 1 : 0;
    return n;
}

TEST (MainInfoText, Clock)
{
    struct Case
    {
        std::int64_t position;
        double rate;
        const char* text;
    };
    // The last row shows that the given rate is used: 441000 samples are 10 s at 44100 Hz, but
    // would read 00:00:09 at 48000 Hz.
    const Case cases[] = {
        { 0, 48000, "00:00:00" },
        { 10LL * 3600 * 48000, 48000, "10:00:00" },
        { (59 * 60 + 59) * 48000LL + 47999, 48000, "00:59:59" }, // rounded toward zero
        { 125LL * 3600 * 44100, 44100, "125:00:00" },            // hours are not limited
        { 441000, 44100, "00:00:10" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (info::clockText (c.position, c.rate), c.text) << c.position;
}

TEST (MainInfoText, DiskLine)
{
    struct Case
    {
        std::int64_t freeBytes;
        int tracks, bits;
        double rate;
        const char* text;
    };
    // Time left is free bytes / (tracks * bits / 8 * rate). First row: 24 * 3 * 48000 = 3456000
    // bytes per second, so 25289 s, which is 7 h 01 with the odd seconds dropped. Go counts 10^9
    // bytes, and the decimal disappears for the sizes of 100 Go and above.
    const Case cases[] = {
        { 87'400'000'000LL, 24, 24, 48000, "DISQUE 87.4 Go  7 h 01" },     // 25289 s left
        { 87'400'000'000LL, 0, 24, 48000, "DISQUE 87.4 Go" },              // nothing armed: no estimate
        { 100'000'000'000LL, 1, 24, 48000, "DISQUE 100 Go  >99 h" },       // 192.9 h
        { 512'340'000'000LL, 128, 24, 48000, "DISQUE 512 Go  7 h 43" },    // 27794 s
        { 1'000'000'000LL, 2, 16, 44100, "DISQUE 1.0 Go  1 h 34" },        // 5668 s
        { 0, 8, 24, 48000, "DISQUE 0.0 Go" },                              // no free space known
    };
    for (const auto& c : cases)
        EXPECT_EQ (info::diskLine (c.freeBytes, c.tracks, c.bits, c.rate), c.text) << c.freeBytes;
}

TEST (MainInfoText, SystemAndDeviceLines)
{
    // The load is padded to three characters and held within 0 to 100, so 140 gives 100 and -3
    // gives 0. Without an interface, the buffer size and rate give way to one fixed text. Here
    // 48000 reads 48 kHz, whereas deviceLine keeps the decimal and writes 48.0 kHz.
    EXPECT_EQ (info::systemLine (12, true, 256, 48000, 24), "CPU  12%  256 smp  48 kHz  WAV24");
    EXPECT_EQ (info::systemLine (5, true, 512, 44100, 16), "CPU   5%  512 smp  44.1 kHz  WAV16");
    EXPECT_EQ (info::systemLine (100, true, 64, 96000, 24), "CPU 100%  64 smp  96 kHz  WAV24");
    EXPECT_EQ (info::systemLine (140, false, 0, 48000, 24), "CPU 100%  sans interface  WAV24");
    EXPECT_EQ (info::systemLine (-3, false, 0, 48000, 16), "CPU   0%  sans interface  WAV16");
    EXPECT_EQ (info::deviceLine ("Dummy", 48000, 128, 64), juce::String::fromUTF8 ("Dummy, 48.0 kHz, 128 entrées, 64 sorties"));
    EXPECT_EQ (info::deviceLine ("X", 44100, 2, 2), juce::String::fromUTF8 ("X, 44.1 kHz, 2 entrées, 2 sorties"));
}

TEST (MainInfoText, UpdateInfoCountsArmedTracksOnActiveInputs)
{
    // Declared before the harness, so it is destroyed after it and outlives the component that
    // works in the folder.
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root); // Alpha: 4 tracks fed by inputs 3, 2, 1, 0
    auto& m = *h.main;

    m.updateInfo();
    EXPECT_TRUE (m.infoDisk.startsWith ("DISQUE ")) << m.infoDisk;
    EXPECT_FALSE (m.infoDisk.contains (" h")) << m.infoDisk; // no active input, so nothing to record
    EXPECT_TRUE (m.infoSystem.startsWith ("CPU ")) << m.infoSystem;
    EXPECT_TRUE (m.infoSystem.endsWith ("%  sans interface  WAV24")) << m.infoSystem;
    // The real load varies from run to run, so only the length is compared; the padding keeps it
    // constant.
    EXPECT_EQ (m.infoSystem.length(), juce::String ("CPU   0%  sans interface  WAV24").length());

    // The fixture's inputs run in reverse, so input 0 belongs to the channel at index 3. One armed
    // channel with an active input is enough for an estimate.
    h.engine.inputActive[0] = true; // feeds track 3
    m.updateInfo();
    // On a volume that reports no free space the line has no estimate, and this check would fail
    // for a reason unrelated to the inputs.
    if (m.tour->dir.getBytesFreeOnVolume() > 0)
    {
        EXPECT_TRUE (m.infoDisk.contains (" h")) << m.infoDisk;
    }

    m.recordBits = 16;
    m.tour->channels[3].armed = false; // the only track on an active input
    m.updateInfo();
    EXPECT_FALSE (m.infoDisk.contains (" h")) << m.infoDisk;
    EXPECT_TRUE (m.infoSystem.endsWith ("WAV16"));
}

TEST (MainPaint, HeadlessImageOfTheWindow)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    m.status.clear();
    // Lays the window out again after the status is cleared, so the areas read below belong to the
    // state being painted.
    m.resized();

    auto image = snapshot (m);
    ASSERT_EQ (image.getWidth(), 1440);

    // Status bar: empty message on the left, the device summary on the right.
    const auto status = m.statusArea;
    // Stops 20 pixels short of the middle, to keep a gap between the message side and the device
    // summary.
    const auto left = status.withWidth (status.getWidth() / 2 - 20);
    EXPECT_EQ (inkedPixels (image, left, Palette::metalDark), 0);
    EXPECT_GT (inkedPixels (image, status.withTrimmedLeft (status.getWidth() / 2), Palette::metalDark), 50);

    // A message appears on the left in amber.
    m.status = juce::String::fromUTF8 ("Cliquez encore sur STOP pour arrêter l'enregistrement");
    image = snapshot (m);
    EXPECT_GT (inkedPixels (image, left, Palette::metalDark), 50);

    // Clock: the time in ink on the display; no dot while not recording.
    const auto clock = m.clockArea;
    // The same point is probed in the recording test, where it must be red; move both if the dot
    // moves.
    const juce::Point<int> dotCentre (clock.getX() + 12 + 7, clock.getCentreY());
    EXPECT_NE (image.getPixelAt (dotCentre.x, dotCentre.y), Palette::red);
    EXPECT_GT (inkedPixels (image, clock.reduced (20, 12), Palette::lcd), 50);

    // No banner until there is an alert; then a red band under the header.
    EXPECT_TRUE (m.bannerArea.isEmpty());
    m.alert = "ERREUR DISQUE : l'enregistrement n'est plus fiable.";
    // The tick notices the alert and makes room for the banner. Setting the field alone leaves
    // bannerArea empty.
    m.timerCallback();
    ASSERT_FALSE (m.bannerArea.isEmpty());
    image = snapshot (m);
    const auto band = m.bannerArea.reduced (10, 3);
    // Probes near the right end, clear of the text, which is looked for in the 200 pixels at the
    // left.
    EXPECT_EQ (image.getPixelAt (band.getRight() - 8, band.getCentreY()), Palette::red);
    EXPECT_GT (inkedPixels (image, band.reduced (12, 4).withWidth (200), Palette::red), 50); // white text

    // Light theme paints the same parts in its own colours.
    m.applyTheme (true);
    image = snapshot (m);
    EXPECT_EQ (image.getPixelAt (band.getRight() - 8, band.getCentreY()), Palette::red);
    EXPECT_EQ (image.getPixelAt (m.statusArea.getX() + 4, m.statusArea.getCentreY()), Palette::metalDark);
    m.applyTheme (false);
}

TEST (MainPaint, RecordingClockAndOpeningLockedDuringATake)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    auto* lyon = m.show;
    // With a null show, the later check that openShow (nullptr) changed nothing would pass without
    // proving anything.
    ASSERT_NE (lyon, nullptr);

    Take take;
    take.id = 7;
    take.sampleRate = 48000;
    take.tracks.push_back ({ 0, "Kick", "Audio/Prise 7/01 Kick.wav" });
    // Started on the engine's recorder, not through the window, so takeId stays at 2 and does not
    // become 7. The window still reports recording.
    ASSERT_TRUE (h.engine.recorder.start (take, temp.file()).ok());
    ASSERT_TRUE (m.isRecording());

    m.ticks = 0;
    auto image = snapshot (m);
    const auto clock = m.clockArea;
    const juce::Point<int> dotCentre (clock.getX() + 12 + 7, clock.getCentreY());
    EXPECT_EQ (image.getPixelAt (dotCentre.x, dotCentre.y), Palette::red);

    // Setting ticks picks the phase of the blink without running the timer. The dimmed red is
    // mixed with the display colour, so it is neither full red nor as low in red as the display.
    m.ticks = 15; // the dot blinks at 0.35 opacity
    image = snapshot (m);
    const auto dim = image.getPixelAt (dotCentre.x, dotCentre.y);
    EXPECT_NE (dim, Palette::red);
    EXPECT_GT (dim.getRed(), Palette::lcd.getRed());

    // While recording, tour, date and take stay as they are.
    const auto* tourBefore = m.tour.get();
    m.openTour (root.getChildFile ("Beta"));
    m.openShow (nullptr);
    m.openTake (1);
    EXPECT_EQ (m.tour.get(), tourBefore);
    EXPECT_EQ (m.show, lyon);
    EXPECT_EQ (m.takeId, 2);

    // Space is used but does nothing, Return is not used.
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (m.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    // Brings the buttons in line with the recorder, which was started behind the window's back.
    // Only STOP may stay enabled during a take.
    m.refreshAll();
    EXPECT_TRUE (m.recordButton.getToggleState());
    EXPECT_FALSE (m.recordButton.isEnabled());
    EXPECT_FALSE (m.playButton.isEnabled());
    EXPECT_TRUE (m.stopButton.isEnabled());
    EXPECT_FALSE (m.loopButton.isEnabled());

    h.engine.recorder.stop();
    EXPECT_FALSE (m.isRecording());
}
} // namespace
