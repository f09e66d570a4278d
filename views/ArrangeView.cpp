// The timeline's layout, rows, zoom, scrolling, lane image and painting.
#include "views/ArrangeView.h"

#include "controller/MainComponent.h"
#include "model/AutoColour.h"
#include "model/Naming.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
constexpr int rulerHeight = 64;
constexpr int headerWidth = 236;
constexpr double minHeight = 42, maxHeight = 160;

juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

int roundHalfUp (double v) { return (int) std::floor (v + 0.5); }

std::uint32_t native (juce::Colour c) { return c.getPixelARGB().getNativeARGB(); }
} // namespace

ArrangeView::ArrangeView (MainComponent& o) : owner (o)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    juce::Button* buttons[] = { &armAllButton, &armNoneButton, &namesButton, &tracksButton, &markerButton,
                                &markersToggle, &setlistToggle, &heightUp, &heightDown, &zoomIn, &zoomOut,
                                &showAllButton, &addTrackButton };
    for (auto* b : buttons)
    {
        // Keys (M, N, Space...) must keep reaching the main component.
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    markersToggle.setClickingTogglesState (false);
    setlistToggle.setClickingTogglesState (false);

    tracksButton.setTooltip (juce::String::fromUTF8 ("Créer ou supprimer des pistes"));
    markerButton.setTooltip (juce::String::fromUTF8 ("Touche M, double-clic dans la règle, ou pédale"));
    markersToggle.setTooltip ("Afficher ou masquer la liste des marqueurs");
    setlistToggle.setTooltip ("Afficher ou masquer la setlist");
    zoomIn.setTooltip ("Zoom dans le temps (Cmd + molette)");
    zoomOut.setTooltip ("Zoom dans le temps (Cmd + molette)");
    heightUp.setTooltip ("Hauteur des pistes (Alt + molette)");
    heightDown.setTooltip ("Hauteur des pistes (Alt + molette)");
    addTrackButton.setTooltip ("Ajouter une piste");

    armAllButton.onClick = [this] { setAllArmed (true); };
    armNoneButton.onClick = [this] { setAllArmed (false); };
    namesButton.onClick = [this] { owner.namesMenu (namesButton); };
    tracksButton.onClick = [this] { owner.tracksMenu (tracksButton); };
    markerButton.onClick = [this] {
        const auto id = owner.addMarker (-1);
        if (id.isNotEmpty() && ! owner.isRecording())
            editMarker (id);
    };
    markersToggle.onClick = [this] { owner.togglePanel (1); };
    setlistToggle.onClick = [this] { owner.togglePanel (0); };
    heightUp.onClick = [this] { heightBy (1.25); };
    heightDown.onClick = [this] { heightBy (1.0 / 1.25); };
    zoomIn.onClick = [this] { zoomBy (1.6); };
    zoomOut.onClick = [this] { zoomBy (0.625); };
    showAllButton.onClick = [this] {
        fitHeights = true;
        showAll();
    };
    addTrackButton.onClick = [this] {
        if (! owner.isRecording())
            owner.addTracks (1);
    };

    listenChoice.addItem (juce::String::fromUTF8 ("Écoute stéréo, sorties 1-2"), 1);
    listenChoice.addItem ("Balance virtuelle : piste n vers sortie n", 2);
    listenChoice.setSelectedId (1, juce::dontSendNotification);
    listenChoice.setWantsKeyboardFocus (false);
    listenChoice.setMouseClickGrabsKeyboardFocus (false);
    listenChoice.onChange = [this] { listenChanged(); };
    addAndMakeVisible (listenChoice);

    listenLevel.setSliderStyle (juce::Slider::LinearHorizontal);
    listenLevel.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    listenLevel.setRange (-60.0, 0.0, 0.5);
    listenLevel.setValue (-12.0, juce::dontSendNotification);
    listenLevel.setTextValueSuffix (" dB");
    listenLevel.setTooltip ("Niveau d'écoute");
    listenLevel.setPopupDisplayEnabled (true, true, nullptr, 2000);
    listenLevel.setWantsKeyboardFocus (false);
    listenLevel.setMouseClickGrabsKeyboardFocus (false);
    listenLevel.onValueChange = [this] { listenChanged(); };
    addAndMakeVisible (listenLevel);
    listenChanged();

    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.onReturnKey = [this] { commitEdit (true); };
    nameEditor.onEscapeKey = [this] { cancelEdit(); };
    nameEditor.onFocusLost = [this] { commitEdit (false); };
    addChildComponent (nameEditor);

    for (auto* bar : { &hBar, &vBar })
    {
        bar->setAutoHide (false);
        bar->setWantsKeyboardFocus (false);
        bar->addListener (this);
        addAndMakeVisible (*bar);
    }

    showMenu = [] (juce::PopupMenu& menu, juce::Point<int> at) {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }));
    };
}

