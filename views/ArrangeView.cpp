// The timeline's layout, buttons, rows, zoom, scrolling and heartbeat.
#include "views/ArrangeView.h"

#include "controller/MainComponent.h"
#include "model/AutoColour.h"
#include "model/Naming.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// Turns the main component's tour, take and show into rows, buttons and a time window, and
// converts between pixels, seconds, samples and rows. resized sets the areas that the conversions
// rely on, and refresh rebuilds the rows. Zooming and scrolling change viewStart, pixelsPerSecond,
// trackHeight and scrollY, which setView and applyRowHeight keep in range. Whatever makes the lane
// image stale sets imageDirty and asks for a repaint. While a take is recorded, tick draws just
// the new columns into that image and otherwise repaints only the playhead and meters that moved.
constexpr int rulerHeight = 64;
constexpr int headerWidth = 236;
// Row height limits in pixels. applyRowHeight enforces them, so trackHeight stays above zero and
// rowAt can divide by it.
constexpr double minHeight = 42, maxHeight = 160;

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

    for (auto* layer : { &lanes, &headers, &ruler })
        addAndMakeVisible (*layer);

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
    // With no take open, or one without a valid rate, 48000 stands in, so callers can divide by
    // the result without a check.
    const Take* t = owner.openTakeRecord();
    return t != nullptr && t->sampleRate > 0 ? t->sampleRate : 48000.0;
}

double ArrangeView::takeSeconds() const { return (double) owner.takeLength() / rate(); }

// A repaired take ends where its files do: what was marked after that stays in reach.
double ArrangeView::shownSeconds() const
{
    // The later of the take's end and its last marker or title. Example at 48000 Hz: a take of
    // 480000 samples with a marker at 576000 shows 12 seconds, not 10. During a recording the
    // length alone counts.
    std::int64_t end = owner.takeLength();
    if (owner.show != nullptr && ! owner.isRecording())
    {
        for (const auto& m : owner.show->markers)
            if (m.take == owner.takeId)
                end = std::max (end, m.position);
        for (const auto& s : owner.show->songs)
            if (s.take == owner.takeId)
                end = std::max (end, s.position);
    }
    return (double) end / rate();
}

// Counts at least one pixel of width, so the result stays above zero even before the first layout.
double ArrangeView::visibleSeconds() const { return std::max (1, laneArea.getWidth()) / pixelsPerSecond; }

// The inverse of xOf. Example: lanes starting at x 244, viewStart 5 and 10 pixels per second put x
// 344 at 5 + 100 / 10 = 15 seconds.
double ArrangeView::timeAt (float x) const { return viewStart + (x - (float) laneArea.getX()) / pixelsPerSecond; }

float ArrangeView::xOf (double seconds) const
{
    return (float) (laneArea.getX() + (seconds - viewStart) * pixelsPerSecond);
}

std::int64_t ArrangeView::positionAt (float x) const
{
    const double p = timeAt (x) * rate();
    // Clamped to the take itself, not to shownSeconds: a press on a marker left past the end gives
    // the take's length. The inner max keeps the upper bound from falling below 0, which
    // std::clamp does not allow.
    return std::clamp<std::int64_t> ((std::int64_t) std::llround (p), 0, std::max<std::int64_t> (0, owner.takeLength()));
}

int ArrangeView::rowAt (float y) const
{
    if (y < (float) laneArea.getY() || y >= (float) laneArea.getBottom())
        return -1;
    // Example: lanes starting at y 102, scrollY 30 and rows of 42 put y 150 at (48 + 30) / 42 =
    // 1.86, so row 1. Space under the last row gives -1.
    const int i = (int) std::floor ((y - (float) laneArea.getY() + scrollY) / trackHeight);
    return i >= 0 && i < (int) rows.size() ? i : -1;
}

