/*
 * Shows the input channels as vertical peak meters with readout, name, arm dot and numbered tag,
 * and turns clicks on them into solo, reset, rename and menu actions. `refresh` sets the channel
 * list and then calls `resized`, which fixes the grid and the split into one or two lines;
 * `geometry` depends on both. Painting and hit-testing share `geometry`, so a click lands on what
 * is drawn. The slow parts are kept in a backdrop image, redrawn when its key changes, and the
 * moving levels go on top. Levels, peaks, clip marks and the unit belong to the owner, solo flags
 * to its engine.
 */
#include "views/MeterView.h"

#include "controller/MainComponent.h"
#include "model/AutoColour.h"
#include "platform/Settings.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"
#include "views/SetlistView.h"

#include <cmath>

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// These numbers serve both as dB offsets and as combo box item ids. Id 0 means "no selection" in
// JUCE, so dBFS, stored as 0, needs an id of its own that no offset uses.
constexpr int referenceValues[] = { 15, 18, 20, 21, 22, 24 };
constexpr int dBFSItem = 100;

// Weighted brightness decides between dark and white text. Pure red gives sqrt(0.241) = 0.49 and
// gets white; pure green gives 0.83 and gets near-black.
juce::Colour tagTextColour (juce::Colour c)
{
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    const float brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness > 0.55f ? juce::Colour (0xFF141414) : juce::Colours::white;
}
} // namespace

MeterView::MeterView (MainComponent& o) : owner (o)
{
    clearButton.setButtonText (juce::String::fromUTF8 ("EFFACER LES CRÊTES"));
    namesButton.setButtonText ("NOMS...");
    for (int v : referenceValues)
        reference.addItem ("dBu   (0 dBFS = +" + juce::String (v) + " dBu)", v);
    reference.addItem ("dBFS", dBFSItem);
    reference.setTooltip (juce::String::fromUTF8 ("Référence de votre console ou de votre interface"));
    setTooltip (juce::String::fromUTF8 (
        "Double-clic : renommer. Clic droit : nom et couleur. Clic sur un numéro : solo en lecture."));

    // -100 lies below the -60 floor, so the readouts fall back to a dash. Both arrays feed
    // `backdropKey`, so the repaint also redraws the backdrop.
    clearButton.onClick = [this] {
        owner.highest.fill (-100.0f);
        owner.clip.fill (false);
        repaint();
    };
    namesButton.onClick = [this] { owner.namesMenu (namesButton); };
    reference.onChange = [this] { referenceChosen(); };

    addAndMakeVisible (clearButton);
    addAndMakeVisible (namesButton);
    addAndMakeVisible (reference);
    leaveFocusToWindow (*this);
    setOpaque (true);
}

// Call this after the tour, the open take or the unit changes. The count covers the highest input
// the take uses: with 8 tour tracks and a take recorded on input index 11, 12 meters appear.
void MeterView::refresh()
{
    int n = owner.tour != nullptr ? owner.tour->trackCount : 0;
    if (const Take* take = owner.openTakeRecord())
        for (const auto& t : take->tracks)
            n = std::max (n, t.input + 1);
    n = std::clamp (n, 0, maxTracks);
    channels.resize ((size_t) n);
    // Columns map one to one to inputs here, but the rest of the code goes through `channels`:
    // keep a column index and an input number apart.
    for (int i = 0; i < n; ++i)
        channels[(size_t) i] = i;

    // Without dontSendNotification, showing the stored unit would run `referenceChosen` and write
    // the setting again.
    reference.setSelectedId (owner.dbu == 0 ? dBFSItem : owner.dbu, juce::dontSendNotification);
    // The column count may have changed while the size did not, so JUCE would not call this by
    // itself.
    resized();
    repaint();
}

void MeterView::repaintMeters()
{
    // Limiting the area to the grid leaves the title and buttons alone; `paintLevels` skips
    // columns outside the clip.
    repaint (gridArea);
}

void MeterView::referenceChosen()
{
    const int id = reference.getSelectedId();
    if (id == 0)
        return;
    // The reverse of the mapping in `refresh`: item 100 is stored as 0, the other ids as they are.
    owner.dbu = id == dBFSItem ? 0 : id;
    owner.settings.setValue (settings::dbu, owner.dbu);
    repaint();
}