ArrangeView::~ArrangeView()
{
    hBar.removeListener (this);
    vBar.removeListener (this);
}

// --- coordinates -------------------------------------------------------------------------------

double ArrangeView::rate() const
{
    const Take* t = owner.openTakeRecord();
    return t != nullptr && t->sampleRate > 0 ? t->sampleRate : 48000.0;
}

double ArrangeView::takeSeconds() const { return (double) owner.takeLength() / rate(); }

double ArrangeView::visibleSeconds() const { return std::max (1, laneArea.getWidth()) / pixelsPerSecond; }

double ArrangeView::timeAt (float x) const { return viewStart + (x - (float) laneArea.getX()) / pixelsPerSecond; }

float ArrangeView::xOf (double seconds) const
{
    return (float) (laneArea.getX() + (seconds - viewStart) * pixelsPerSecond);
}

std::int64_t ArrangeView::positionAt (float x) const
{
    const double p = timeAt (x) * rate();
    return std::clamp<std::int64_t> ((std::int64_t) std::llround (p), 0, std::max<std::int64_t> (0, owner.takeLength()));
}

int ArrangeView::rowAt (float y) const
{
    if (y < (float) laneArea.getY() || y >= (float) laneArea.getBottom())
        return -1;
    const int i = (int) std::floor ((y - (float) laneArea.getY() + scrollY) / trackHeight);
    return i >= 0 && i < (int) rows.size() ? i : -1;
}

juce::String ArrangeView::rowName (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return {};
    const auto& r = rows[(size_t) row];
    if (const Take* take = owner.openTakeRecord(); take != nullptr && r.takeTrack >= 0
                                                    && r.takeTrack < (int) take->tracks.size()
                                                    && take->tracks[(size_t) r.takeTrack].name.isNotEmpty())
        return take->tracks[(size_t) r.takeTrack].name;
    if (owner.tour != nullptr && r.channel < (int) owner.tour->channels.size())
        return owner.tour->channels[(size_t) r.channel].name;
    return defaultName (r.channel);
}

juce::Colour ArrangeView::trackColour (int channel) const
{
    if (owner.tour == nullptr || channel < 0 || channel >= (int) owner.tour->channels.size())
        return autoColour (defaultName (channel));
    const auto& c = owner.tour->channels[(size_t) channel];
    return c.colour != 0 ? juce::Colour (c.colour) : autoColour (c.name);
}

// --- layout ------------------------------------------------------------------------------------

void ArrangeView::resized()
{
    const int W = getWidth(), H = getHeight();
    layoutTopRow();

    const int bottom = std::max (102, H - 8 - 12);
    rulerArea = { 244, 38, std::max (0, W - 264), rulerHeight };
    headerArea = { 8, 102, headerWidth, bottom - 102 };
    laneArea = { 244, 102, std::max (0, W - 264), bottom - 102 };
    hBar.setBounds (244, bottom, laneArea.getWidth(), 12);
    vBar.setBounds (W - 20, 102, 12, laneArea.getHeight());
    addTrackButton.setBounds (headerArea.getRight() - 32, rulerArea.getY() + 24, 28, 24);

    float scale = 1.0f;
    if (isShowing())
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            scale = (float) juce::jlimit (1.0, 2.0, display->scale);
    displayScale = scale;
    laneImage = juce::Image (juce::Image::ARGB, std::max (1, (int) std::lround (laneArea.getWidth() * scale)),
                             std::max (1, (int) std::lround (laneArea.getHeight() * scale)), false);
    applyRowHeight();
    imageDirty = true;
    updateBars();
    repaint();
}