juce::String ArrangeView::rowName (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return {};
    const auto& r = rows[(size_t) row];
    // The name stored in the take wins over the tour's, so an old take keeps its own names after
    // the tour's channels are renamed. An empty name falls through to the tour, then to the
    // default.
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
    // A stored colour of 0 means automatic, derived from the channel's name.
    if (c.colour != 0)
        return juce::Colour (c.colour);
    // The cache has a fixed number of entries; a channel beyond it has its colour worked out on
    // each call.
    if ((size_t) channel >= autoColours.size())
        return autoColour (c.name);
    // The automatic colour reads the whole name: kept until the name changes, as every paint asks.
    auto& known = autoColours[(size_t) channel];
    // The valid flag matters for a channel with an empty name: it equals the name of an entry not
    // yet filled, whose colour has not been computed.
    if (! known.valid || known.name != c.name)
        known = { c.name, autoColour (c.name), true };
    return known.colour;
}

// --- layout ------------------------------------------------------------------------------------

void ArrangeView::resized()
{
    const int W = getWidth(), H = getHeight();
    layoutTopRow();

    // 102 is the ruler's top, 38, plus its height, 64. Keeping bottom at or below that line on the
    // screen prevents negative heights in a very short window.
    const int bottom = std::max (102, H - 8 - 12);
    // 244 is the left margin of 8 plus the header width of 236. The 264 taken off the width adds
    // 20 at the right, for the 12-pixel vertical bar and a margin of 8.
    rulerArea = { 244, 38, std::max (0, W - 264), rulerHeight };
    headerArea = { 8, 102, headerWidth, bottom - 102 };
    laneArea = { 244, 102, std::max (0, W - 264), bottom - 102 };
    hBar.setBounds (244, bottom, laneArea.getWidth(), 12);
    vBar.setBounds (W - 20, 102, 12, laneArea.getHeight());
    lanes.setBounds (laneArea);
    headers.setBounds (headerArea);
    ruler.setBounds (rulerArea);
    addTrackButton.setBounds (headerArea.getRight() - 32, rulerArea.getY() + 24, 28, 24);

    float scale = 1.0f;
    // Until the view is on screen its display is unknown and the scale stays 1.
    if (isShowing())
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            scale = (float) juce::jlimit (1.0, 2.0, display->scale);
    displayScale = scale;
    // Opaque: the window copies it instead of blending every pixel.
    laneImage = juce::Image (juce::Image::RGB, std::max (1, (int) std::lround (laneArea.getWidth() * scale)),
                             std::max (1, (int) std::lround (laneArea.getHeight() * scale)), false);
    applyRowHeight();
    imageDirty = true;
    // A take opened before the window's first layout, or before a resize, was fitted to a width
    // it no longer has.
    if (wholeTake)
        showAll();
    updateBars();
    repaint();
}

