/*
 * Building an ArrangeRig writes a small tour to a temporary folder, then opens the main component
 * on it. The peak bytes on disk and the expected picture both come from peakOf(), so
 * modelLaneImage() can redo the lanes apart from the view's own painting, and differences() counts
 * the pixels where two images disagree. play() turns a list of Mouse steps into calls of the
 * view's mouse handlers. For a live take, startRecording() opens it and feed() pushes audio
 * through the engine's callback. savedDate() and savedArmed() load the files again, so they tell
 * what was saved and not what is in memory.
 */
#pragma once
// The timeline's tests: a date with a short playable take and a long one, both with synthetic
// peaks on disk, an independent model of the lane image, and synthetic mouse events.
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/AnnouncingDevice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace orv::test
{
/* Tour "Tournee", 4 tracks Kick, Snare, Bass, Voix (Snare coloured 0xff3366cc), date
   2024-09-14 Nantes, setlist Intro, Balade, Final.
     take 2: 5 hours at 8000 Hz, tracks from channels 0, 1, 3, peaks only (no audio)
     take 1: 120 s at 8000 Hz, same tracks, Kick's WAV file present (silence), opened last
     songs   Intro 1@0 s, Balade 1@40 s, Final 1@90 s
     markers m1 Larsen 1@30 s, m2 Voix 1@31 s, m3 Fin 1@55 s
   Peaks of both takes follow peakOf(). */
struct ArrangeRig
{
    static constexpr double rate = 8000.0;
    static constexpr std::int64_t shortLength = 120 * 8000;
    static constexpr std::int64_t longLength = 5 * 3600 * 8000LL;

    // Varied enough to catch a wrong column or track; track 1 holds 200 from 60 s to 70 s.
    static std::uint8_t peakOf (int track, std::int64_t column)
    {
        if (track == 1 && column >= 3000 && column < 3500)
            return 200;
        // Only the low 8 bits are kept, so values wrap: track 0 gives 0 at column 0, and 7 * 37 +
        // 13 = 272 at column 7, stored as 16.
        return (std::uint8_t) ((column * 37 + track * 91 + (column / 7) * 13 + (column / 4096) * 71) & 0xFF);
    }

    ArrangeRig() : root (build (temp)), harness (root), m (*harness.main)
    {
        m.setSize (1600, 900);
        engine().audioDeviceAboutToStart (&device); // recordings run at 48000, input 0 active
    }

    // Ends a take the test left running while the harness, the device and the folder still exist,
    // since the members are destroyed only after this body.
    ~ArrangeRig()
    {
        if (m.isRecording())
        {
            m.stopClicked();
            m.stopClicked();
        }
    }

    static juce::File build (const TempDir& into)
    {
        const auto root = into / "racine";
        root.createDirectory();
        auto tour = Tour::create (root, "Tournee");
        tour->trackCount = 4;
        const char* names[] = { "Kick", "Snare", "Bass", "Voix" };
        for (int i = 0; i < 4; ++i)
            tour->channels[(size_t) i].name = names[i];
        tour->channels[1].colour = 0xff3366cc;
        tour->save();

        auto* show = tour->addShow ("2024-09-14", "Nantes");
        show->setlist = { "Intro", "Balade", "Final" };
        // Take 1 is added last although its id is lower. At 50 columns per second the peak files
        // hold 900000 columns for take 2 and 6000 for take 1.
        for (int id : { 2, 1 })
        {
            Take take;
            take.id = id;
            take.sampleRate = rate;
            take.bits = 16;
            take.length = id == 1 ? shortLength : longLength;
            const juce::String folder = "Audio/Prise " + juce::String (id) + "/";
            // The first number is the channel, while a peak file counts tracks by their place in
            // this list. Voix is thus channel 3 but track 2 for peakOf(), and Bass, channel 2, has
            // no track in either take.
            take.tracks = { { 0, "Kick", folder + "01 Kick.wav" },
                            { 1, "Snare", folder + "02 Snare.wav" },
                            { 3, "Voix", folder + "04 Voix.wav" } };
            show->takes.push_back (take);
            writePeaks (peaksFile (show->dir, take), (int) take.tracks.size(), take.length / samplesPerPeak (rate));
        }
        show->songs = { { "Intro", 1, 0 }, { "Balade", 1, 40 * 8000 }, { "Final", 1, 90 * 8000 } };
        show->markers = { marker ("m1", "Larsen", 30), marker ("m2", "Voix", 31), marker ("m3", "Fin", 55) };
        show->save();
        writeSilence (show->dir.getChildFile ("Audio/Prise 1/01 Kick.wav"), shortLength);
        return root;
    }

    static Marker marker (const char* id, const char* name, int seconds)
    {
        Marker m;
        m.id = id;
        m.name = name;
        m.take = 1;
        m.position = seconds * 8000;
        return m;
    }

    static void writePeaks (const juce::File& file, int tracks, std::int64_t columns)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryOutputStream out;
        // Eight bytes of header come first: the tag, the track count and the 50 columns per
        // second, shorts low byte first. The peaks follow column by column, one byte per track, so
        // 3 tracks over 6000 columns make 8 + 18000 bytes.
        out.write ("OVP1", 4);
        out.writeShort ((short) tracks);
        out.writeShort (50);
        for (std::int64_t c = 0; c < columns; ++c)
            for (int t = 0; t < tracks; ++t)
                out.writeByte ((char) peakOf (t, c));
        file.replaceWithData (out.getData(), out.getDataSize());
    }

    static void writeSilence (const juce::File& file, std::int64_t frames)
    {
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to a file that exists, so an old one must go first.
        file.deleteFile();
        juce::WavAudioFormat wav;
        // The writer owns the stream; its destructor completes the WAV header, so the file is
        // whole only when this function returns.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 8000);
        silence.clear();
        for (std::int64_t done = 0; done < frames; done += 8000)
            writer->writeFromAudioSampleBuffer (silence, 0, (int) std::min<std::int64_t> (8000, frames - done));
    }

    Engine& engine() { return harness.engine; }
    ArrangeView& view() { return m.arrange; }

    // The date as it stands on disk.
    Show savedDate() const
    {
        juce::StringArray problems;
        auto tour = Tour::load (root.getChildFile ("Tournee"), problems);
        for (const auto& show : tour->shows)
            if (show->date == "2024-09-14")
                return { show->dir, show->date, show->venue, show->setlist, show->takes, show->songs, show->markers };
        ADD_FAILURE() << "the date is gone";
        return {};
    }

    bool savedArmed (int channel) const
    {
        juce::StringArray problems;
        auto tour = Tour::load (root.getChildFile ("Tournee"), problems);
        return tour != nullptr && tour->channels[(size_t) channel].armed;
    }

    // A take in the open date, fed `blocks` blocks of 256 samples of a square wave at `level`.
    void startRecording (int blocks, float level = 0.5f)
    {
        m.startRecording (true);
        ASSERT_TRUE (m.isRecording()) << m.alert;
        feed (blocks, level);
    }

    // In bursts the ring holds, each waited for until its peaks are in the store.
    void feed (int blocks, float level = 0.5f)
    {
        juce::AudioBuffer<float> in (1, 256), out (1, 256);
        for (int i = 0; i < 256; ++i)
            in.setSample (0, i, (i % 2 == 0 ? level : -level));
        auto& store = *engine().recorder.peaks;
        for (int done = 0; done < blocks;)
        {
            const int burst = std::min (64, blocks - done);
            // Read before the callbacks add to the total. The recording runs at 48000, so one of
            // its 50 columns per second covers 960 samples: a first burst of 64 blocks is 16384
            // samples and must yield 17 whole columns.
            const auto target = engine().recorder.total.load() + burst * 256;
            for (int b = 0; b < burst; ++b)
                engine().audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(),
                                                           1, 256, {});
            done += burst;
            ASSERT_TRUE (waitUntil ([&] {
                const juce::ScopedLock held (store.lock);
                return store.count >= target / 960;
            }, 5000)) << "the writer did not catch up";
        }
        ASSERT_EQ (engine().recorder.lost.load(), 0);
    }

    // The order matters: root is built inside temp, the harness opens root, and m refers into the
    // harness. The device is declared before the harness so that it outlives the engine that was
    // given its address.
    TempDir temp;
    juce::File root;
    AnnouncingDevice device { { 0 }, { 0 } };
    MainHarness harness;
    MainComponent& m;
};