void ArrangeView::layoutTopRow()
{
    const int W = getWidth();
    const int h = std::max (0, std::min (26, getHeight() - 12));
    int r = W - 8;
    auto right = [&] (juce::Component& c, int w, int gapAfter) {
        r -= w;
        c.setBounds (r, 6, w, h);
        r -= gapAfter;
    };
    right (markersToggle, 100, 4);
    right (setlistToggle, 80, 14);
    right (heightUp, 26, 4);
    right (heightDown, 26, 44);
    heightLabel = { heightDown.getX() - 4 - 40, 6, 40, h };
    right (zoomIn, 26, 4);
    right (zoomOut, 26, 52);
    zoomLabel = { zoomOut.getX() - 4 - 42, 6, 42, h };
    right (showAllButton, 84, 14);

    // The left buttons shrink together when the row runs out of room.
    juce::Button* left[] = { &armAllButton, &armNoneButton, &namesButton, &tracksButton, &markerButton };
    const int widths[] = { 92, 60, 66, 74, 98 };
    const int room = std::max (0, r - 8 - 5 * 4);
    const double shrink = std::min (1.0, room / 390.0);
    int x = 8;
    for (size_t i = 0; i < 5; ++i)
    {
        const int w = (int) std::floor (widths[i] * shrink);
        left[i]->setBounds (x, 6, w, h);
        x += w + 4;
    }

    const int remaining = std::max (0, r - x);
    const int slider = remaining < 150 ? 0 : remaining <= 260 ? remaining - 150 : 110;
    listenLevel.setBounds (r - slider, 6, slider, h);
    const int choice = std::clamp (remaining - slider - 4, 0, 270);
    listenChoice.setBounds (r - slider - 4 - choice, 6, choice, h);
}

void ArrangeView::applyRowHeight()
{
    const double laneH = laneArea.getHeight();
    if (fitHeights && laneH > 0)
        trackHeight = juce::jlimit (minHeight, 64.0, laneH / (double) std::max<size_t> (1, rows.size()));
    trackHeight = juce::jlimit (minHeight, maxHeight, trackHeight);
    scrollY = juce::jlimit (0.0, std::max (0.0, (double) rows.size() * trackHeight - laneH), scrollY);
}

// --- rows and buttons --------------------------------------------------------------------------

void ArrangeView::refresh()
{
    const Take* take = owner.openTakeRecord();
    const bool recording = owner.isRecording();
    int trackOf[maxTracks];
    std::fill (std::begin (trackOf), std::end (trackOf), -1);
    if (take != nullptr)
        for (size_t k = 0; k < take->tracks.size(); ++k)
            if (const int input = take->tracks[k].input; input >= 0 && input < maxTracks && trackOf[input] < 0)
                trackOf[input] = (int) k;

    const int count = owner.tour != nullptr ? owner.tour->trackCount : 0;
    std::vector<Row> fresh;
    for (int i = 0; i < maxTracks; ++i)
        if (trackOf[i] >= 0 || (! recording && i < count))
            fresh.push_back ({ i, trackOf[i] });

    const bool changed = fresh.size() != rows.size();
    const bool added = fresh.size() > rows.size();
    rows = std::move (fresh);
    if (changed && editingChannel >= 0)
        cancelEdit();

    updateButtons();
    for (auto it = selection.begin(); it != selection.end();)
        it = *it >= count ? selection.erase (it) : std::next (it);

    if (changed)
    {
        applyRowHeight();
        if (added && ! recording)
            scrollY = std::max (0.0, (double) rows.size() * trackHeight - laneArea.getHeight());
    }
    imageDirty = true;
    updateBars();
    repaint();
}

void ArrangeView::updateButtons()
{
    const bool recording = owner.isRecording();
    armAllButton.setEnabled (! recording);
    armNoneButton.setEnabled (! recording);
    tracksButton.setEnabled (! recording);
    markerButton.setEnabled (owner.openTakeRecord() != nullptr);
    addTrackButton.setEnabled (! recording && owner.tour != nullptr && owner.tour->trackCount < maxTracks);
    for (auto* t : { &markersToggle, &setlistToggle })
        t->setColour (juce::TextButton::buttonOnColourId, Palette::blue);
    markersToggle.setToggleState (owner.markersPanel, juce::dontSendNotification);
    setlistToggle.setToggleState (owner.setlistPanel, juce::dontSendNotification);
}

void ArrangeView::setAllArmed (bool armed)
{
    if (owner.isRecording())
        return;
    std::vector<int> channels;
    for (const auto& r : rows)
        channels.push_back (r.channel);
    owner.armTracks (channels, armed); // saves the tour and refreshes every view
}

void ArrangeView::listenChanged()
{
    const bool stereo = listenChoice.getSelectedId() != 2;
    owner.engine.monitorMode.store (stereo ? 0 : 1);
    listenLevel.setEnabled (stereo);
    const double dB = listenLevel.getValue();
    owner.engine.listenGain.store (dB <= -60.0 ? 0.0f : (float) std::pow (10.0, dB / 20.0));
}