void MeterView::resized()
{
    const int W = getWidth(), H = getHeight();
    const int w = std::max (W - 20, 0);
    const int bh = std::max (std::min (H - 16, 26), 0);

    // `left` is the width still free and `right` the x where the free space ends. The controls
    // pack from the right edge, so the last one taken shrinks first. At W = 400, 134 pixels remain
    // for `reference` instead of its 220.
    int left = w;
    int right = w + 10;
    auto take = [&] (juce::Component& c, int width) {
        const int cw = std::clamp (width, 0, left);
        left -= cw;
        right -= cw;
        c.setBounds (right, 8, cw, bh);
    };
    auto gap = [&] (int g) {
        const int gw = std::clamp (g, 0, left);
        left -= gw;
        right -= gw;
    };
    take (clearButton, 160);
    gap (6);
    take (namesButton, 74);
    gap (6);
    take (reference, 220);

    const int below = std::max (H - (8 + bh), 0);
    const int y = 8 + bh + std::min (below, 6);
    gridArea = { 10, y, w, std::max (H - 8 - y, 0) };

    const int count = (int) channels.size();
    // 64 pixels are kept for the scale figures, 32 a side. Columns under 14 pixels cause a second
    // line: with w = 700, 45 channels get 14.1 each and stay on one line, 48 would get 13.25 and
    // split.
    lines = count >= 1 && (float) (w - 64) / (float) count < 14.0f ? 2 : 1;
    // Rounded up, so 47 channels on two lines give 24 and 23. The minimum of 1 keeps the divisions
    // in `geometry` valid when there are no channels.
    perLine = std::max (1, (count + lines - 1) / lines);
}

// Lays out one meter from its index in `channels`, not its input number. From the top come
// readout, bar, name, dot and tag.
MeterView::Geometry MeterView::geometry (int index) const
{
    Geometry m;
    const auto grid = gridArea.toFloat();
    // Columns stop growing at 64 pixels and the block is then centred: a 700-pixel grid starting
    // at x = 10 with 8 columns has x0 = 104.
    const float c = std::max (std::min ((grid.getWidth() - 64.0f) / (float) perLine, 64.0f), 0.0f);
    const float x0 = grid.getX() + 32.0f + (grid.getWidth() - 64.0f - (float) perLine * c) / 2.0f;
    const int column = index % perLine, line = index / perLine;
    const float x = x0 + (float) column * c;

    const float lh = grid.getHeight() / (float) lines;
    // With two lines, 8 pixels at the foot of each separate it from what follows.
    const float usable = std::max (lines == 2 ? lh - 8.0f : lh, 0.0f);
    const float top = grid.getY() + (float) line * lh;
    const float bottom = top + usable;

    const float readout = std::min (usable, 20.0f);
    const float barSpace = usable - readout;
    const float N = std::clamp ((lh - 8.0f) * 0.2f, 64.0f, 108.0f);
    const float foot = std::min (barSpace, 38.0f + N);
    const float t = std::min (barSpace, 20.0f);
    const float d = std::min (barSpace - t, 18.0f);
    const float L = std::min (barSpace - t - d, N);
    const float margin = c > 20.0f ? 2.5f : 1.0f;

    m.width = c;
    m.column = { x, top, c, usable };
    m.readout = { x, top, c, readout };
    m.bar = { x + margin, top + readout, std::max (c - 2.0f * margin, 0.0f), std::max (barSpace - foot, 0.0f) };
    m.tag = { x + 0.5f, bottom - t + 1.0f, std::max (c - 1.0f, 0.0f), std::max (t - 2.0f, 0.0f) };
    const float diameter = std::max (std::min (c - 4.0f, 9.0f), 0.0f);
    const float dotCentre = bottom - t - d / 2.0f;
    m.dot = { x + (c - diameter) / 2.0f, dotCentre - diameter / 2.0f, diameter, diameter };
    m.nameCentre = { x + c / 2.0f, bottom - t - d - L / 2.0f };
    m.nameLength = N;
    return m;
}

// Maps -60..0 dBFS linearly from the bar's bottom to its top and clamps beyond: -30 in a bar 200
// high lies 100 above the bottom.
float MeterView::yOf (float dBFS, juce::Rectangle<float> bar)
{
    const float fraction = std::clamp ((dBFS + 60.0f) / 60.0f, 0.0f, 1.0f);
    return bar.getBottom() - fraction * bar.getHeight();
}