// The stored peak of a span as the three-level store answers it, computed from the raw columns.
inline std::uint8_t modelMaxIn (int track, std::int64_t from, std::int64_t to, std::int64_t count)
{
    from = std::max<std::int64_t> (from, 0);
    to = std::min (to, count);
    if (from >= to || track < 0)
        return 0;
    const std::int64_t span = to - from;
    // The span picks raw columns, blocks of 16 or blocks of 256, and the range then widens to
    // whole blocks, so the answer may include neighbours. Columns 100 to 150 span 50 and are read
    // as 96 to 160.
    const int shift = span < 32 ? 0 : span < 512 ? 4 : 8;
    const std::int64_t first = (from >> shift) << shift, last = std::min (count, (((to - 1) >> shift) + 1) << shift);
    std::uint8_t best = 0;
    for (std::int64_t c = first; c < last; ++c)
        best = std::max (best, ArrangeRig::peakOf (track, c));
    return best;
}

// Halves go up on both sides of zero, -2.5 to -2, where std::round would give -3. Rows scrolled
// above the image have such negative tops.
inline int roundNearest (double v) { return (int) std::floor (v + 0.5); }

// The lane image the view must hold, painted row by row from the view's state and the peaks model.
inline juce::Image modelLaneImage (const ArrangeView& v, std::int64_t count, const std::vector<bool>& muted)
{
    using orvo::ui::Palette;
    const int W = v.laneImage.getWidth(), H = v.laneImage.getHeight();
    juce::Image img (juce::Image::ARGB, W, H, false);
    img.clear (img.getBounds(), Palette::lcd);
    // s is image pixels per second and cpp peak columns per pixel. At scale 1, 10 pixels per
    // second and a view from 20 s, cpp is 5, first is 1000 and 6000 columns end at pixel 1000.
    const double s = v.displayScale * v.pixelsPerSecond, cpp = 50.0 / s, first = v.viewStart * 50.0;
    const double hh = v.trackHeight * v.displayScale;
    const int dataEnd = (int) std::ceil (((double) count - first) / cpp);
    for (size_t i = 0; i < v.rows.size(); ++i)
    {
        const double top = ((double) i * v.trackHeight - v.scrollY) * v.displayScale;
        const int rowTop = roundNearest (top), rowBottom = roundNearest (top + hh);
        const auto lane = i % 2 == 0 ? Palette::lane : Palette::laneAlt;
        const auto colour = v.trackColour (v.rows[i].channel);
        auto scaleC = [&] (juce::uint8 c) {
            return Palette::light ? (juce::uint8) (c * 0.6896551) : (juce::uint8) (255 - (255 - c) * 0.9090909);
        };
        const auto wave = muted[i] ? Palette::edge
                                   : juce::Colour (scaleC (colour.getRed()), scaleC (colour.getGreen()), scaleC (colour.getBlue()));
        const auto back = lane.interpolatedWith (colour, Palette::light ? 0.22f : 0.14f);
        const int track = v.rows[i].takeTrack;
        for (int x = 0; x < W; ++x)
        {
            const bool data = track >= 0 && x < dataEnd;
            int a = 0, b = 0;
            if (data)
            {
                const double column = first + x * cpp;
                const auto c = (std::int64_t) std::floor (column);
                double p;
                if (cpp >= 1)
                    p = modelMaxIn (track, c, std::max (c + 1, (std::int64_t) std::floor (c + cpp)), count);
                else
                {
                    // Zoomed in past one column per pixel, the height runs in a straight line
                    // between neighbouring columns; the last column is its own neighbour.
                    const double p0 = modelMaxIn (track, c, c + 1, count);
                    const auto c2 = std::min (count - 1, c + 1);
                    p = p0 + (modelMaxIn (track, c2, c2 + 1, count) - p0) * (column - (double) c);
                }
                const double half = std::max (0.5, p * hh * 0.47 / 255.0);
                const double mid = top + hh / 2;
                a = roundNearest (mid - half);
                b = roundNearest (mid + half) + (half < 1 ? 1 : 0);
            }
            for (int y = std::max (0, rowTop); y < std::min (H, rowBottom); ++y)
                img.setPixelAt (x, y, y == rowBottom - 1 ? Palette::lcd : ! data ? lane : y >= a && y < b ? wave : back);
        }
    }
    return img;
}