// --- zoom and scrolling ------------------------------------------------------------------------

void ArrangeView::setView (double start, double pps)
{
    const double width = std::max (1, laneArea.getWidth());
    double duration = std::max (1.0, takeSeconds());
    const double smallest = std::min (width / 120.0, 0.9 * width / duration);
    pps = std::min (100.0, std::max (smallest, pps));
    const double visible = width / pps;
    if (owner.isRecording())
        duration = std::max (duration, start + visible);
    pixelsPerSecond = pps;
    viewStart = juce::jlimit (0.0, std::max (0.0, duration - visible / 2.0), start);
    imageDirty = true;
    updateBars();
    repaint();
}

void ArrangeView::showAll()
{
    applyRowHeight();
    const double seconds = std::max (takeSeconds(), 10.0) * (owner.isRecording() ? 1.25 : 1.0);
    setView (0.0, laneArea.getWidth() / seconds);
}

void ArrangeView::zoomBy (double factor)
{
    const double pps = juce::jlimit (0.001, 100.0, pixelsPerSecond * factor);
    const double playhead = (double) owner.currentPosition() / rate();
    const double x = juce::jlimit (0.0, (double) laneArea.getWidth(), (playhead - viewStart) * pixelsPerSecond);
    setView (viewStart + x / pixelsPerSecond - x / pps, pps);
}

void ArrangeView::heightBy (double factor)
{
    trackHeight = juce::jlimit (minHeight, maxHeight, trackHeight * factor);
    fitHeights = false;
    applyRowHeight();
    imageDirty = true;
    updateBars();
    repaint();
}

void ArrangeView::updateBars()
{
    const double visible = visibleSeconds();
    hBar.setRangeLimits (0.0, std::max (std::max (1.0, takeSeconds()), viewStart + visible), juce::dontSendNotification);
    hBar.setCurrentRange (viewStart, visible, juce::dontSendNotification);
    const double laneH = laneArea.getHeight();
    vBar.setRangeLimits (0.0, std::max ((double) rows.size() * trackHeight, laneH), juce::dontSendNotification);
    vBar.setCurrentRange (scrollY, laneH, juce::dontSendNotification);
    vBar.setSingleStepSize (trackHeight);
}

void ArrangeView::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar == &hBar)
    {
        viewStart = std::max (0.0, newRangeStart);
        followPlayhead = false;
    }
    else
    {
        scrollY = newRangeStart;
        applyRowHeight();
    }
    imageDirty = true;
    repaint();
}

// --- lane image --------------------------------------------------------------------------------