void ArrangeView::layoutTopRow()
{
    const int W = getWidth();
    // At most 26, with 6 pixels kept above and below, and 0 in a view too short for that.
    const int h = std::max (0, std::min (26, getHeight() - 12));

    // The listening choice needs 160 pixels for its first item and its level slider 60: in a
    // narrow timeline (the minimum window size leaves 134 for both) the other controls and gaps
    // of the row give up part of their width first, each down to what its label needs.
    // {full width, least width}, right to left: MARQUEURS, gap, SETLIST, gap, +, gap, -, gap
    // ("HAUT.", its 40-pixel word kept), +, gap, -, gap ("TEMPS", 42), TOUT VOIR, gap; then the
    // five left buttons.
    constexpr std::array<std::pair<int, int>, 14> rightParts { { { 100, 82 }, { 4, 4 }, { 80, 55 }, { 14, 6 },
                                                                { 26, 26 }, { 4, 4 }, { 26, 26 }, { 44, 44 },
                                                                { 26, 26 }, { 4, 4 }, { 26, 26 }, { 52, 46 },
                                                                { 84, 71 }, { 14, 6 } } };
    constexpr std::array<std::pair<int, int>, 5> leftParts { { { 92, 83 }, { 60, 50 }, { 66, 55 }, { 74, 61 }, { 98, 86 } } };
    constexpr int listenRoom = 160 + 4 + 60;
    // Margins of 8 on both sides and a 4-pixel gap after each left button. With the parts added,
    // fixed is 930 and slack 133.
    int fixed = 8 + 8 + 5 * 4, slack = 0;
    for (const auto& [full, least] : rightParts)
        fixed += full, slack += full - least;
    for (const auto& [full, least] : leftParts)
        fixed += full, slack += full - least;
    const int lacking = listenRoom - (W - fixed);
    // At these sizes parts give way in views from 1021 to 1153 pixels wide. Narrower than that,
    // the slack cannot cover the lack, so they keep full width and the listening controls get what
    // remains.
    const bool giving = lacking > 0 && lacking <= slack;
    const auto width = [&] (const std::pair<int, int>& part) {
        // Each part gives in proportion to its own slack, rounded up so that the sum covers the
        // lack. Example at a width of 1064: 90 are lacking, so the 18 spare pixels of the first
        // part give 90 x 18 / 133 = 12.2, hence 13, leaving 87. As lacking is at most slack, no
        // part falls below its least width.
        return part.first - (giving ? (int) ((std::int64_t) lacking * (part.first - part.second) + slack - 1) / slack : 0);
    };

    int r = W - 8;
    size_t next = 0;
    // Each call takes two entries of rightParts, a control and the gap to its left, so the calls
    // below must follow the table's order. Seven calls use up its 14 entries.
    auto right = [&] (juce::Component& c) {
        const int w = width (rightParts[next++]);
        r -= w;
        c.setBounds (r, 6, w, h);
        r -= width (rightParts[next++]);
    };
    right (markersToggle);
    right (setlistToggle);
    right (heightUp);
    right (heightDown);
    // Lies in the gap that the call above has just left: 4 + 40 fills its 44 pixels. The zoom
    // label needs 4 + 42, which is why its gap of 52 may shrink to 46 and no further.
    heightLabel = { heightDown.getX() - 4 - 40, 6, 40, h };
    right (zoomIn);
    right (zoomOut);
    zoomLabel = { zoomOut.getX() - 4 - 42, 6, 42, h };
    right (showAllButton);

    // The left buttons shrink together when the row runs out of room.
    juce::Button* left[] = { &armAllButton, &armNoneButton, &namesButton, &tracksButton, &markerButton };
    int widths[5];
    int total = 0;
    for (size_t i = 0; i < 5; ++i)
        total += widths[i] = width (leftParts[i]);
    const int room = std::max (0, r - 8 - 5 * 4);
    const double shrink = std::min (1.0, room / (double) total);
    int x = 8;
    for (size_t i = 0; i < 5; ++i)
    {
        // Rounded down, so the five widths together cannot exceed the room.
        const int w = (int) std::floor (widths[i] * shrink);
        left[i]->setBounds (x, 6, w, h);
        x += w + 4;
    }

    // The slider takes what the choice leaves above its 160 pixels, 110 at most.
    const int remaining = std::max (0, r - x);
    int slider = remaining < 150 ? 0 : remaining <= 260 ? remaining - 150 : 110;
    // 274 is 160 for the choice, a gap of 4 and the full slider of 110. Below it the slider
    // shrinks first: 224 left gives a slider of 60 and a choice of 160, and at 164 or less the
    // slider is gone.
    if (remaining < 274)
        slider = std::clamp (remaining - 4 - 160, 0, 110);
    listenLevel.setBounds (r - slider, 6, slider, h);
    const int choice = std::clamp (remaining - slider - 4, 0, 270);
    listenChoice.setBounds (r - slider - 4 - choice, 6, choice, h);
}