// Pixels where two images differ (within `area`, or everywhere when empty).
inline int differences (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {},
                        juce::Point<int>* firstAt = nullptr)
{
    if (area.isEmpty())
        area = a.getBounds();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
            {
                // The count must come first in the condition: behind the test for a null firstAt,
                // n++ would be skipped and nothing counted.
                if (n++ == 0 && firstAt != nullptr)
                    *firstAt = { x, y };
            }
    return n;
}

struct Mouse
{
    enum Kind { down, drag, up, doubleClick };
    Kind kind;
    juce::Point<float> at;
    juce::ModifierKeys mods {};
};

inline juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks,
                                 juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now,
                             clicks, dragged);
}

// Plays a gesture on the view as the framework would deliver it (left button unless told).
inline void play (ArrangeView& v, const std::vector<Mouse>& steps)
{
    // Both start afresh at each call, so an up played on its own reports a press at (0, 0) and no
    // drag.
    juce::Point<float> downAt;
    bool dragged = false;
    for (const auto& s : steps)
    {
        const auto mods = s.mods.isAnyMouseButtonDown() ? s.mods : s.mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        switch (s.kind)
        {
            case Mouse::down:
                downAt = s.at;
                dragged = false;
                v.mouseDown (eventAt (v, s.at, mods, 1, downAt, false));
                break;
            case Mouse::drag:
                dragged = true;
                v.mouseDrag (eventAt (v, s.at, mods, 1, downAt, true));
                break;
            case Mouse::up:
                v.mouseUp (eventAt (v, s.at, s.mods, 1, downAt, dragged));
                break;
            case Mouse::doubleClick:
                downAt = s.at;
                // Stands for the second click of the pair, with a count of 2; the first click is
                // not played.
                v.mouseDown (eventAt (v, s.at, mods, 2, downAt, false));
                v.mouseDoubleClick (eventAt (v, s.at, mods, 2, downAt, false));
                v.mouseUp (eventAt (v, s.at, s.mods, 2, downAt, false));
                break;
        }
    }
}
} // namespace orv::test