void ArrangeView::render (int x0, int x1)
{
    if (! laneImage.isValid())
        return;
    const int W = laneImage.getWidth(), H = laneImage.getHeight();
    x0 = std::max (0, x0);
    x1 = std::min (W, x1);
    if (x0 >= x1)
        return;

    const std::shared_ptr<TrackPeaks> store = owner.peaks;
    const Take* take = owner.openTakeRecord();
    const bool recording = owner.isRecording();
    const bool light = Palette::light;
    const std::uint32_t lcd = native (Palette::lcd);
    const double hh = trackHeight * displayScale;
    const int n = x1 - x0;
    spanTop.resize ((size_t) n);
    spanBottom.resize ((size_t) n);

    juce::Image::BitmapData bits (laneImage, x0, 0, n, H, juce::Image::BitmapData::writeOnly);
    auto line = [&] (int y) { return reinterpret_cast<std::uint32_t*> (bits.getLinePointer (y)); };
    auto fillLines = [&] (int from, int to, std::uint32_t colour) {
        for (int y = std::max (0, from); y < std::min (H, to); ++y)
            std::fill (line (y), line (y) + n, colour);
    };

    const juce::ScopedLock held (store->lock);
    const double columnsPerPixel = peakColumnsPerSecond / (displayScale * pixelsPerSecond);
    const double firstColumn = viewStart * peakColumnsPerSecond;
    const std::int64_t count = store->count;
    const double reach = std::ceil (((double) count - firstColumn) / columnsPerPixel);
    const int dataEnd = juce::jlimit (x0, x1, (int) std::clamp (reach, -1.0, (double) W + 1));

    int covered = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const double top = ((double) i * trackHeight - scrollY) * displayScale;
        const int rowTop = roundHalfUp (top), rowBottom = roundHalfUp (top + hh);
        if (rowBottom <= 0)
            continue;
        if (rowTop >= H)
            break;
        fillLines (covered, rowTop, lcd);

        const auto& row = rows[i];
        const juce::Colour laneColour = i % 2 == 0 ? Palette::lane : Palette::laneAlt;
        const juce::Colour colour = trackColour (row.channel);
        const bool muted = ! recording && row.channel >= 0 && row.channel < maxTracks && owner.engine.mute[row.channel].load();
        const juce::Colour wave = muted ? Palette::edge
                                  : light ? juce::Colour::fromRGB ((juce::uint8) (colour.getRed() * 0.6896551),
                                                                   (juce::uint8) (colour.getGreen() * 0.6896551),
                                                                   (juce::uint8) (colour.getBlue() * 0.6896551))
                                          : juce::Colour::fromRGB ((juce::uint8) (255 - (255 - colour.getRed()) * 0.9090909),
                                                                   (juce::uint8) (255 - (255 - colour.getGreen()) * 0.9090909),
                                                                   (juce::uint8) (255 - (255 - colour.getBlue()) * 0.9090909));
        const std::uint32_t laneC = native (laneColour), waveC = native (wave),
                            backC = native (laneColour.interpolatedWith (colour, light ? 0.22f : 0.14f));

        const int track = take != nullptr && row.takeTrack < (int) take->tracks.size() ? row.takeTrack : -1;
        const int dataTo = track >= 0 ? dataEnd : x0;
        const double mid = top + hh / 2.0;
        for (int x = x0; x < dataTo; ++x)
        {
            const double column = firstColumn + x * columnsPerPixel;
            const auto c = (std::int64_t) std::floor (column);
            double p;
            if (columnsPerPixel >= 1.0)
                p = store->maxIn (track, c, std::max (c + 1, (std::int64_t) std::floor ((double) c + columnsPerPixel)));
            else
            {
                const double p0 = store->maxIn (track, c, c + 1);
                const std::int64_t c2 = std::min (count - 1, c + 1);
                p = p0 + (store->maxIn (track, c2, c2 + 1) - p0) * (column - (double) c);
            }
            const double half = std::max (0.5, p * hh * 0.47 / 255.0);
            spanTop[(size_t) (x - x0)] = roundHalfUp (mid - half);
            spanBottom[(size_t) (x - x0)] = roundHalfUp (mid + half) + (half < 1.0 ? 1 : 0);
        }

        const int contentEnd = std::min (H, rowBottom - 1);
        for (int y = std::max (0, rowTop); y < contentEnd; ++y)
        {
            std::uint32_t* px = line (y);
            const int k = dataTo - x0;
            for (int j = 0; j < k; ++j)
                px[j] = y >= spanTop[(size_t) j] && y < spanBottom[(size_t) j] ? waveC : backC;
            std::fill (px + std::max (0, k), px + n, laneC);
        }
        fillLines (rowBottom - 1, rowBottom, lcd); // the separator line
        covered = std::max (covered, rowBottom);
    }
    fillLines (covered, H, lcd);
}

// --- heartbeat ---------------------------------------------------------------------------------

void ArrangeView::tick()
{
    if (laneArea.isEmpty())
        return;
    ++tickCount;
    const bool recording = owner.isRecording();
    const double position = (double) owner.currentPosition() / rate();
    const double visible = visibleSeconds();

    if ((recording || owner.playerPlaying()) && followPlayhead
        && (position > viewStart + 0.97 * visible || position < viewStart))
    {
        viewStart = std::max (0.0, position - visible * (position < viewStart ? 0.1 : 0.05));
        imageDirty = true;
        updateBars();
        repaint();
    }

    if (recording)
    {
        std::int64_t count;
        {
            const juce::ScopedLock held (owner.peaks->lock);
            count = owner.peaks->count;
        }
        if (owner.peaks.get() != renderedStore)
            repaint (laneArea); // another store: paint draws it whole
        else if (! imageDirty && count != renderedColumns)
        {
            const double columnsPerPixel = peakColumnsPerSecond / (displayScale * pixelsPerSecond);
            const double first = viewStart * peakColumnsPerSecond;
            const double a = ((double) std::min (count, renderedColumns) - first) / columnsPerPixel;
            const double b = ((double) std::max (count, renderedColumns) - first) / columnsPerPixel;
            const int ix0 = (int) std::clamp (std::floor (a) - 2, -1.0, (double) laneImage.getWidth());
            const int ix1 = (int) std::clamp (std::ceil (b) + 2, 0.0, (double) laneImage.getWidth());
            if (ix1 > std::max (0, ix0))
            {
                render (ix0, ix1);
                const int vx0 = laneArea.getX() + (int) std::floor (std::max (0, ix0) / displayScale);
                const int vx1 = laneArea.getX() + (int) std::ceil (ix1 / displayScale);
                repaint (vx0, laneArea.getY(), vx1 - vx0, laneArea.getHeight());
            }
        }
        renderedColumns = count;
        if (tickCount % 15 == 0)
            updateBars();
    }

    const float x = xOf (position);
    if (std::abs (x - lastPlayheadX) > 0.3f)
    {
        const int h = laneArea.getBottom() - rulerArea.getY();
        if (lastPlayheadX >= 0)
            repaint ((int) std::floor (lastPlayheadX) - 8, rulerArea.getY(), 17, h);
        repaint ((int) std::floor (x) - 8, rulerArea.getY(), 17, h);
        lastPlayheadX = x;
    }

    repaint (headerArea.getRight() - 72, headerArea.getY(), 44, headerArea.getHeight());
}

