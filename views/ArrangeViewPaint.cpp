// The timeline's pictures: the lane image drawn from the peak store, and the paint layers over it.
#include "views/ArrangeView.h"

#include "controller/MainComponent.h"
#include "model/AutoColour.h"
#include "model/Naming.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// Three bands from the top: titles to 21, marker tags to 42, then the time scale. markerAt uses
// the same limits.
constexpr int rulerHeight = 64;
// The sum of the header's columns: 164 for the body, 44 for the meter and 28 for the colour chip.
// mouseDown tests against the same edges.
constexpr int headerWidth = 236;

// The opacity runs from 0 to 255; a value outside that would wrap in the cast.
juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

// Measures the laid-out glyphs; -1 takes them to the end of the line, and spaces count.
float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. Rows scrolled above the image
// therefore round in the same direction as those inside it.
int roundHalfUp (double v) { return (int) std::floor (v + 0.5); }

} // namespace

// --- lane image --------------------------------------------------------------------------------

std::int64_t ArrangeView::render (int x0, int x1)
{
    // Draws the image columns from x0 up to but not including x1, and returns the peak count it
    // drew with. The shared pointer is copied so that the store lives through the drawing even if
    // the owner takes another one meanwhile.
    const std::shared_ptr<TrackPeaks> store = owner.peaks;
    const int W = laneImage.getWidth(), H = laneImage.getHeight();
    x0 = std::max (0, x0);
    x1 = std::min (W, x1);
    // With nothing to draw the caller still gets a count, read under the lock.
    if (! laneImage.isValid() || x0 >= x1)
    {
        const juce::ScopedLock held (store->lock);
        return store->count;
    }

    const Take* take = owner.openTakeRecord();
    const bool recording = owner.isRecording();
    const bool light = Palette::light;
    // Row height in image pixels. The image is at the display's scale, so view coordinates are
    // multiplied by displayScale throughout.
    const double hh = trackHeight * displayScale;
    const int n = x1 - x0;

    // The image is opaque RGB where the platform has such images (3 bytes a pixel), ARGB
    // elsewhere: rows are written byte by byte in the image's own layout, so one loop serves both.
    juce::Image::BitmapData bits (laneImage, x0, 0, n, H, juce::Image::BitmapData::writeOnly);
    const int stride = bits.pixelStride;
    const size_t bytes = (size_t) n * (size_t) stride;
    auto line = [&] (int y) { return bits.getLinePointer (y); };
    // Builds one line of a single colour, ready to be copied whole. The lanes are put together
    // from such lines instead of setting pixels one at a time.
    auto pixelRow = [&] (std::vector<std::uint8_t>& row, juce::Colour c) {
        row.resize (bytes);
        std::uint8_t px[4] = {};
        if (stride == 4)
        {
            const auto argb = c.getPixelARGB().getNativeARGB();
            std::memcpy (px, &argb, 4);
        }
        else
        {
            px[juce::PixelRGB::indexR] = c.getRed();
            px[juce::PixelRGB::indexG] = c.getGreen();
            px[juce::PixelRGB::indexB] = c.getBlue();
        }
        if (bytes == 0)
            return;
        std::memcpy (row.data(), px, (size_t) stride);
        // The filled part is copied after itself until the line is full. For 30 bytes at 3 a pixel
        // it grows 3, 6, 12, 24, 30; a chunk is no longer than what is filled, so source and
        // target do not overlap.
        for (size_t done = (size_t) stride; done < bytes;) // doubling copies
        {
            const size_t chunk = std::min (done, bytes - done);
            std::memcpy (row.data() + done, row.data(), chunk);
            done += chunk;
        }
    };
    pixelRow (lcdRow, Palette::lcd);
    // The limits are cut to the image, and an empty range draws nothing, so callers need not
    // check.
    auto fillLines = [&] (int from, int to) {
        for (int y = std::max (0, from); y < std::min (H, to); ++y)
            std::memcpy (line (y), lcdRow.data(), bytes);
    };
    // These buffers keep old values after the resize. That does no harm because the bytes read for
    // a track are written first.
    spanTop.resize (bytes);
    spanLength.resize (bytes);

    // Held until the end, so that the count and the peaks read below belong together.
    const juce::ScopedLock held (store->lock);
    // Peak columns under one image pixel. If there were 100 columns a second, 50 view pixels a
    // second at scale 2 would give exactly 1.
    const double columnsPerPixel = peakColumnsPerSecond / (displayScale * pixelsPerSecond);
    const double firstColumn = viewStart * peakColumnsPerSecond;
    // Past what reached the files nothing is drawn as audio (a disk that filled mid-take).
    const std::int64_t count = std::min (store->count, owner.recordedColumns());
    // The first pixel past the audio. It is clamped as a double first, because zoomed far in it
    // can be too large for an int; the second clamp keeps it within the strip.
    const double reach = std::ceil (((double) count - firstColumn) / columnsPerPixel);
    const int dataEnd = juce::jlimit (x0, x1, (int) std::clamp (reach, -1.0, (double) W + 1));

    // The peak columns under each image column are the same for every track.
    const bool summed = columnsPerPixel >= 1.0;
    const int dataColumns = std::max (0, dataEnd - x0);
    // Indexed from the strip's left edge, not the image's.
    columnFrom.resize ((size_t) dataColumns);
    columnTo.resize ((size_t) dataColumns);
    columnWeight.resize ((size_t) dataColumns);
    for (int x = x0; x < dataEnd; ++x)
    {
        const double column = firstColumn + x * columnsPerPixel;
        const auto c = (std::int64_t) std::floor (column);
        const auto j = (size_t) (x - x0);
        columnFrom[j] = c;
        // columnTo has two meanings. When summed it is the end of the range, excluded, and at
        // least one past the start so that the range is not empty. Otherwise it is the neighbour
        // to blend with, which for the last column is the column itself.
        columnTo[j] = summed ? std::max (c + 1, (std::int64_t) std::floor ((double) c + columnsPerPixel))
                             : std::min (count - 1, c + 1);
        // Used when interpolating: at column 10.75 the pixel lies between columns 10 and 11, with
        // weight 0.75 on the second.
        columnWeight[j] = column - (double) c;
    }

    // The first image line not painted yet. Whatever lies between it and the next row, or below
    // the last row, gets the background.
    int covered = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const double top = ((double) i * trackHeight - scrollY) * displayScale;
        const int rowTop = roundHalfUp (top), rowBottom = roundHalfUp (top + hh);
        if (rowBottom <= 0)
            continue;
        // Rows go downwards, so the ones after this are below the image too.
        if (rowTop >= H)
            break;
        fillLines (covered, rowTop);

        const auto& row = rows[i];
        const juce::Colour laneColour = i % 2 == 0 ? Palette::lane : Palette::laneAlt;
        const juce::Colour colour = trackColour (row.channel);
        // Mutes are not shown during a recording. The channel is checked before it is used as an
        // index.
        const bool muted = ! recording && row.channel >= 0 && row.channel < maxTracks && owner.engine.mute[row.channel].load();
        // The wave must stand out from the lane: the track's colour goes darker on the light theme
        // and nearer to white on the dark one. A component of 100 becomes 68 or 114.
        const juce::Colour wave = muted ? Palette::edge
                                  : light ? juce::Colour::fromRGB ((juce::uint8) (colour.getRed() * 0.6896551),
                                                                   (juce::uint8) (colour.getGreen() * 0.6896551),
                                                                   (juce::uint8) (colour.getBlue() * 0.6896551))
                                          : juce::Colour::fromRGB ((juce::uint8) (255 - (255 - colour.getRed()) * 0.9090909),
                                                                   (juce::uint8) (255 - (255 - colour.getGreen()) * 0.9090909),
                                                                   (juce::uint8) (255 - (255 - colour.getBlue()) * 0.9090909));
        pixelRow (laneRow, laneColour);
        pixelRow (waveRow, wave);
        // A tint of the track's colour lies behind the wave wherever there is audio, so the
        // recorded length shows even in silence.
        pixelRow (backRow, laneColour.interpolatedWith (colour, light ? 0.22f : 0.14f));

        // -1 when the take has no such track; the row is then plain lane from end to end.
        const int track = take != nullptr && row.takeTrack < (int) take->tracks.size() ? row.takeTrack : -1;
        const int dataTo = track >= 0 ? dataEnd : x0;
        const double mid = top + hh / 2.0;
        // The span of a peak value, relative to the row's top; kept per byte so that the row
        // loop below is one compare per byte.
        auto span = [&] (double p, std::uint16_t& from, std::uint16_t& length) {
            const double half = std::max (0.5, p * hh * 0.47 / 255.0);
            const int a = roundHalfUp (mid - half), b = roundHalfUp (mid + half) + (half < 1.0 ? 1 : 0);
            // Counted from the row's top, which keeps the value positive for a row that starts
            // above the image.
            from = (std::uint16_t) (a - rowTop);
            length = (std::uint16_t) std::max (0, b - a);
        };
        auto setSpan = [&] (int x, std::uint16_t from, std::uint16_t length) {
            // The span is repeated for each byte of the pixel, since the row loop walks over bytes
            // and not pixels.
            const size_t k = (size_t) (x - x0) * (size_t) stride;
            for (int s = 0; s < stride; ++s)
            {
                spanTop[k + (size_t) s] = from;
                spanLength[k + (size_t) s] = length;
            }
        };
        if (summed)
        {
            // Whole peak values only: one span per value, worked out once per row.
            for (int v = 0; v < 256; ++v)
                span ((double) v, valueTop[(size_t) v], valueLength[(size_t) v]);
            for (int x = x0; x < dataTo; ++x)
            {
                const auto j = (size_t) (x - x0);
                const auto v = store->maxIn (track, columnFrom[j], columnTo[j]);
                setSpan (x, valueTop[v], valueLength[v]);
            }
        }
        else
        {
            for (int x = x0; x < dataTo; ++x)
            {
                const auto j = (size_t) (x - x0);
                const double p0 = store->maxIn (track, columnFrom[j], columnFrom[j] + 1);
                // Between two columns the height slopes instead of stepping: from 40 to 80 at
                // weight 0.75 it is 70.
                const double p = p0 + (store->maxIn (track, columnTo[j], columnTo[j] + 1) - p0) * columnWeight[j];
                std::uint16_t from, length;
                span (p, from, length);
                setSpan (x, from, length);
            }
        }

        const size_t dataBytes = (size_t) std::max (0, dataTo - x0) * (size_t) stride;
        const std::uint16_t* tops = spanTop.data();
        const std::uint16_t* lengths = spanLength.data();
        const std::uint8_t* waveBytes = waveRow.data();
        const std::uint8_t* backBytes = backRow.data();
        // The row's last line is left for the separator.
        const int contentEnd = std::min (H, rowBottom - 1);
        for (int y = std::max (0, rowTop); y < contentEnd; ++y)
        {
            std::uint8_t* px = line (y);
            const auto ry = (std::uint16_t) (y - rowTop);
            for (size_t k = 0; k < dataBytes; ++k) // a mask and no branch: vectorises
            {
                const auto mask = (std::uint8_t) ((std::uint16_t) (ry - tops[k]) < lengths[k] ? 0xFF : 0);
                // A mask of 0xFF turns the background byte into the wave byte, and 0 leaves it as
                // it is.
                px[k] = (std::uint8_t) (backBytes[k] ^ ((backBytes[k] ^ waveBytes[k]) & mask));
            }
            // Right of the audio, or across the whole strip for a row without a track, the plain
            // lane colour is copied.
            std::memcpy (px + dataBytes, laneRow.data() + dataBytes, bytes - dataBytes);
        }
        fillLines (rowBottom - 1, rowBottom); // the separator line
        covered = std::max (covered, rowBottom);
    }
    // Below the last row, or the whole image when there are no rows.
    fillLines (covered, H);
    return count;
}