// Returns scale values in the displayed unit, full scale first, down to 60 dB below it. For 20
// that is 20, 18, 12 ... -36; for 0 it is 0, -6 ... -60.
std::vector<int> MeterView::marks (int ref)
{
    // Starting at least 2 below `ref` avoids a duplicate mark. Plain integer division would turn
    // -2 / 6 into 0 and list 0 twice.
    std::vector<int> result { ref };
    // The largest multiple of 6 not above ref - 2 (floor division, also below zero).
    const int start = (int) std::floor ((double) (ref - 2) / 6.0) * 6;
    for (int v = start; v >= ref - 60; v -= 6)
        result.push_back (v);
    return result;
}

// A peak of -3.2 dBFS reads "+15" with a reference of 18 and "-3" in dBFS, where the plus sign is
// left out even above full scale.
juce::String MeterView::readoutText (float highestPeak, int ref)
{
    if (highestPeak <= -60.0f)
        return juce::String::fromUTF8 ("–");
    const int v = (int) std::lround (highestPeak + (float) ref);
    return (ref != 0 && v > 0 ? "+" : "") + juce::String (v);
}

// Returns an index in `channels`, or -1 outside the columns. The right edge is excluded so that a
// border shared by two neighbours belongs to the right-hand one.
int MeterView::meterAt (juce::Point<float> p) const
{
    for (int i = 0; i < (int) channels.size(); ++i)
    {
        const auto col = geometry (i).column;
        if (p.x >= col.getX() && p.x < col.getRight() && p.y >= col.getY() && p.y <= col.getBottom())
            return i;
    }
    return -1;
}

// While recording, the open take's tracks decide, so the dot shows what the take holds and not the
// tour's arm flags.
bool MeterView::armed (int channel) const
{
    if (owner.isRecording())
    {
        if (const Take* take = owner.openTakeRecord())
            for (const auto& t : take->tracks)
                if (t.input == channel)
                    return true;
        return false;
    }
    return owner.tour != nullptr && owner.tour->channels[(size_t) channel].armed;
}

// The name the owner shows comes first; the tour's channel name fills in when that is empty.
juce::String MeterView::nameOf (int channel) const
{
    auto name = owner.shownTrackName (channel);
    if (name.isEmpty() && owner.tour != nullptr)
        name = owner.tour->channels[(size_t) channel].name;
    return name;
}

// A channel is dimmed when another shown channel is soloed and it is not.
bool MeterView::dimmed (int channel) const
{
    bool anySolo = false;
    for (int ch : channels)
        anySolo = anySolo || owner.engine.solo[ch].load();
    return anySolo && ! owner.engine.solo[channel].load();
}

// Whatever `paintBackdrop` comes to depend on must be added here, or the old image stays on
// screen.
juce::String MeterView::backdropKey() const
{
    // Everything the backdrop shows; the levels, holds and readouts are drawn over it.
    juce::String key;
    key.preallocateBytes (4096);
    const auto* parent = getParentComponent();
    // Position and parent size count because the metal is drawn in the parent's coordinates:
    // moving the page shifts the pattern under it.
    key << getWidth() << 'x' << getHeight() << '@' << getX() << ',' << getY() << '/'
        << (parent != nullptr ? parent->getWidth() : 0) << 'x' << (parent != nullptr ? parent->getHeight() : 0)
        << (Palette::light ? 'L' : 'D') << (int) Palette::metal.getARGB() << (int) Palette::ink.getARGB()
        << '|' << owner.dbu << '|' << lines << '|' << perLine << '|' << (owner.isRecording() ? 'R' : '-');
    if (owner.tour == nullptr)
        return key;
    for (int ch : channels)
    {
        const auto& c = owner.tour->channels[(size_t) ch];
        // The peak enters as its rounded text, so a rise from -12.2 to -11.9 in dBFS leaves the
        // key, and the image, unchanged.
        key << '|' << nameOf (ch) << ':' << (int) c.colour << (armed (ch) ? 'a' : '-') << (owner.engine.solo[ch].load() ? 's' : '-')
            << (owner.clip[(size_t) ch] ? 'c' : '-') << owner.inputFlags (ch) << readoutText (owner.highest[(size_t) ch], owner.dbu);
    }
    return key;
}