// --- flags -------------------------------------------------------------------------------------

std::vector<ArrangeView::Flag> ArrangeView::flags() const
{
    std::vector<Flag> out;
    if (owner.show == nullptr || owner.openTakeRecord() == nullptr)
        return out;
    std::vector<const Marker*> markers;
    for (const auto& m : owner.show->markers)
        if (m.take == owner.takeId)
            markers.push_back (&m);
    std::stable_sort (markers.begin(), markers.end(),
                      [] (const Marker* a, const Marker* b) { return a->position < b->position; });

    const auto font = OrvoLookAndFeel::sans (12.0f, true);
    const double r = rate();
    for (const auto* m : markers)
        out.push_back ({ m->id, m->name, xOf ((double) m->position / r), 0.0f });
    for (size_t i = 0; i < out.size(); ++i)
    {
        auto& f = out[i];
        f.right = f.x + textWidth (font, f.name) + 12.0f;
        if (i + 1 < out.size())
            f.right = std::max (std::min (f.right, out[i + 1].x - 2.0f), f.x + 3.0f);
    }
    return out;
}

// --- painting ----------------------------------------------------------------------------------

void ArrangeView::paint (juce::Graphics& g)
{
    if (imageDirty || owner.peaks.get() != renderedStore)
    {
        renderedStore = owner.peaks.get();
        render (0, laneImage.getWidth());
        const juce::ScopedLock held (owner.peaks->lock);
        renderedColumns = owner.peaks->count;
        imageDirty = false;
    }

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (alpha (Palette::metalLight, 0x8C));
    g.fillRoundedRectangle (bounds, 5.0f);
    g.setColour (alpha (Palette::edge, 0x8C));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 0.8f);

    if (g.clipRegionIntersects (laneArea))
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (laneArea);
        g.setOpacity (1.0f); // images take the context's opacity: the frame's colour left it translucent
        if (displayScale == 1.0f)
            g.drawImageAt (laneImage, laneArea.getX(), laneArea.getY());
        else
            g.drawImage (laneImage, laneArea.toFloat());
        paintLaneMarks (g);
        paintStatus (g);
    }
    if (g.clipRegionIntersects (headerArea))
        paintHeaders (g);
    if (g.clipRegionIntersects (rulerArea))
        paintRuler (g);

    const juce::Rectangle<int> countBox { headerArea.getX() + 4, rulerArea.getY(), 228, rulerHeight };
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
        const float a = xOf ((double) owner.loopStart / r), b = xOf ((double) owner.loopEnd / r);
        const auto colour = owner.loopOn ? Palette::green : Palette::inkSoft;
        g.setColour (alpha (colour, 0x24));
        g.fillRect (a, top, b - a, h);
        g.setColour (alpha (colour, 0xCC));
        g.fillRect (a, top, 1.5f, h);
        g.fillRect (b - 1.5f, top, 1.5f, h);
    }

    g.setColour (alpha (Palette::amber, 0xD9));
    for (const auto& m : owner.show->markers)
        if (m.take == owner.takeId)
            g.fillRect (xOf ((double) m.position / r), top, 1.5f, h);

    g.setColour (recording ? Palette::red : Palette::ink);
    g.fillRect (xOf ((double) owner.currentPosition() / r) - 1.0f, top, 2.0f, h);
}