// --- flags -------------------------------------------------------------------------------------

std::vector<ArrangeView::Flag> ArrangeView::flags() const
{
    // The open take's markers from left to right, with the edges of their tags. paintRuler,
    // markerAt and editMarker all take them from here, so what is drawn is what can be hit.
    std::vector<Flag> out;
    if (owner.show == nullptr || owner.openTakeRecord() == nullptr)
        return out;
    // Pointers into the show's own list, good as long as that list is not changed, which nothing
    // here does.
    std::vector<const Marker*> markers;
    for (const auto& m : owner.show->markers)
        if (m.take == owner.takeId)
            markers.push_back (&m);
    // Markers at the same position keep their order in the show, so their tags do not swap between
    // paints.
    std::stable_sort (markers.begin(), markers.end(),
                      [] (const Marker* a, const Marker* b) { return a->position < b->position; });

    const auto font = OrvoLookAndFeel::sans (12.0f, true);
    const double r = rate();
    for (const auto* m : markers)
        out.push_back ({ m->id, m->name, xOf ((double) m->position / r), 0.0f });
    // A second pass, because cutting a tag needs the x of the flag after it.
    for (size_t i = 0; i < out.size(); ++i)
    {
        auto& f = out[i];
        f.right = f.x + textWidth (font, f.name) + 12.0f;
        // A tag stops 2 pixels before the next flag but keeps at least 3. At x 100 with 80 pixels
        // of text it would end at 192; a next flag at 150 cuts it to 148, and one at 101 leaves it
        // ending at 103.
        if (i + 1 < out.size())
            f.right = std::max (std::min (f.right, out[i + 1].x - 2.0f), f.x + 3.0f);
    }
    return out;
}