void MeterView::paint (juce::Graphics& g)
{
    // Drawn at the display's pixel density, so that its text stays sharp on a scaled screen.
    const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    const auto key = backdropKey() + "*" + juce::String (scale);
    if (key != shownBackdrop)
    {
        // The image is sized in physical pixels, 1200 x 450 for an 800 x 300 view at scale 1.5,
        // and at least 1 x 1. It need not be cleared first, since `paintBackdrop` fills it.
        backdrop = juce::Image (juce::Image::RGB, std::max (juce::roundToInt ((float) getWidth() * scale), 1),
                                std::max (juce::roundToInt ((float) getHeight() * scale), 1), false);
        juce::Graphics bg (backdrop);
        bg.addTransform (juce::AffineTransform::scale (scale));
        paintBackdrop (bg);
        shownBackdrop = key;
    }
    // At scale 1 the image is copied as it is; otherwise it is shrunk back by the factor it was
    // enlarged with.
    if (scale == 1.0f)
        g.drawImageAt (backdrop, 0, 0);
    else
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
    paintLevels (g);
}

void MeterView::paintBackdrop (juce::Graphics& g)
{
    // The window's metal under this page, as the window paints it: the page is opaque so that a
    // tick repaints it alone.
    if (const auto* parent = getParentComponent())
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Moves the origin to the parent's corner so the metal lines up with the window around the
        // page. The saved state undoes the shift at the end of the block.
        g.setOrigin (-getPosition());
        OrvoLookAndFeel::paintMetal (g, parent->getLocalBounds().toFloat());
    }
    else
    {
        g.fillAll (Palette::metal);
    }

    const float W = (float) getWidth(), H = (float) getHeight();
    g.setColour (Palette::metalLight.withAlpha ((juce::uint8) 0x8C));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (Palette::edge.withAlpha ((juce::uint8) 0x8C));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 5.0f, 0.8f);

    const int ref = owner.dbu;
    // Without a tour the count is forced to 0, and the early return below then protects the loops
    // that read `owner.tour` unchecked.
    const int count = owner.tour != nullptr ? (int) channels.size() : 0;
    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (12.0f, true));
    g.drawText (juce::String::fromUTF8 ("VU-MÈTRES   ") + juce::String (count) + juce::String::fromUTF8 (" pistes, niveau crête en ")
                    + (ref == 0 ? "dBFS" : "dBu"),
                juce::Rectangle<int> (12, 8, std::max (getWidth() - 24, 0), std::max (std::min (getHeight() - 16, 26), 0)),
                juce::Justification::centredLeft, true);

    if (count == 0)
    {
        g.setFont (OrvoLookAndFeel::sans (15.0f, false));
        g.drawText (juce::String::fromUTF8 ("Aucune entrée active. Choisissez votre interface dans OPTIONS > Interface audio."),
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto barBackground = Palette::light ? Palette::metalDark.withAlpha ((juce::uint8) 0x99) : juce::Colour (0xFF1B1D20);
    const auto markInk = Palette::light ? juce::Colours::black : juce::Colours::white;

    for (int line = 0; line < lines; ++line)
    {
        const int first = line * perLine;
        const int last = std::min (count, first + perLine) - 1;
        // Skips a line with no meters: one channel on two lines leaves the second with first = 1
        // and last = 0.
        if (first > last)
            continue;
        const auto a = geometry (first), b = geometry (last);
        const float left = a.column.getX(), right = b.column.getRight();
        // Meters on a line share top and height, so the first bar places the scale for the whole
        // line.
        const auto bar = a.bar;

        g.setColour (Palette::lcd);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, bar.getY(), right, bar.getBottom()));
        for (int i = first; i <= last; ++i)
        {
            g.setColour (barBackground);
            g.fillRect (geometry (i).bar);
        }

        // The scale under the levels, in the chosen unit; 0 dBFS stands out.
        for (int v : marks (ref))
        {
            // Marks are in the displayed unit; subtracting `ref` returns them to dBFS. With 18,
            // the mark 12 sits at -6.
            const float y = yOf ((float) (v - ref), bar);
            const bool fullScale = v == ref;
            if (fullScale)
            {
                g.setColour (Palette::ink.withAlpha ((juce::uint8) 191));
                g.fillRect (left, y - 0.75f, right - left, 1.5f);
            }
            else
            {
                g.setColour (markInk.withAlpha ((juce::uint8) 33));
                g.fillRect (left, y - 0.5f, right - left, 1.0f);
            }
            const auto text = (v > 0 ? "+" : "") + juce::String (v);
            g.setFont (OrvoLookAndFeel::sans (12.0f, fullScale));
            g.setColour (fullScale ? Palette::ink : Palette::inkSoft);
            g.drawText (text, juce::Rectangle<float> (left - 29.0f, y - 8.0f, 29.0f, 16.0f), juce::Justification::centredRight, false);
            g.drawText (text, juce::Rectangle<float> (right, y - 8.0f, 29.0f, 16.0f), juce::Justification::centredLeft, false);
        }

        // A separate pass after the scale, so that its lines do not cross the readouts, tags and
        // names.
        for (int i = first; i <= last; ++i)
        {
            const auto m = geometry (i);
            const int ch = channels[(size_t) i];
            const bool dim = dimmed (ch);
            const float highestPeak = owner.highest[(size_t) ch];
            juce::Colour readoutInk = highestPeak > -60.0f ? Palette::ink : Palette::inkSoft.withAlpha ((juce::uint8) 0x99);
            if (owner.clip[(size_t) ch])
            {
                g.setColour (Palette::red);
                g.fillRoundedRectangle (m.readout.reduced (0.5f, 2.0f), 2.0f);
                readoutInk = juce::Colours::white;
            }
            g.setColour (readoutInk);
            g.setFont (OrvoLookAndFeel::sans (std::clamp (m.width * 0.6f, 9.0f, 13.0f), false));
            g.drawFittedText (readoutText (highestPeak, ref), m.readout.toNearestInt(), juce::Justification::centred, 1, 0.6f);

            const auto& channel = owner.tour->channels[(size_t) ch];
            // A stored colour of 0 means none was set, and one is derived from the tour's channel
            // name, which can differ from the name shown.
            const auto colour = channel.colour != 0 ? juce::Colour (channel.colour) : autoColour (channel.name);
            g.setColour (dim ? colour.withMultipliedAlpha (0.4f) : colour);
            g.fillRoundedRectangle (m.tag, 2.0f);
            if (owner.engine.solo[ch].load())
            {
                g.setColour (Palette::ink);
                g.drawRoundedRectangle (m.tag, 2.0f, 2.0f);
            }
            g.setColour (tagTextColour (colour));
            g.setFont (OrvoLookAndFeel::sans (std::clamp (m.width * 0.62f, 9.0f, 13.0f), true));
            g.drawFittedText (juce::String (ch + 1), m.tag.toNearestInt(), juce::Justification::centred, 1, 0.5f);
            // The flags are a bit mask indexed by `InputFault`. Clipping wins the colour when
            // several bits are set.
            if (const int raised = owner.inputFlags (ch); raised != 0)
            {
                // The input watch's mark: the meter framed in its colour (red for clipping).
                g.setColour ((raised & (1 << (int) InputFault::clipping)) != 0 ? Palette::red : Palette::amber);
                g.drawRoundedRectangle (m.column.reduced (0.5f), 3.0f, 2.5f);
            }

            if (armed (ch))
            {
                g.setColour (Palette::red);
                g.fillEllipse (m.dot);
            }
            else
            {
                g.setColour (Palette::edge);
                g.drawEllipse (m.dot.reduced (0.5f), 1.0f);
            }

            // The name reads from top to bottom, turned about the centre of its zone.
            const float N = m.nameLength;
            const auto c = m.nameCentre;
            // Restores the unrotated state at the end of each pass; otherwise the next meter would
            // be drawn turned as well.
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, c.x, c.y));
            g.setColour (dim ? Palette::ink.withAlpha ((juce::uint8) 0x66) : Palette::ink);
            g.setFont (OrvoLookAndFeel::sans (std::clamp (m.width * 0.68f, 10.0f, 14.0f), true));
            // The rectangle is laid out before the turn: its width becomes the height on screen.
            // The text zone starts 5 pixels from the top end and stops 3 from the bottom.
            g.drawFittedText (nameOf (ch),
                              juce::Rectangle<float> (c.x - N / 2.0f + 5.0f, c.y - m.width / 2.0f, N - 8.0f, m.width).toNearestInt(),
                              juce::Justification::centredLeft, 1, 0.7f);
        }
    }
}