juce::String ArrangeView::statusText() const
{
    if (const float progress = owner.buildProgress.load(); progress >= 0.0f)
        return "Calcul des ondes... " + juce::String (juce::roundToInt (progress * 100.0f)) + " %";
    if (owner.openTakeRecord() != nullptr)
        return {};
    bool anyInput = false;
    for (int i = 0; i < maxTracks && ! anyInput; ++i)
        anyInput = owner.engine.inputActive[i].load();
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
    g.setColour (building ? Palette::ink : Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (15.0f, building));
    g.drawText (text, laneArea, juce::Justification::centred, true);
}

void ArrangeView::paintHeaders (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (headerArea);
    g.setColour (Palette::metalDark);
    g.fillRect (headerArea);

    const Take* take = owner.openTakeRecord();
    const bool recording = owner.isRecording();
    const bool light = Palette::light;
    const float nameSize = (float) juce::jlimit (10.0, 13.5, trackHeight * 0.6);
    const float rh = (float) std::max (trackHeight - 1.0, 0.0);
    const float x = (float) headerArea.getX();
    const auto nameFont = OrvoLookAndFeel::sans (nameSize, true);
    const int dragLo = std::min (colourDragFrom, colourDragTo), dragHi = std::max (colourDragFrom, colourDragTo);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float y = (float) ((double) i * trackHeight - scrollY + headerArea.getY());
        if (y + rh < (float) headerArea.getY() || y > (float) headerArea.getBottom())
            continue;
        const juce::Rectangle<float> rowBox { x, y, (float) headerWidth, rh };
        if (! g.clipRegionIntersects (rowBox.getSmallestIntegerContainer()))
            continue;
        const auto& row = rows[i];
        const int ch = row.channel;
        const juce::Colour colour = trackColour (ch);
        const bool hasTrack = take != nullptr && row.takeTrack >= 0;
        const int input = ch >= 0 && ch < maxTracks ? owner.engine.patchIn[ch].load() : -1;
        const bool inputLive = input >= 0 && input < maxTracks && owner.engine.inputActive[input].load();

        // Meter
        g.setColour (Palette::metalDark.interpolatedWith (colour, 0.1f));
        g.fillRect (x + 164, y, 44.0f, rh);
        const float barH = juce::jlimit (4.0f, 9.0f, rh * 0.36f);
        const float barY = y + (rh - barH) / 2;
        g.setColour (Palette::lcd);
        g.fillRect (x + 168, barY, 36.0f, barH);
        if (ch >= 0 && ch < maxTracks)
        {
            const float lv = juce::jlimit (0.0f, 1.0f, (owner.level[(size_t) ch] + 60.0f) / 60.0f);
            const float hv = juce::jlimit (0.0f, 1.0f, (owner.hold[(size_t) ch] + 60.0f) / 60.0f);
            g.setColour (lv > 0.9f ? Palette::amber : Palette::green);
            g.fillRect (x + 168, barY, lv * 36.0f, barH);
            if (hv > 0.01f)
            {
                g.setColour (Palette::ink);
                g.fillRect (x + 168 + hv * 36.0f - 1.5f, barY, 1.5f, barH);
            }
            if (owner.clip[(size_t) ch])
            {
                g.setColour (Palette::red);
                g.fillRect (x + 168 + 32, barY, 4.0f, barH);
            }
        }

        // Colour chip
        const juce::Rectangle<float> chip { x + 208, y, 28.0f, rh };
        g.setColour (colour);
        g.fillRect (chip);
        const float br = std::sqrt (0.241f * colour.getFloatRed() * colour.getFloatRed()
                                    + 0.691f * colour.getFloatGreen() * colour.getFloatGreen()
                                    + 0.068f * colour.getFloatBlue() * colour.getFloatBlue());
        g.setColour (br > 0.55f ? juce::Colour (0xff141414) : juce::Colours::white);
        g.setFont (OrvoLookAndFeel::sans (std::min (nameSize, 12.0f), true));
        g.drawText (juce::String (ch + 1), chip, juce::Justification::centred, false);
        if (colourDragFrom >= 0 && colourDragTo >= 0 && (int) i >= dragLo && (int) i <= dragHi)
        {
            g.setColour (Palette::ink);
            g.drawRect (chip, 2.0f);
        }

        // Body, arm dot, mute and solo, name
        g.setColour (Palette::metalLight.interpolatedWith (colour, light ? 0.3f : 0.2f));
        g.fillRect (x, y, 164.0f, rh);

        const bool armed = recording ? row.takeTrack >= 0
                                     : owner.tour != nullptr && ch < (int) owner.tour->channels.size()
                                           && owner.tour->channels[(size_t) ch].armed;
        const float d = std::max (0.0f, std::min (rh - 5.0f, 12.0f));
        const juce::Rectangle<float> dot { x + 12 - d / 2, y + (rh - d) / 2, d, d };
        if (armed)
        {
            const float opacity = ! recording && row.takeTrack < 0 && ! inputLive ? 0.35f : 1.0f;
            g.setColour (Palette::red.withMultipliedAlpha (opacity));
            g.fillEllipse (dot);
        }
        else
        {
            g.setColour (Palette::inkSoft);
            g.drawEllipse (dot, 1.2f);
        }

        const bool mutes = ! recording && hasTrack;
        if (mutes)
        {
            const float bh = std::max (0.0f, std::min (rh - 3.0f, 18.0f));
            const bool muted = owner.engine.mute[ch].load(), soloed = owner.engine.solo[ch].load();
            g.setFont (OrvoLookAndFeel::sans (std::min (nameSize, 11.5f), true));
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
        const juce::Rectangle<float> box { x + 24, y + (rh - boxH) / 2, (mutes ? 118.0f : 164.0f) - 4 - 24, boxH };
        g.setColour (alpha (Palette::lcd, light ? 0xBF : 0xD9));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (hasTrack || inputLive ? Palette::ink : Palette::inkSoft);
        g.setFont (nameFont);
        g.drawText (rowName ((int) i), box.withTrimmedLeft (6.0f), juce::Justification::centredLeft, true);

        if (selection.count (ch) != 0)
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
    for (const auto& s : owner.show->songs)
        if (s.take == owner.takeId)
            songs.push_back (&s);
    std::stable_sort (songs.begin(), songs.end(),
                      [] (const SongStart* a, const SongStart* b) { return a->position < b->position; });
    g.setFont (OrvoLookAndFeel::sans (12.5f, true));
    for (size_t k = 0; k < songs.size(); ++k)
    {
        const float x = xOf ((double) songs[k]->position / r);
        const float next = k + 1 < songs.size() ? xOf ((double) songs[k + 1]->position / r) : xOf (takeSeconds());
        const float w = std::max (next - x - 1.0f, 2.0f);
        if (x + w < left || x > right)
            continue;
        g.setColour (alpha (Palette::blue, k % 2 == 0 ? 0xB2 : 0x73));
        g.fillRoundedRectangle (x, top + 1, w, 19.0f, 3.0f);
        const float textX = std::max (x, left) + 6.0f;
        const float room = x + w - textX;
        if (room > 20.0f)
        {
            g.setColour (juce::Colours::white);
            g.drawText (songs[k]->title, juce::Rectangle<float> { textX, top + 1, room, 19.0f },
                        juce::Justification::centredLeft, true);
        }
    }

    // Time
    const float timeTop = top + 42;
    static const double steps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
    double step = 7200;
    for (double s : steps)
        if (s * pixelsPerSecond >= 70.0)
        {
            step = s;
            break;
        }
    g.setFont (OrvoLookAndFeel::sans (11.5f, false));
    g.setColour (Palette::inkSoft);
    for (double t = std::floor (viewStart / step) * step; xOf (t) < right; t += step)
    {
        const float x = xOf (t);
        g.fillRect (x, timeTop + 12, 1.0f, 10.0f);
        g.drawText (clock (t), juce::Rectangle<float> { x + 4, timeTop + 3, 70.0f, 18.0f },
                    juce::Justification::centredLeft, false);
    }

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
    for (const auto& f : flags())
    {
        const float w = std::max (f.right - f.x, 3.0f);
        if (f.x + w < left || f.x > right)
            continue;
        g.setColour (Palette::amber);
        g.fillRoundedRectangle (f.x, markTop + 1, w, 19.0f, 2.5f);
        g.fillRect (f.x, markTop + 1, 1.5f, top + rulerHeight - markTop - 1);
        if (w > 14.0f)
        {
            g.setColour (juce::Colour (0xff1a1206));
            g.drawText (f.name, juce::Rectangle<float> { f.x + 5, markTop + 1, w - 5, 19.0f },
                        juce::Justification::centredLeft, true);
        }
    }

    const float px = xOf ((double) owner.currentPosition() / r);
    if (px >= left - 1 && px <= right + 1)
    {
        g.setColour (recording ? Palette::red : Palette::ink);
        g.fillRect (px - 1.0f, top + rulerHeight - 22, 2.0f, 22.0f);
    }
}

void ArrangeView::repaintHeaders() { repaint (headerArea); }
} // namespace orv