void ArrangeView::applyRowHeight()
{
    // Call this after any change to the rows, the lane height or trackHeight, since it also pulls
    // scrollY back in range. Example for 400 pixels: 8 fitted rows get 50 each; 20 rows would get
    // 20, so they are held at 42 and scrollY may reach 840 - 400 = 440.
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
    // Maps an input to the take's track that recorded it, or -1. If two tracks name the same
    // input, the first one counts; inputs out of range are ignored.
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

    // Must be worked out before rows is replaced. It compares counts only, so a swap of channels
    // that keeps the count also keeps an open editor and the scroll position.
    const bool changed = fresh.size() != rows.size();
    // Rows added to a list that had some (tracks the user just added) are brought into view;
    // the first fill, when a tour or take opens, starts at the top.
    const bool added = ! rows.empty() && fresh.size() > rows.size();
    rows = std::move (fresh);
    // The editor belongs to a row that may have moved or gone. A marker being renamed does not
    // depend on the rows and stays open.
    if (changed && editingChannel >= 0)
        cancelEdit();

    updateButtons();
    for (auto it = selection.begin(); it != selection.end();)
        it = *it >= count ? selection.erase (it) : std::next (it);

    if (changed)
    {
        // Before the scroll to the bottom, because fitted rows may get lower when their number
        // grows, and the target depends on that height.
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
    // Stays enabled during a recording, unlike the buttons that change the tracks.
    markerButton.setEnabled (owner.openTakeRecord() != nullptr);
    addTrackButton.setEnabled (! recording && owner.tour != nullptr && owner.tour->trackCount < maxTracks);
    for (auto* t : { &markersToggle, &setlistToggle })
        t->setColour (juce::TextButton::buttonOnColourId, Palette::blue);
    // Without dontSendNotification this would count as a click and run onClick, which toggles the
    // panel again.
    markersToggle.setToggleState (owner.markersPanel, juce::dontSendNotification);
    setlistToggle.setToggleState (owner.setlistPanel, juce::dontSendNotification);
}

void ArrangeView::setAllArmed (bool armed)
{
    if (owner.isRecording())
        return;
    // Copied out first: armTracks leads to a refresh, which replaces rows.
    std::vector<int> channels;
    for (const auto& r : rows)
        channels.push_back (r.channel);
    owner.armTracks (channels, armed); // saves the tour and refreshes every view
}

void ArrangeView::listenChanged()
{
    const bool stereo = listenChoice.getSelectedId() != 2;
    // Mode 0 is stereo listening and 1 the virtual soundcheck, where the slider is disabled
    // although its gain is still stored below.
    owner.engine.monitorMode.store (stereo ? 0 : 1);
    listenLevel.setEnabled (stereo);
    const double dB = listenLevel.getValue();
    // Decibels to linear gain: -20 dB gives 0.1, 0 dB gives 1.
    owner.engine.listenGain.store (dB <= -60.0 ? 0.0f : (float) std::pow (10.0, dB / 20.0));
}

// --- zoom and scrolling ------------------------------------------------------------------------

void ArrangeView::setView (double start, double pps)
{
    // Cleared for each zoom or scroll that comes through here; showAll sets it again afterwards.
    wholeTake = false;
    const double width = std::max (1, laneArea.getWidth());
    double duration = std::max (1.0, shownSeconds());
    // Limits zooming out to 120 seconds across the lanes, or for longer takes to the whole filling
    // 90% of the width. Example for 1000 pixels: a 60-second take stops at 8.33 pixels per second,
    // a 600-second one at 1.5.
    const double smallest = std::min (width / 120.0, 0.9 * width / duration);
    pps = std::min (100.0, std::max (smallest, pps));
    const double visible = width / pps;
    // The take is still growing, so the requested start is accepted even where nothing has been
    // recorded yet.
    if (owner.isRecording())
        duration = std::max (duration, start + visible);
    pixelsPerSecond = pps;
    // The end may come no further left than the middle of the lanes: with 60 seconds shown and 20
    // visible, the start goes up to 50.
    viewStart = juce::jlimit (0.0, std::max (0.0, duration - visible / 2.0), start);
    imageDirty = true;
    updateBars();
    repaint();
}

void ArrangeView::showAll()
{
    applyRowHeight();
    // A short or empty take is shown as at least 10 seconds, and a recording asks for a quarter
    // more so that it has room to grow. setView may still raise the resulting zoom to its own
    // minimum.
    const double seconds = std::max (shownSeconds(), 10.0) * (owner.isRecording() ? 1.25 : 1.0);
    const int flagRoom = shownSeconds() > takeSeconds() ? 80 : 0; // for the last one's name
    setView (0.0, std::max (1, laneArea.getWidth() - flagRoom) / seconds);
    // After setView, which clears it. From here resized fits the take again for each new width.
    wholeTake = true;
}

void ArrangeView::zoomBy (double factor)
{
    // Limited before use, because the new start is computed from it. setView may limit it further,
    // and then the playhead shifts a little.
    const double pps = juce::jlimit (0.001, 100.0, pixelsPerSecond * factor);
    const double playhead = (double) owner.currentPosition() / rate();
    // The point that stays still: the playhead, or the nearer edge when it is out of view.
    // Example: from start 0 at 10 pixels per second, a playhead at 30 s sits at x 300. At 16 the
    // start becomes 30 - 18.75 = 11.25, and (30 - 11.25) x 16 is 300 again.
    const double x = juce::jlimit (0.0, (double) laneArea.getWidth(), (playhead - viewStart) * pixelsPerSecond);
    setView (viewStart + x / pixelsPerSecond - x / pps, pps);
}

void ArrangeView::heightBy (double factor)
{
    trackHeight = juce::jlimit (minHeight, maxHeight, trackHeight * factor);
    // Must precede applyRowHeight, which would otherwise replace the chosen height with the fitted
    // one.
    fitHeights = false;
    applyRowHeight();
    imageDirty = true;
    updateBars();
    repaint();
}

void ArrangeView::updateBars()
{
    const double visible = visibleSeconds();
    // Limits come before the range, and reach to the right edge of the view: JUCE holds a range
    // inside its limits, so the thumb would disagree with a view running past the end. Nothing is
    // notified, as scrollBarMoved would stop following the playhead.
    hBar.setRangeLimits (0.0, std::max (std::max (1.0, shownSeconds()), viewStart + visible), juce::dontSendNotification);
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
        // Moving the bar by hand takes over from the playhead; otherwise the next tick could pull
        // the view straight back.
        followPlayhead = false;
        wholeTake = false;
    }
    else
    {
        scrollY = newRangeStart;
        // Clamps the new scrollY to the rows.
        applyRowHeight();
    }
    imageDirty = true;
    repaint();
}