void MeterView::paintLevels (juce::Graphics& g)
{
    if (owner.tour == nullptr)
        return;
    const auto green = Palette::green;
    const auto yellow = Palette::green.interpolatedWith (juce::Colour (0xFFD8E04A), 0.65f);
    const auto amber = Palette::amber;
    const juce::Rectangle<float> clip = g.getClipBounds().toFloat();
    // Worked out once here, because calling `dimmed` per meter would scan the channels again each
    // time.
    bool anySolo = false;
    for (int ch : channels)
        anySolo = anySolo || owner.engine.solo[ch].load();

    for (int i = 0; i < (int) channels.size(); ++i)
    {
        const auto m = geometry (i);
        if (! m.column.intersects (clip))
            continue;
        const int ch = channels[(size_t) i];
        const bool dim = anySolo && ! owner.engine.solo[ch].load();
        auto barColour = [dim] (juce::Colour c) { return dim ? c.withAlpha ((juce::uint8) 0x4C) : c; };
        const int left = juce::roundToInt (m.bar.getX()), right = juce::roundToInt (m.bar.getRight());

        const float level = owner.level[(size_t) ch];
        if (level > -60.0f)
        {
            // Neighbouring segments round the same boundary to the same row, so they meet without
            // gap or overlap.
            auto segment = [&] (float from, float to, juce::Colour colour) {
                // Whole pixel rows: the fastest fill, and a level needs no finer step.
                const int top = juce::roundToInt (yOf (to, m.bar)), bottom = juce::roundToInt (yOf (from, m.bar));
                if (bottom > top)
                {
                    g.setColour (barColour (colour));
                    g.fillRect (left, top, right - left, bottom - top);
                }
            };
            // The level is cut at -18 and -6: at -10 the bar is green up to -18 and yellow up to
            // -10, with no amber. Anything above 0 stops at the top.
            segment (-60.0f, std::min (level, -18.0f), green);
            if (level > -18.0f)
                segment (-18.0f, std::min (level, -6.0f), yellow);
            if (level > -6.0f)
                segment (-6.0f, std::min (level, 0.0f), amber);
        }

        const float held = owner.hold[(size_t) ch];
        if (held > -60.0f)
        {
            // The held peak turns red from -0.5 dBFS up, slightly before full scale.
            g.setColour (barColour (held >= -0.5f ? Palette::red : Palette::ink));
            g.fillRect (left, juce::roundToInt (yOf (held, m.bar)) - 1, right - left, 2);
        }
    }
}