// --- painting ----------------------------------------------------------------------------------

ArrangeView::Layer::Layer (ArrangeView& v, void (ArrangeView::*d) (juce::Graphics&)) : view (v), draw (d)
{
    // An opaque component has nothing painted behind it, so its draw method must cover its whole
    // area.
    setOpaque (true);
    // Clicks pass through to the view, whose mouse methods work in view coordinates.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

void ArrangeView::Layer::paint (juce::Graphics& g)
{
    // Moves the origin back to the view's corner, so that the draw methods use the same
    // coordinates as the view's areas and mouse events.
    g.setOrigin (-getPosition());
    (view.*draw) (g);
}

void ArrangeView::paintLanes (juce::Graphics& g)
{
    // Redraws the whole image after a change of view or rows, or when the owner has taken another
    // peak store. In other cases the image is as it should be and is just copied.
    if (imageDirty || owner.peaks.get() != renderedStore)
    {
        renderedStore = owner.peaks.get();
        // The count the image was drawn with: columns that arrive meanwhile are the next strip's.
        renderedColumns = render (0, laneImage.getWidth());
        imageDirty = false;
    }
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (laneArea);
    g.setOpacity (1.0f);
    // At scale 1 the pixels are copied one to one. Otherwise the image has more pixels than the
    // area has points and is fitted into it.
    if (displayScale == 1.0f)
        g.drawImageAt (laneImage, laneArea.getX(), laneArea.getY());
    else
        g.drawImage (laneImage, laneArea.toFloat());
    // The marks lie over the image and are not part of it, so the playhead can move without a new
    // render. The status text comes last, on top.
    paintLaneMarks (g);
    paintStatus (g);
}

void ArrangeView::paint (juce::Graphics& g)
{
    {
        // The lanes, headers and ruler are opaque children: the translucent frame is blended only
        // around them.
        const auto bounds = getLocalBounds().toFloat();
        g.setColour (alpha (Palette::metalLight, 0x8C));
        g.fillRoundedRectangle (bounds, 5.0f);
        g.setColour (alpha (Palette::edge, 0x8C));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 0.8f);
    }

    const juce::Rectangle<int> countBox { headerArea.getX() + 4, rulerArea.getY(), 228, rulerHeight };
    // A repaint elsewhere skips the text, as laying it out costs more than this test.
    if (g.clipRegionIntersects (countBox))
    {
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (12.0f, true));
        g.drawText (juce::String ((int) rows.size()) + " PISTES", countBox, juce::Justification::centredLeft, false);
    }
    if (g.clipRegionIntersects (zoomLabel.getUnion (heightLabel)))
    {
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (11.0f, true));
        g.drawText ("TEMPS", zoomLabel, juce::Justification::centredRight, false);
        g.drawText ("HAUT.", heightLabel, juce::Justification::centredRight, false);
    }
}