// Made for an edit and dropped once it is over: every JUCE text editor keeps a global mouse
// listener, and the framework then asks the X server where the pointer is ten times a second,
// for as long as one exists.
ArrangeView::NameEditor& ArrangeView::nameEditor()
{
    if (nameBox != nullptr)
        return *nameBox;
    nameBox = std::make_unique<NameEditor>();
    auto& box = *nameBox;
    box.setJustification (juce::Justification::centredLeft);
    box.onReturnKey = [this] { commitEdit (true); };
    box.onEscapeKey = [this] { cancelEdit(); };
    // The editor reports its focus loss later, as a message: by then Return may have opened the
    // next row, which has the focus again and must stay open.
    box.onFocusLost = [this] {
        if (nameBox->hasKeyboardFocus (true))
            return;
        // Given back while the window keeps the X focus when lost to nothing (the server's own
        // focus events on a busy machine) or handed to the window itself by its late focus-in
        // event (JUCE then focuses the window, not the editor that already had the focus). Lost
        // to a click, to another component or to another window: committed.
        auto* peer = getPeer();
        auto* now = juce::Component::getCurrentlyFocusedComponent();
        const bool byFocusEvent = nameBox->lostBy == juce::Component::focusChangedDirectly
                               && nameBox->lostTo.getComponent() == getTopLevelComponent() && now == getTopLevelComponent();
        if ((now == nullptr || byFocusEvent) && peer != nullptr && peer->isFocused() && nameBox->isVisible())
            nameBox->grabKeyboardFocus();
        else
            commitEdit (false);
    };
    addChildComponent (box);
    return box;
}

void ArrangeView::dropIdleEditor()
{
    if (nameBox != nullptr && ! editing() && ! nameBox->isVisible() && ! nameBox->hasKeyboardFocus (true))
        nameBox = nullptr;
}

// --- heartbeat ---------------------------------------------------------------------------------