// The order of the tests matters: the menu click works over the whole column, then the foot
// toggles solo, then the top clears the peak. A plain click in between does nothing.
void MeterView::mouseDown (const juce::MouseEvent& e)
{
    const int i = meterAt (e.position);
    if (i < 0)
        return;
    const int ch = channels[(size_t) i];
    const auto m = geometry (i);

    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        owner.channelMenu (ch, *this);
        return;
    }
    if (e.position.y >= m.column.getBottom() - 24.0f)
    {
        // Solo applies to an open take that is not being recorded; in other cases the click on the
        // foot is swallowed.
        if (! owner.isRecording() && owner.openTakeRecord() != nullptr)
        {
            owner.engine.solo[ch].store (! owner.engine.solo[ch].load());
            repaint();
        }
        return;
    }
    if (e.position.y < m.column.getY() + 20.0f)
    {
        // Resets this channel alone, to the same values as the clear button.
        owner.highest[(size_t) ch] = -100.0f;
        owner.clip[(size_t) ch] = false;
        repaint();
    }
}

void MeterView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int i = meterAt (e.position);
    if (i < 0)
        return;
    const auto m = geometry (i);
    // `mouseDown` also runs for both presses of a double click, so the rename zone leaves out the
    // solo foot and the readout: a quick double press there toggles or clears without opening a
    // rename.
    if (e.position.y >= m.column.getY() + 20.0f && e.position.y < m.column.getBottom() - 24.0f)
        owner.renameChannel (channels[(size_t) i]);
}
} // namespace orv