void ArrangeView::paintLaneMarks (juce::Graphics& g)
{
    // The order of drawing is the order of stacking: titles, loop, unrecorded part, losses,
    // markers, and the playhead over them.
    const Take* take = owner.openTakeRecord();
    if (take == nullptr || owner.show == nullptr)
        return;
    const double r = rate();
    const float top = (float) laneArea.getY(), h = (float) laneArea.getHeight();
    const bool recording = owner.isRecording();

    g.setColour (alpha (Palette::ink, 0x47));
    for (const auto& s : owner.show->songs)
        if (s.take == owner.takeId)
            g.fillRect (std::floor (xOf ((double) s.position / r)), top, 1.0f, h);

    if (owner.loopEnd > owner.loopStart && ! recording)
    {
        // A loop that is set but switched off stays visible in grey.
        const float a = xOf ((double) owner.loopStart / r), b = xOf ((double) owner.loopEnd / r);
        const auto colour = owner.loopOn ? Palette::green : Palette::inkSoft;
        g.setColour (alpha (colour, 0x24));
        g.fillRect (a, top, b - a, h);
        g.setColour (alpha (colour, 0xCC));
        g.fillRect (a, top, 1.5f, h);
        g.fillRect (b - 1.5f, top, 1.5f, h);
    }

    if (recording && owner.engine.recorder.writeError.load())
    {
        // What the interface delivered past what the files hold: not recorded, and said so.
        const float a = std::max ((float) laneArea.getX(), xOf ((double) owner.diskLength() / r));
        const float b = std::min ((float) laneArea.getRight(), xOf ((double) owner.takeLength() / r));
        if (b > a)
        {
            g.setColour (alpha (Palette::red, 0x38));
            g.fillRect (a, top, b - a, h);
            g.setColour (Palette::red);
            g.setFont (OrvoLookAndFeel::sans (12.0f, true));
            // The width is kept from going negative on a narrow band.
            g.drawText (juce::String::fromUTF8 ("NON ENREGISTRÉ"), juce::Rectangle<float> (a + 6.0f, top + 4.0f, std::max (0.0f, b - a - 12.0f), 16.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    paintLosses (g, top, h, 0x59);

    g.setColour (alpha (Palette::amber, 0xD9));
    for (const auto& m : owner.show->markers)
        if (m.take == owner.takeId)
            g.fillRect (xOf ((double) m.position / r), top, 1.5f, h);

    g.setColour (recording ? Palette::red : Palette::ink);
    // Two pixels wide, centred on the position.
    g.fillRect (xOf ((double) owner.currentPosition() / r) - 1.0f, top, 2.0f, h);
}

void ArrangeView::paintLosses (juce::Graphics& g, float top, float height, juce::uint8 opacity)
{
    // Used for both the lanes and the ruler, which pass their own height and opacity.
    const Take* take = owner.openTakeRecord();
    if (take == nullptr)
        return;
    const double r = rate();
    // Bands outside the area being repainted are left out.
    const auto clip = g.getClipBounds().toFloat();
    g.setColour (alpha (Palette::red, opacity));
    const auto band = [&] (std::int64_t from, std::int64_t length) {
        // at least two pixels wide: a single overrun stays visible zoomed out
        const float a = xOf ((double) from / r), b = std::max (xOf ((double) (from + length) / r), a + 2.0f);
        if (b >= clip.getX() && a <= clip.getRight())
            g.fillRect (a, top, b - a, height);
    };
    // Losses put down to the interface are not drawn.
    for (const auto& span : take->losses)
        if (span.cause != LossCause::interface)
            band (span.position, span.length);
    // A loss still going on is drawn from the recorder's own counters, from its start to the total
    // so far. A negative start means that nothing is being lost now.
    if (owner.isRecording())
        if (const auto since = owner.engine.recorder.losingSince.load(); since >= 0)
            band (since, owner.engine.recorder.total.load() - since);
}

juce::String ArrangeView::statusText() const
{
    // The messages go by priority: a running build, then nothing at all if a take is open, then
    // what is still needed before recording. A negative progress means that no build is running.
    if (const float progress = owner.buildProgress.load(); progress >= 0.0f)
        return "Calcul des ondes... " + juce::String (juce::roundToInt (progress * 100.0f)) + " %";
    if (owner.openTakeRecord() != nullptr)
        return {};
    bool anyInput = false;
    // Stops at the first active input.
    for (int i = 0; i < maxTracks && ! anyInput; ++i)
        anyInput = owner.engine.inputActive[i].load();
    // Tested before the inputs, because an empty project needs its tracks first.
    if (owner.tour == nullptr || owner.tour->trackCount == 0)
        return juce::String::fromUTF8 ("Projet vide. Créez vos pistes avec + PISTES, puis reliez-les à l'interface dans PATCH (touche P).");
    if (! anyInput)
        return juce::String::fromUTF8 ("Aucune entrée active. Choisissez votre interface dans OPTIONS > Interface audio.");
    return juce::String::fromUTF8 ("Prêt à enregistrer");
}

void ArrangeView::paintStatus (juce::Graphics& g)
{
    const auto text = statusText();
    if (text.isEmpty())
        return;
    const bool building = owner.buildProgress.load() >= 0.0f;
    // Progress is shown in stronger ink than the hints.
    g.setColour (building ? Palette::ink : Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (15.0f, building));
    g.drawText (text, laneArea, juce::Justification::centred, true);
}

juce::Rectangle<int> ArrangeView::meterColumn() const
{
    // Must match the place and width of the meter in paintHeaderRows: paintHeaders uses it to
    // recognise a repaint that concerns the meters alone.
    return { headerArea.getX() + 164, headerArea.getY(), 44, headerArea.getHeight() };
}

ArrangeView::HeaderKey ArrangeView::headerKey() const
{
    // Collects what the still parts of the headers are drawn from; two equal keys mean the same
    // picture. Something new drawn in those parts has to be added here, or the stored image would
    // go on showing its old state. Meter levels and the selection are left out because they are
    // drawn live.
    HeaderKey key;
    key.area = headerArea;
    key.trackHeight = trackHeight;
    key.scrollY = scrollY;
    // The colours go in by value, so a change of theme makes a new image.
    const juce::Colour colours[] = { Palette::metal, Palette::metalLight, Palette::metalDark, Palette::edge,
                                     Palette::ink, Palette::inkSoft, Palette::lane, Palette::laneAlt, Palette::lcd,
                                     Palette::red, Palette::amber, Palette::green, Palette::blue };
    for (const auto& c : colours)
        key.palette.push_back (c.getARGB());
    // The theme flag counts by itself, because it also picks blend strengths in paintHeaderRows.
    key.palette.push_back (Palette::light ? 1u : 0u);

    const Take* take = owner.openTakeRecord();
    const bool recording = owner.isRecording();
    const bool dragging = colourDragFrom >= 0 && colourDragTo >= 0;
    const int dragLo = std::min (colourDragFrom, colourDragTo), dragHi = std::max (colourDragFrom, colourDragTo);
    const float rh = (float) std::max (trackHeight - 1.0, 0.0);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float y = (float) ((double) i * trackHeight - scrollY + headerArea.getY());
        // The same test for visible rows as in paintHeaderRows, so a change in a row out of sight
        // does not cost a redraw.
        if (y + rh < (float) headerArea.getY() || y > (float) headerArea.getBottom())
            continue;
        const auto& row = rows[i];
        const int ch = row.channel;
        // -1 stands for no input, also when the channel is outside the engine's range.
        const int input = ch >= 0 && ch < maxTracks ? owner.engine.patchIn[ch].load() : -1;
        HeaderKey::Line line;
        line.row = (int) i;
        line.channel = ch;
        line.colour = trackColour (ch).getARGB();
        line.name = rowName ((int) i);
        // Packs the row's states into one number, a bit for each, so that comparing two lines
        // stays cheap.
        auto flag = [&] (bool on, int bit) { line.flags |= on ? 1u << bit : 0u; };
        flag (take != nullptr, 0);
        flag (row.takeTrack >= 0, 1);
        flag (recording, 2);
        flag (input >= 0 && input < maxTracks && owner.engine.inputActive[input].load(), 3);
        flag (owner.tour != nullptr && ch < (int) owner.tour->channels.size() && owner.tour->channels[(size_t) ch].armed, 4);
        flag (ch >= 0 && ch < maxTracks && owner.engine.mute[ch].load(), 5);
        flag (ch >= 0 && ch < maxTracks && owner.engine.solo[ch].load(), 6);
        // The highlight of a colour drag is part of the still image, so the range being dragged is
        // too.
        flag (dragging && (int) i >= dragLo && (int) i <= dragHi, 7);
        key.lines.push_back (std::move (line));
    }
    return key;
}

void ArrangeView::paintHeaders (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (headerArea);
    const auto meters = meterColumn();

    // The chips and bodies change only with the tracks, their states and the scroll: they are drawn
    // once into an opaque image and copied, the meters and the selection over them on every paint.
    // The image is drawn at this view's offset in the window, so that its pixels are those of a
    // whole-window repaint (the rasteriser rounds positions after that offset). Under a scaled
    // context everything is drawn directly.
    const auto origin = getTopLevelComponent()->getLocalPoint (this, juce::Point<int>());
    // With a negative offset part of the headers would fall outside an image that starts at the
    // window's corner.
    if (! cacheHeaders || origin.x < 0 || origin.y < 0 || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.setColour (Palette::metalDark);
        g.fillRect (headerArea);
        paintHeaderRows (g, HeaderParts::all);
        return;
    }
    // Meter ticks are frequent, and this path neither builds nor compares the key.
    if (meters.contains (g.getClipBounds()))
    {
        // A meter tick: the column under the meters is plain background in the image.
        g.setColour (Palette::metalDark);
        g.fillRect (meters);
    }
    else
    {
        auto key = headerKey();
        // Part of the key because the pixels depend on the offset.
        key.origin = origin;
        if (! headerImage.isValid() || ! (key == headerImageKey))
        {
            // Large enough for the offset as well: the strip above and to the left of the headers
            // stays unused.
            const juce::Rectangle<int> size (origin.x + headerArea.getRight(), origin.y + headerArea.getBottom());
            // A new image is made for a new size; otherwise the old one is drawn over.
            if (headerImage.getBounds() != size)
                headerImage = juce::Image (juce::Image::RGB, size.getWidth(), size.getHeight(), false);
            juce::Graphics image (headerImage);
            image.setOrigin (origin);
            image.reduceClipRegion (headerArea);
            image.setColour (Palette::metalDark);
            // Covers the whole area first, since the image was made without being cleared and may
            // hold an older picture.
            image.fillRect (headerArea);
            paintHeaderRows (image, HeaderParts::still);
            headerImageKey = std::move (key);
        }
        g.setOpacity (1.0f);
        // The clipped image shares the pixels of the stored one, so nothing is copied before the
        // drawing itself.
        g.drawImageAt (headerImage.getClippedImage (headerArea + origin), headerArea.getX(), headerArea.getY());
    }
    // Comes after the copy: the selection is translucent and needs fresh pixels below it, or its
    // colour would build up.
    paintHeaderRows (g, HeaderParts::live);
}

void ArrangeView::paintHeaderRows (juce::Graphics& g, HeaderParts parts)
{
    // With still it draws chips and bodies, with live the meters and the selection, with all both.
    // The parts are drawn in an order that leaves the selection on top.
    const Take* take = owner.openTakeRecord();
    const bool recording = owner.isRecording();
    const bool light = Palette::light;
    const float nameSize = (float) juce::jlimit (10.0, 13.5, trackHeight * 0.6);
    // One pixel less than the row, so that the background shows as a line between rows.
    const float rh = (float) std::max (trackHeight - 1.0, 0.0);
    const float x = (float) headerArea.getX();
    // Fonts made once per paint: each one made is a look-up in the typeface cache.
    const auto nameFont = OrvoLookAndFeel::sans (nameSize, true);
    const auto numberFont = OrvoLookAndFeel::sans (std::min (nameSize, 12.0f), true);
    const auto buttonFont = OrvoLookAndFeel::sans (std::min (nameSize, 11.5f), true);
    const int dragLo = std::min (colourDragFrom, colourDragTo), dragHi = std::max (colourDragFrom, colourDragTo);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float y = (float) ((double) i * trackHeight - scrollY + headerArea.getY());
        if (y + rh < (float) headerArea.getY() || y > (float) headerArea.getBottom())
            continue;
        const juce::Rectangle<float> rowBox { x, y, (float) headerWidth, rh };
        // The clip is tested again for each part below, so that a small repaint draws little.
        if (! g.clipRegionIntersects (rowBox.getSmallestIntegerContainer()))
            continue;
        const auto& row = rows[i];
        const int ch = row.channel;
        const juce::Colour colour = trackColour (ch);
        const bool hasTrack = take != nullptr && row.takeTrack >= 0;
        const int input = ch >= 0 && ch < maxTracks ? owner.engine.patchIn[ch].load() : -1;
        const bool inputLive = input >= 0 && input < maxTracks && owner.engine.inputActive[input].load();

        // Meter (a strip that repaints on every tick: the other parts are skipped then)
        if (parts != HeaderParts::still && g.clipRegionIntersects (juce::Rectangle<float> { x + 164, y, 44.0f, rh }.getSmallestIntegerContainer()))
        {
            // The background goes over the previous bar, which may have been longer.
            g.setColour (Palette::metalDark.interpolatedWith (colour, 0.1f));
            g.fillRect (x + 164, y, 44.0f, rh);
            const float barH = juce::jlimit (4.0f, 9.0f, rh * 0.36f);
            const float barY = y + (rh - barH) / 2;
            g.setColour (Palette::lcd);
            g.fillRect (x + 168, barY, 36.0f, barH);
            if (ch >= 0 && ch < maxTracks)
            {
                // Levels from -60 to 0 fill the bar's 36 pixels: -12 gives 0.8, about 29 pixels.
                // Values outside are clamped, and amber starts above -6.
                const float lv = juce::jlimit (0.0f, 1.0f, (owner.level[(size_t) ch] + 60.0f) / 60.0f);
                const float hv = juce::jlimit (0.0f, 1.0f, (owner.hold[(size_t) ch] + 60.0f) / 60.0f);
                g.setColour (lv > 0.9f ? Palette::amber : Palette::green);
                g.fillRect (x + 168, barY, lv * 36.0f, barH);
                // The held peak is a thin line that ends where its value does. Near the bottom of
                // the scale it is left out, as it would stick out to the left of the bar.
                if (hv > 0.01f)
                {
                    g.setColour (Palette::ink);
                    g.fillRect (x + 168 + hv * 36.0f - 1.5f, barY, 1.5f, barH);
                }
                // Takes the last 4 pixels of the bar, over whatever level is there.
                if (owner.clip[(size_t) ch])
                {
                    g.setColour (Palette::red);
                    g.fillRect (x + 168 + 32, barY, 4.0f, barH);
                }
                if (const int flags = owner.inputFlags (ch); flags != 0)
                {
                    // The input watch's mark: a frame and a "!" in its colour (red for clipping).
                    g.setColour ((flags & (1 << (int) InputFault::clipping)) != 0 ? Palette::red : Palette::amber);
                    g.drawRect (juce::Rectangle<float> { x + 165, y + 1, 42.0f, rh - 2 }, 2.0f);
                    g.setFont (buttonFont);
                    g.drawText ("!", juce::Rectangle<float> { x + 166, y, 10.0f, rh }, juce::Justification::centred, false);
                }
            }
        }

        if (parts != HeaderParts::live)
        {
            // Colour chip
            if (g.clipRegionIntersects (juce::Rectangle<float> { x + 208, y, 28.0f, rh }.getSmallestIntegerContainer()))
            {
                const juce::Rectangle<float> chip { x + 208, y, 28.0f, rh };
                g.setColour (colour);
                g.fillRect (chip);
                // Brightness weighted for the eye, which sees green as much lighter than blue.
                // Pure yellow gives about 0.97 and gets dark digits, pure blue about 0.26 and gets
                // white ones.
                const float br = std::sqrt (0.241f * colour.getFloatRed() * colour.getFloatRed()
                                            + 0.691f * colour.getFloatGreen() * colour.getFloatGreen()
                                            + 0.068f * colour.getFloatBlue() * colour.getFloatBlue());
                g.setColour (br > 0.55f ? juce::Colour (0xff141414) : juce::Colours::white);
                g.setFont (numberFont);
                g.drawText (juce::String (ch + 1), chip, juce::Justification::centred, false);
                if (colourDragFrom >= 0 && colourDragTo >= 0 && (int) i >= dragLo && (int) i <= dragHi)
                {
                    g.setColour (Palette::ink);
                    g.drawRect (chip, 2.0f);
                }
            }

            // Body, arm dot, mute and solo, name
            if (g.clipRegionIntersects (juce::Rectangle<float> { x, y, 164.0f, rh }.getSmallestIntegerContainer()))
            {
                g.setColour (Palette::metalLight.interpolatedWith (colour, light ? 0.3f : 0.2f));
                g.fillRect (x, y, 164.0f, rh);

                // During a recording the dot shows which rows are in the take, before it which
                // channels are armed.
                const bool armed = recording ? row.takeTrack >= 0
                                             : owner.tour != nullptr && ch < (int) owner.tour->channels.size()
                                                   && owner.tour->channels[(size_t) ch].armed;
                // The dot shrinks with thin rows and disappears rather than getting a negative
                // size.
                const float d = std::max (0.0f, std::min (rh - 5.0f, 12.0f));
                const juce::Rectangle<float> dot { x + 12 - d / 2, y + (rh - d) / 2, d, d };
                if (armed)
                {
                    // Armed with no live input behind it: the dot is faint as a warning before
                    // recording.
                    const float opacity = ! recording && row.takeTrack < 0 && ! inputLive ? 0.35f : 1.0f;
                    g.setColour (Palette::red.withMultipliedAlpha (opacity));
                    g.fillEllipse (dot);
                }
                else
                {
                    g.setColour (Palette::inkSoft);
                    g.drawEllipse (dot, 1.2f);
                }

                // The same condition as for the clicks in mouseDown, so the buttons are there when
                // they work.
                const bool mutes = ! recording && hasTrack;
                if (mutes)
                {
                    const float bh = std::max (0.0f, std::min (rh - 3.0f, 18.0f));
                    const bool muted = owner.engine.mute[ch].load(), soloed = owner.engine.solo[ch].load();
                    g.setFont (buttonFont);
                    // M covers 119 to 139 and S 141 to 161, within the click zones that meet at
                    // 140.
                    const juce::Rectangle<float> m { x + 119, y + (rh - bh) / 2, 20.0f, bh }, s { x + 141, m.getY(), 20.0f, bh };
                    g.setColour (muted ? Palette::red : Palette::metalLight);
                    g.fillRoundedRectangle (m, 3.0f);
                    g.setColour (muted ? juce::Colours::white : Palette::ink);
                    g.drawText ("M", m, juce::Justification::centred, false);
                    g.setColour (soloed ? Palette::amber : Palette::metalLight);
                    g.fillRoundedRectangle (s, 3.0f);
                    g.setColour (soloed ? juce::Colour (0xff1a1206) : Palette::ink);
                    g.drawText ("S", s, juce::Justification::centred, false);
                }

                const float boxH = std::max (0.0f, std::min (rh - 2.0f, 22.0f));
                // The box is 90 pixels wide beside the buttons and 136 without them. The inline
                // editor starts at the same left edge.
                const juce::Rectangle<float> box { x + 24, y + (rh - boxH) / 2, (mutes ? 118.0f : 164.0f) - 4 - 24, boxH };
                g.setColour (alpha (Palette::lcd, light ? 0xBF : 0xD9));
                g.fillRoundedRectangle (box, 2.0f);
                g.setColour (hasTrack || inputLive ? Palette::ink : Palette::inkSoft);
                g.setFont (nameFont);
                g.drawText (rowName ((int) i), box.withTrimmedLeft (6.0f), juce::Justification::centredLeft, true);
            }
        }

        // The frame ends at 208, before the chip, so that a selected track still shows its true
        // colour.
        if (parts != HeaderParts::still && selection.count (ch) != 0)
        {
            const juce::Rectangle<float> sel { x, y, 208.0f, rh };
            g.setColour (alpha (Palette::blue, 0x61));
            g.fillRect (sel);
            g.setColour (Palette::blue);
            g.fillRect (x, y, 4.0f, rh);
            g.drawRect (sel, 1.5f);
        }
    }
}

void ArrangeView::paintRuler (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (rulerArea);
    // Comes before the early return because the area must be covered even with no take open.
    g.setColour (Palette::metalDark);
    g.fillRect (rulerArea);

    const Take* take = owner.openTakeRecord();
    if (take == nullptr || owner.show == nullptr)
        return;
    const double r = rate();
    const float left = (float) rulerArea.getX(), right = (float) rulerArea.getRight(), top = (float) rulerArea.getY();
    const bool recording = owner.isRecording();

    // Titles
    std::vector<const SongStart*> songs;
    // Pointers again, sorted by time, because a title's bar ends where the next one begins.
    for (const auto& s : owner.show->songs)
        if (s.take == owner.takeId)
            songs.push_back (&s);
    std::stable_sort (songs.begin(), songs.end(),
                      [] (const SongStart* a, const SongStart* b) { return a->position < b->position; });
    g.setFont (OrvoLookAndFeel::sans (12.5f, true));
    for (size_t k = 0; k < songs.size(); ++k)
    {
        const float x = xOf ((double) songs[k]->position / r);
        // The last title runs to the end of the take.
        float next = k + 1 < songs.size() ? xOf ((double) songs[k + 1]->position / r) : xOf (takeSeconds());
        if (k + 1 == songs.size() && next < x + 1.0f) // started past the end of a repaired take: its name still shows
            next = x + textWidth (g.getCurrentFont(), songs[k]->title) + 13.0f;
        // One pixel is left free between two bars, and a very short title keeps 2.
        const float w = std::max (next - x - 1.0f, 2.0f);
        if (x + w < left || x > right)
            continue;
        // Two strengths by turns, so that neighbouring bars can be told apart.
        g.setColour (alpha (Palette::blue, k % 2 == 0 ? 0xB2 : 0x73));
        g.fillRoundedRectangle (x, top + 1, w, 19.0f, 3.0f);
        // The text stays at the left edge while its bar is scrolled partly out. A bar from -300 to
        // 200 with the edge at 0 has its text at 6 and 194 pixels of room.
        const float textX = std::max (x, left) + 6.0f;
        const float room = x + w - textX;
        if (room > 20.0f)
        {
            g.setColour (juce::Colours::white);
            g.drawText (songs[k]->title, juce::Rectangle<float> { textX, top + 1, room, 19.0f },
                        juce::Justification::centredLeft, true);
        }
    }

    // Stronger than in the lanes, and drawn over the titles but under the time scale and the
    // markers.
    paintLosses (g, top, (float) rulerArea.getHeight(), 0xC0);

    // Time
    const float timeTop = top + 42;
    static const double steps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
    double step = 7200;
    // Takes the first step that leaves 70 pixels between ticks, the width of a label. At 10 pixels
    // a second, 5 s gives 50 and is too tight, so 10 s is used. If none is wide enough the two
    // hours set above stay.
    for (double s : steps)
        if (s * pixelsPerSecond >= 70.0)
        {
            step = s;
            break;
        }
    g.setFont (OrvoLookAndFeel::sans (11.5f, false));
    g.setColour (Palette::inkSoft);
    // Starts at the multiple of the step at or before the left edge, so the ticks stay on round
    // times while scrolling and a label half out of view is still drawn.
    for (double t = std::floor (viewStart / step) * step; xOf (t) < right; t += step)
    {
        const float x = xOf (t);
        g.fillRect (x, timeTop + 12, 1.0f, 10.0f);
        g.drawText (clock (t), juce::Rectangle<float> { x + 4, timeTop + 3, 70.0f, 18.0f },
                    juce::Justification::centredLeft, false);
    }

    // The same colours as the loop in the lanes, here just in the time band.
    if (owner.loopEnd > owner.loopStart && ! recording)
    {
        const float a = xOf ((double) owner.loopStart / r), b = xOf ((double) owner.loopEnd / r);
        const auto colour = owner.loopOn ? Palette::green : Palette::inkSoft;
        g.setColour (alpha (colour, 0x59));
        g.fillRect (a, timeTop, b - a, 22.0f);
        g.setColour (colour);
        g.fillRect (a, timeTop, 2.0f, 22.0f);
        g.fillRect (b - 2.0f, timeTop, 2.0f, 22.0f);
    }

    // Markers
    const float markTop = top + 21;
    g.setFont (OrvoLookAndFeel::sans (12.0f, true));
    // The same tags as markerAt tests, already cut so that they do not cover the next flag.
    for (const auto& f : flags())
    {
        const float w = std::max (f.right - f.x, 3.0f);
        if (f.x + w < left || f.x > right)
            continue;
        g.setColour (Palette::amber);
        g.fillRoundedRectangle (f.x, markTop + 1, w, 19.0f, 2.5f);
        // The stem runs from the tag to the bottom of the ruler, where the line in the lanes takes
        // over.
        g.fillRect (f.x, markTop + 1, 1.5f, top + rulerHeight - markTop - 1);
        // Below this width there is no room for a readable letter, and the tag stays blank.
        if (w > 14.0f)
        {
            g.setColour (juce::Colour (0xff1a1206));
            g.drawText (f.name, juce::Rectangle<float> { f.x + 5, markTop + 1, w - 5, 19.0f },
                        juce::Justification::centredLeft, true);
        }
    }

    const float px = xOf ((double) owner.currentPosition() / r);
    // One pixel of slack on both sides, because the line is two pixels wide and may be half in
    // view.
    if (px >= left - 1 && px <= right + 1)
    {
        g.setColour (recording ? Palette::red : Palette::ink);
        g.fillRect (px - 1.0f, top + rulerHeight - 22, 2.0f, 22.0f);
    }
}

} // namespace orv