void ArrangeView::tick()
{
    dropIdleEditor();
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
        wholeTake = false;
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
        count = std::min (count, owner.recordedColumns());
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
    // A whole pixel at a time: at 10 px/s a third of a pixel per tick repainted the line's
    // columns on every tick for a move the eye cannot tell.
    if (std::abs (x - lastPlayheadX) >= 1.0f)
    {
        // The ruler's cap is wider than the 2-pixel line across the lanes.
        const auto repaintLine = [this] (float at) {
            const int left = (int) std::floor (at);
            repaint (left - 8, rulerArea.getY(), 17, rulerArea.getHeight());
            repaint (left - 3, rulerArea.getBottom(), 7, laneArea.getBottom() - rulerArea.getBottom());
        };
        if (lastPlayheadX >= 0)
            repaintLine (lastPlayheadX);
        repaintLine (x);
        lastPlayheadX = x;

        // The running title's bar ends at the take's end, and its text is laid out again in the
        // room the bar has: the whole bar is drawn again as it grows, not only its new end.
        if (recording && owner.show != nullptr)
        {
            const SongStart* running = nullptr;
            for (const auto& s : owner.show->songs)
                if (s.take == owner.takeId && (running == nullptr || s.position >= running->position))
                    running = &s;
            if (running != nullptr)
            {
                const int from = std::max (rulerArea.getX(), (int) std::floor (xOf ((double) running->position / rate())));
                repaint (from, rulerArea.getY(), (int) std::ceil (x) + 9 - from, 21);
            }
        }
    }

    repaintMovedMeters();
}

void ArrangeView::repaintSince (std::int64_t position)
{
    const double r = rate();
    // If the playhead is behind the given position, the span shrinks to that position and its
    // margins rather than turning negative.
    const double end = std::max ((double) owner.currentPosition(), (double) position) / r;
    const int from = std::max (rulerArea.getX(), (int) std::floor (xOf ((double) position / r)) - 2);
    const int to = std::min (rulerArea.getRight(), (int) std::ceil (xOf (end)) + 9);
    if (to > from)
        repaint (from, rulerArea.getY(), to - from, laneArea.getBottom() - rulerArea.getY());
}

void ArrangeView::repaintMovedMeters()
{
    // Only the meters whose drawing changes: a steady level leaves its row alone.
    const auto column = meterColumn();
    const float rh = (float) std::max (trackHeight - 1.0, 0.0);
    meterShown.resize (rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const float y = (float) ((double) i * trackHeight - scrollY + headerArea.getY());
        // A row out of sight keeps its old key and is compared again once it scrolls into view.
        if (y + rh < (float) headerArea.getY() || y > (float) headerArea.getBottom())
            continue;
        const int ch = rows[i].channel;
        // Packs what the meter shows into one number. The channel fills the low 32 bits, so a row
        // that now holds another channel counts as changed.
        std::uint64_t key = (std::uint64_t) (std::uint32_t) ch;
        if (ch >= 0 && ch < maxTracks)
        {
            // In eighths of a pixel of the 36-pixel bar, as paintHeaderRows draws them.
            const auto eighths = [] (float dB) {
                // From 0 at -60 dB to 288 at 0 dB, which fits the 9 bits between the shifts below;
                // -30 dB gives 144. Steps finer than an eighth of a pixel cause no repaint.
                return (std::uint64_t) std::lround (juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f) * 36.0f * 8.0f);
            };
            key |= eighths (owner.level[(size_t) ch]) << 32 | eighths (owner.hold[(size_t) ch]) << 41
                   | (std::uint64_t) owner.clip[(size_t) ch] << 50 | (std::uint64_t) (owner.inputFlags (ch) & 0xff) << 51;
        }
        if (meterShown[i] == key)
            continue;
        meterShown[i] = key;
        const int top = (int) std::floor (y);
        // Rounded outwards by up to a pixel, as fractional row heights and scrolling put the edges
        // between pixels.
        repaint (column.getX(), top, column.getWidth(), (int) std::ceil (y + rh) - top + 1);
    }
}

void ArrangeView::repaintHeaders() { repaint (headerArea); }
} // namespace orv
