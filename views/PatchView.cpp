/*
 * Edits which source feeds each row of a patch, on a scrollable grid with one tab for inputs and
 * one for outputs. On the first tab rows are tracks and columns are device inputs; on the second,
 * rows are outputs and columns are tracks. Both use the same code through patchVector(), a list
 * holding a column index, or -1, for each row. Mouse handlers turn positions into cells with
 * cellAt(), change the list through connect() and then tell the owner once with patchChanged().
 * Scrolling changes firstRow and firstColumn, which resized() brings back into range and copies to
 * the scroll bars. Input changes are refused while a take is recording.
 */
#include "views/PatchView.h"

#include "controller/MainComponent.h"
#include "model/AutoColour.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"
#include "views/SetlistView.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// The grid's top left corner and cell size in pixels, shared by painting and hit testing. The
// literals 250 and 190 in the layout are gridX + 4 and gridY + 4 and have to move with them.
constexpr int gridX = 246, gridY = 186, cell = 18;

juce::String twoDigits (int n)
{
    return juce::String (n).paddedLeft ('0', 2);
}

// Cuts the device's list to maxTracks. The count matters only when the device gives no names at
// all: a count of 3 with the prefix "IN " then makes IN 1, IN 2 and IN 3.
juce::StringArray channelNames (juce::StringArray names, int count, const char* prefix)
{
    names.removeRange (maxTracks, names.size());
    if (names.isEmpty())
        for (int i = 0; i < std::min (count, maxTracks); ++i)
            names.add (prefix + juce::String (i + 1));
    return names;
}

// Gives a count, not an index: with bits 0, 1 and 6 set the result is 7. With no bit set
// getHighestBit() is -1, so the result is 0.
int highestActive (const juce::BigInteger& bits)
{
    return bits.getHighestBit() + 1;
}
} // namespace

PatchView::PatchView (MainComponent& o) : owner (o)
{
    inputsButton.setButtonText (juce::String::fromUTF8 ("ENTRÉES"));
    outputsButton.setButtonText ("SORTIES");
    addButton.setButtonText ("+ PISTES");
    oneToOneButton.setButtonText ("1 POUR 1");
    oneToOneButton.setTooltip (juce::String::fromUTF8 ("Chaque ligne reçoit la source du même numéro"));
    clearButton.setButtonText ("TOUT EFFACER");
    closeButton.setButtonText ("FERMER");

    inputsButton.onClick = [this] { setTab (0); };
    outputsButton.onClick = [this] { setTab (1); };
    // One button serves both tabs, so the tab is read at the time of the click.
    addButton.onClick = [this] {
        if (tab == 0)
            owner.tracksMenu (addButton);
        else
            owner.outputsMenu (addButton);
    };
    oneToOneButton.onClick = [this] { oneToOne(); };
    clearButton.onClick = [this] { clearAll(); };
    // The mode, the visibility and the toggle are all set before refreshAll(), so that the refresh
    // sees the page as closed.
    closeButton.onClick = [this] {
        owner.patchMode = false;
        setVisible (false);
        owner.patchButton.setToggleState (false, juce::dontSendNotification);
        owner.refreshAll();
    };

    for (auto* b : { &inputsButton, &outputsButton, &addButton, &oneToOneButton, &clearButton, &closeButton })
        addAndMakeVisible (*b);
    for (auto* bar : { &verticalBar, &horizontalBar })
    {
        bar->addListener (this);
        addAndMakeVisible (*bar);
    }
    leaveFocusToWindow (*this);
}

PatchView::~PatchView()
{
    verticalBar.removeListener (this);
    horizontalBar.removeListener (this);
}

// Reads the device's channel names again and brings buttons, scroll position and drawing into
// line. Without a device both lists stay empty, which leaves the inputs tab with no columns.
void PatchView::refresh()
{
    inputNames.clear();
    outputNames.clear();
    if (auto* device = owner.engine.deviceManager.getCurrentAudioDevice())
    {
        // The larger of the two counts is taken, so an active channel above the engine's count
        // still gets a column when names have to be made up.
        const int inputs = std::max (owner.engine.numInputs.load(), highestActive (device->getActiveInputChannels()));
        const int outputs = std::max (owner.engine.numOutputs.load(), highestActive (device->getActiveOutputChannels()));
        inputNames = channelNames (device->getInputChannelNames(), inputs, "IN ");
        outputNames = channelNames (device->getOutputChannelNames(), outputs, "OUT ");
    }

    lookAndFeelChanged();
    inputsButton.setToggleState (tab == 0, juce::dontSendNotification);
    outputsButton.setToggleState (tab == 1, juce::dontSendNotification);

    const bool recording = owner.isRecording();
    // The output patch stays editable during a recording; only the input side is locked. Adding
    // rows, below, is disabled on both tabs.
    const bool editable = rowCount() > 0 && (! recording || tab == 1);
    oneToOneButton.setEnabled (editable);
    clearButton.setEnabled (editable);
    addButton.setButtonText (tab == 0 ? "+ PISTES" : "+ SORTIES");
    addButton.setEnabled (! recording);

    resized();
    repaint();
}

void PatchView::lookAndFeelChanged()
{
    // The theme's blue, also after a theme switch while the page is shown.
    for (auto* b : { &inputsButton, &outputsButton })
        b->setColour (juce::TextButton::buttonOnColourId, Palette::blue);
}

// Scrolling restarts at the origin because rows and columns mean something else on the other tab.
void PatchView::setTab (int newTab)
{
    tab = (std::uint8_t) (newTab == 0 ? 0 : 1);
    firstRow = firstColumn = 0;
    refresh();
}

int PatchView::rowCount() const
{
    if (owner.tour == nullptr)
        return 0;
    return std::clamp (tab == 0 ? owner.tour->trackCount : owner.tour->outputCount, 0, maxTracks);
}

// The inputs tab has as many columns as the device has names, so it can be empty while rows exist;
// the outputs tab uses the track count, limited as in rowCount().
int PatchView::columnCount() const
{
    if (tab == 0)
        return inputNames.size();
    return owner.tour != nullptr ? std::clamp (owner.tour->trackCount, 0, maxTracks) : 0;
}

// Points straight into the tour, so writes through it change the tour at once. Null without a
// tour, and callers must test for that.
std::vector<int>* PatchView::patchVector() const
{
    if (owner.tour == nullptr)
        return nullptr;
    return tab == 0 ? &owner.tour->patchIn : &owner.tour->patchOut;
}

// Counts whole cells only, and reports at least one even in a tiny window. A width of 970 gives R
// = 950 and 700 / 18 = 38 columns.
int PatchView::visibleColumns() const
{
    const int R = std::max (getWidth() - 20, 250);
    return std::max (1, (R - 250) / cell);
}

int PatchView::visibleRows() const
{
    const int B = std::max (getHeight() - 20, 190);
    return std::max (1, (B - 190) / cell);
}

// The two axes are resolved separately, so a pointer over the row labels yields a row with column
// -1, which still highlights that row. Without scrolling, the point (300, 210) gives column 54 /
// 18 = 3 and row 24 / 18 = 1. The bounds are tested before dividing, because a small negative
// offset would truncate to cell 0.
juce::Point<int> PatchView::cellAt (juce::Point<int> p) const
{
    const int R = std::max (getWidth() - 20, 250), B = std::max (getHeight() - 20, 190);
    int column = -1, row = -1;
    if (p.x > 245 && p.x < R - 4)
        column = (p.x - gridX) / cell + firstColumn;
    if (p.y >= gridY && p.y < B - 4)
        row = (p.y - gridY) / cell + firstRow;
    if (column >= columnCount())
        column = -1;
    if (row >= rowCount())
        row = -1;
    return { column, row };
}

// Walks diagonally from the pressed cell to the dragged row, moving one column for each row.
// Pressing column 2, row 5 and dragging to row 8 gives (2,5), (3,6), (4,7) and (5,8); dragging
// upwards lowers the column too. The pointer's own column plays no part, and rows whose column
// falls off the grid are left out. Empty until a drag event has set dragRow.
std::vector<juce::Point<int>> PatchView::dragCells() const
{
    std::vector<juce::Point<int>> cells;
    if (pressRow < 0 || dragRow < 0)
        return cells;
    const int step = dragRow >= pressRow ? 1 : -1;
    const int columns = columnCount();
    for (int k = 0;; ++k)
    {
        const int row = pressRow + step * k, column = pressColumn + step * k;
        if (column >= 0 && column < columns)
            cells.push_back ({ column, row });
        if (row == dragRow)
            break;
    }
    return cells;
}

// More than a test: when it returns true it has also shown the message in the status area and
// refreshed the page, so call it only when an edit is being attempted.
bool PatchView::inputsLocked()
{
    // Checked when the action runs: a take may have started since the page was drawn.
    if (tab != 0 || ! owner.isRecording())
        return false;
    owner.status = juce::String::fromUTF8 ("Patch des entrées verrouillé pendant l'enregistrement");
    owner.statusTicks = 150;
    owner.repaint (owner.statusArea);
    refresh();
    return true;
}

// Rows beyond the list are ignored. The owner is not told here, so that a series of connections
// ends in a single patchChanged() from the caller.
void PatchView::connect (int row, int column)
{
    auto* patch = patchVector();
    if (patch != nullptr && row >= 0 && row < (int) patch->size())
        (*patch)[(size_t) row] = column;
}

void PatchView::oneToOne()
{
    auto* patch = patchVector();
    // The null test comes first, so without a tour nothing is announced, and owner.tour can be
    // read below.
    if (patch == nullptr || inputsLocked())
        return;
    const int tracks = owner.tour->trackCount;
    // On the outputs tab, rows past the last track are disconnected: 8 outputs and 6 tracks give 0
    // to 5, then -1 twice. On the inputs tab row i takes input i even if the device has fewer
    // inputs.
    for (int i = 0; i < rowCount(); ++i)
        connect (i, tab == 1 ? (i < tracks ? i : -1) : (i < maxTracks ? i : -1));
    owner.patchChanged();
}

void PatchView::clearAll()
{
    auto* patch = patchVector();
    if (patch == nullptr || inputsLocked())
        return;
    // Clears the entire list, including entries beyond the rows now shown.
    std::fill (patch->begin(), patch->end(), -1);
    owner.patchChanged();
}

// The range test must come before the array access, since a stored patch entry can be -1.
bool PatchView::inputActive (int input) const
{
    return input >= 0 && input < maxTracks && owner.engine.inputActive[input].load();
}

juce::String PatchView::trackName (int track) const
{
    auto name = owner.shownTrackName (track);
    if (name.isEmpty() && owner.tour != nullptr && track >= 0 && track < (int) owner.tour->channels.size())
        name = owner.tour->channels[(size_t) track].name;
    return name;
}

// Places the buttons, then brings the scroll position into range. Other methods call it after
// changing firstRow or firstColumn and depend on it for the upper limit.
void PatchView::resized()
{
    const int W = getWidth(), H = getHeight();
    const int bh = std::max (std::min (H - 20, 34), 0);
    int x = 10;
    // Each button takes at most the width left before the right margin, so in a narrow window the
    // later ones shrink to nothing.
    auto place = [&] (juce::Component& c, int width, int gapAfter) {
        const int w = std::clamp (width, 0, std::max (W - 10 - x, 0));
        c.setBounds (x, 10, w, bh);
        x += w + gapAfter;
    };
    place (inputsButton, 110, 4);
    place (outputsButton, 110, 20);
    place (addButton, 110, 6);
    place (oneToOneButton, 100, 6);
    place (clearButton, 120, 0);
    const int closeWidth = std::clamp (90, 0, std::max (W - 20, 0));
    closeButton.setBounds (W - 10 - closeWidth, 10, closeWidth, bh);

    const int R = std::max (W - 20, 250), B = std::max (H - 20, 190);
    const int rows = rowCount(), columns = columnCount();
    const int vr = visibleRows(), vc = visibleColumns();
    // Stops at the last full page: 40 rows with 25 visible allow firstRow up to 15, and a list
    // that fits entirely is held at 0.
    firstRow = std::clamp (firstRow, 0, std::max (rows - vr, 0));
    firstColumn = std::clamp (firstColumn, 0, std::max (columns - vc, 0));

    verticalBar.setBounds (R - 4, gridY, 14, B - 190);
    horizontalBar.setBounds (gridX, B - 4, R - 250, 14);
    // The limits span at least 1, so the bar has a valid range even with no rows. The calls are
    // silent, or each would come back through scrollBarMoved().
    verticalBar.setRangeLimits (0.0, (double) std::max (rows, 1), juce::dontSendNotification);
    verticalBar.setCurrentRange ((double) firstRow, (double) vr, juce::dontSendNotification);
    horizontalBar.setRangeLimits (0.0, (double) std::max (columns, 1), juce::dontSendNotification);
    horizontalBar.setCurrentRange ((double) firstColumn, (double) vc, juce::dontSendNotification);
}

// The bar can stop between cells; dropping the fraction keeps the grid on whole rows and columns.
void PatchView::scrollBarMoved (juce::ScrollBar* bar, double start)
{
    if (bar == &verticalBar)
        firstRow = (int) start;
    else
        firstColumn = (int) start;
    repaint();
}

void PatchView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    OrvoLookAndFeel::paintMetal (g, getLocalBounds().toFloat());
    g.setColour (Palette::metalLight.withAlpha ((juce::uint8) 0x8C));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (Palette::edge.withAlpha ((juce::uint8) 0x8C));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max ((float) W - 1.0f, 0.0f), std::max ((float) H - 1.0f, 0.0f), 5.0f, 0.8f);

    const bool inputs = tab == 0;
    const bool locked = inputs && owner.isRecording();
    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (12.0f, false));
    g.drawFittedText (locked ? juce::String::fromUTF8 ("Enregistrement en cours : patch des entrées verrouillé.")
                             : juce::String::fromUTF8 ("Clic : relier. Glisser en diagonale : relier une série. Clic sur un point : délier."),
                      { 586, 10, std::max (W - 696, 0), std::max (std::min (H - 20, 34), 0) }, juce::Justification::centred, 2);

    g.setColour (Palette::ink);
    g.setFont (OrvoLookAndFeel::sans (13.0f, true));
    g.drawText (inputs ? "INTERFACE AUDIO  ->" : "PISTES DU LOGICIEL  ->", juce::Rectangle<int> (18, 138, 220, 18),
                juce::Justification::centredRight, true);
    g.drawText (inputs ? "PISTES DU LOGICIEL" : "SORTIES DE L'INTERFACE", juce::Rectangle<int> (18, 156, 220, 22),
                juce::Justification::bottomLeft, true);
    if (auto* device = owner.engine.deviceManager.getCurrentAudioDevice())
    {
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (12.0f, false));
        g.drawText (device->getName(), juce::Rectangle<int> (18, 62, 220, 20), juce::Justification::topLeft, true);
    }

    const int rows = rowCount(), columns = columnCount();
    // Either missing axis leaves nothing to connect, so the message names the one to add, with
    // missing rows mentioned first.
    if (rows == 0 || columns == 0)
    {
        const char* message = inputs ? (rows == 0 ? "Aucune piste. Créez-en avec + PISTES."
                                                  : "Aucune interface audio : choisissez-la dans OPTIONS > Interface audio.")
                                     : (rows == 0 ? "Aucune sortie. Créez-en avec + SORTIES : la sortie OUT 01 part sur la sortie 1 "
                                                    "de l'interface, OUT 02 sur la 2, etc."
                                                  : "Aucune piste. Créez-en avec + PISTES dans l'onglet ENTRÉES.");
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (15.0f, false));
        g.drawFittedText (juce::String::fromUTF8 (message),
                          { 50, 226, std::max (W - 94, 0), std::max (std::max (H - 20, 270) - 270, 0) },
                          juce::Justification::centred, 3);
        return;
    }

    // Both pointers are valid from here on: rowCount() is 0 without a tour, and that case has
    // already returned.
    const auto& tour = *owner.tour;
    const auto& patch = *patchVector();
    const int tracks = std::clamp (tour.trackCount, 0, maxTracks);
    // Near the end of a short list fewer cells remain than the window could hold, and the loops
    // below must not index past it.
    const int vc = std::min (visibleColumns(), columns - firstColumn);
    const int vr = std::min (visibleRows(), rows - firstRow);
    auto colourOf = [&] (int track) {
        const auto& ch = tour.channels[(size_t) track];
        return ch.colour != 0 ? juce::Colour (ch.colour) : autoColour (ch.name);
    };
    // The list may be shorter than the number of rows; the extra rows read as unconnected.
    auto entry = [&] (int row) { return row < (int) patch.size() ? patch[(size_t) row] : -1; };

    for (int c = firstColumn; c < firstColumn + vc; ++c)
    {
        const int x = gridX + cell * (c - firstColumn);
        const bool hovered = c == hoverColumn;
        if (hovered)
        {
            g.setColour (Palette::blue.withAlpha ((juce::uint8) 0x2E));
            g.fillRect (x, 54, cell, gridY - 54 + vr * cell);
        }
        const bool live = inputs ? inputActive (c) : c < tracks;
        // Shades the header of an input that is not active, from the top of the names down to the
        // grid. The column can still be connected.
        if (inputs && ! live)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x14));
            g.fillRect (x, 54, cell, 132);
        }
        g.setColour (inputs ? Palette::inkSoft : colourOf (c));
        g.fillRect (x + 2, 181, 14, 3);

        const auto label = twoDigits (c + 1) + "  " + (inputs ? inputNames[c] : trackName (c));
        juce::Graphics::ScopedSaveState saved (g);
        // Reads upwards, ending just above the colour bar.
        const float px = (float) x + 1.5f, py = 178.0f;
        // The quarter turn makes the 120 px length of the text box run upwards from y = 178 to 58,
        // and its 15 px height become the width within the column.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, px, py));
        g.setFont (OrvoLookAndFeel::sans (11.5f, hovered));
        g.setColour (live ? (hovered ? Palette::ink : Palette::ink.withAlpha ((juce::uint8) 0xD9))
                          : Palette::inkSoft.withAlpha ((juce::uint8) 0x99));
        g.drawText (label, juce::Rectangle<float> (px, py, 120.0f, 15.0f), juce::Justification::centredLeft, true);
    }

    for (int r = firstRow; r < firstRow + vr; ++r)
    {
        const int y = gridY + cell * (r - firstRow);
        const bool hovered = r == hoverRow;
        if (hovered)
        {
            g.setColour (Palette::blue.withAlpha ((juce::uint8) 0x2E));
            g.fillRect (10, y, gridX - 10 + vc * cell, cell);
        }
        g.setColour (inputs ? colourOf (r) : Palette::inkSoft);
        g.fillRect (10, y + 2, 4, 14);
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (11.0f, false));
        g.drawText (twoDigits (r + 1), juce::Rectangle<int> (14, y, 30, cell), juce::Justification::centred, false);

        juce::String name;
        bool strong;
        if (inputs)
        {
            name = trackName (r);
            strong = tour.channels[(size_t) r].armed;
        }
        else
        {
            // An output row can exist in the tour without a matching output on the current device;
            // it is then drawn faint and marked as absent.
            strong = r < outputNames.size();
            name = "OUT " + twoDigits (r + 1) + "  >  " + (strong ? outputNames[r] : juce::String ("absente"));
        }
        g.setColour (strong ? Palette::ink : Palette::inkSoft.withAlpha ((juce::uint8) 0x99));
        g.setFont (OrvoLookAndFeel::sans (12.0f, hovered));
        g.drawText (name, juce::Rectangle<int> (44, y, 136, cell), juce::Justification::centredLeft, true);

        const int source = entry (r);
        g.setFont (OrvoLookAndFeel::sans (11.0f, false));
        if (source < 0)
        {
            g.setColour (Palette::inkSoft.withAlpha ((juce::uint8) 0x80));
            g.drawText ("-", juce::Rectangle<int> (180, y, 62, cell), juce::Justification::centredRight, false);
        }
        else
        {
            g.setColour (Palette::green.darker (0.3f));
            g.drawText ((inputs ? "IN " : "P ") + juce::String (source + 1), juce::Rectangle<int> (180, y, 62, cell),
                        juce::Justification::centredRight, false);
        }
    }

    const auto metal = Palette::metalLight;
    // Moves each colour component about 7.4 % of the way to white: 200 becomes 255 - 55 * 0.926 =
    // 204. The result is opaque and covers the hover strips inside the grid, leaving them visible
    // on the labels only.
    auto lighten = [] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - c) * 0.9259259); };
    g.setColour (juce::Colour (lighten (metal.getRed()), lighten (metal.getGreen()), lighten (metal.getBlue())));
    g.fillRect (gridX, gridY, vc * cell, vr * cell);
    for (int k = 0; k <= vc; ++k)
    {
        // Counts from the real column, so the heavy lines travel with the content: when scrolled
        // to column 3, the first one is at k = 5.
        const bool strong = (firstColumn + k) % 8 == 0;
        g.setColour (Palette::edge.withAlpha ((juce::uint8) (strong ? 0xE6 : 0x59)));
        g.fillRect ((float) (gridX + k * cell) - (strong ? 1.0f : 0.5f), (float) gridY, strong ? 2.0f : 1.0f, (float) (vr * cell));
    }
    for (int k = 0; k <= vr; ++k)
    {
        const bool strong = (firstRow + k) % 8 == 0;
        g.setColour (Palette::edge.withAlpha ((juce::uint8) (strong ? 0xE6 : 0x59)));
        g.fillRect ((float) gridX, (float) (gridY + k * cell) - (strong ? 1.0f : 0.5f), (float) (vc * cell), strong ? 2.0f : 1.0f);
    }
    const bool hoverVisible = hoverColumn >= firstColumn && hoverColumn < firstColumn + vc && hoverRow >= firstRow
                              && hoverRow < firstRow + vr;
    if (hoverVisible && ! dragging)
    {
        g.setColour (Palette::blue.withAlpha ((juce::uint8) 0x38));
        g.fillRect (gridX + cell * (hoverColumn - firstColumn), gridY + cell * (hoverRow - firstRow), cell, cell);
    }

    // While dragging, the coming connections are previewed from the same list that mouseUp() will
    // apply. Rows in the series hide their present dot, since a row has just one source and the
    // new one replaces it.
    const auto series = dragging ? dragCells() : std::vector<juce::Point<int>> {};
    auto inSeries = [&] (int row) {
        for (const auto& p : series)
            if (p.y == row)
                return true;
        return false;
    };
    // Drops cells that are scrolled out of view, as a series can reach beyond the visible rows and
    // columns. The offset of 3.5 centres an 11 px dot in an 18 px cell.
    auto dot = [&] (int column, int row, juce::Colour colour) {
        if (column < firstColumn || column >= firstColumn + vc || row < firstRow || row >= firstRow + vr)
            return;
        const float x = (float) (gridX + cell * (column - firstColumn)) + 3.5f;
        const float y = (float) (gridY + cell * (row - firstRow)) + 3.5f;
        g.setColour (colour);
        g.fillEllipse (x, y, 11.0f, 11.0f);
        juce::Path tick;
        tick.startNewSubPath (x + 3.0f, y + 5.8f);
        tick.lineTo (x + 4.8f, y + 7.6f);
        tick.lineTo (x + 8.2f, y + 3.6f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };
    for (int r = firstRow; r < firstRow + vr; ++r)
    {
        const int column = entry (r);
        if (column < 0 || inSeries (r))
            continue;
        juce::Colour colour;
        // Green needs both an active input and an armed track; if either is missing the connection
        // is amber.
        if (inputs)
            colour = ! inputActive (column) ? Palette::amber : tour.channels[(size_t) r].armed ? Palette::green : Palette::amber;
        else
            colour = r < outputNames.size() ? Palette::green : Palette::amber;
        dot (column, r, colour);
    }
    for (const auto& p : series)
        dot (p.x, p.y, Palette::blue);

    if (hoverColumn >= 0 && hoverRow >= 0)
    {
        g.setColour (Palette::blue);
        g.setFont (OrvoLookAndFeel::sans (12.0f, true));
        const auto text = inputs ? juce::String::fromUTF8 ("Entrée ") + juce::String (hoverColumn + 1) + "  ->  Piste " + juce::String (hoverRow + 1)
                                 : "Piste " + juce::String (hoverColumn + 1) + "  ->  Sortie " + juce::String (hoverRow + 1);
        g.drawText (text, juce::Rectangle<int> (18, 84, 220, 20), juce::Justification::centredLeft, true);
    }
}

void PatchView::mouseMove (const juce::MouseEvent& e)
{
    const auto c = cellAt (e.getPosition());
    // Moves within the same cell change nothing on screen, so they cost no repaint.
    if (c.x != hoverColumn || c.y != hoverRow)
    {
        hoverColumn = c.x;
        hoverRow = c.y;
        repaint();
    }
}

void PatchView::mouseExit (const juce::MouseEvent&)
{
    hoverColumn = hoverRow = -1;
    repaint();
}

void PatchView::mouseDown (const juce::MouseEvent& e)
{
    // The old gesture is cleared before any early return, so a press outside the grid or on a
    // locked patch leaves pressRow at -1 and the drag and release that follow do nothing.
    dragging = false;
    pressColumn = pressRow = -1;
    dragColumn = dragRow = -1;
    const auto c = cellAt (e.getPosition());
    if (c.x < 0 || c.y < 0)
        return;
    if (inputsLocked())
        return;
    pressColumn = c.x;
    pressRow = c.y;
}

void PatchView::mouseDrag (const juce::MouseEvent& e)
{
    if (pressRow < 0)
        return;
    const auto p = e.getPosition();
    const int B = std::max (getHeight() - 20, 190);
    // Each drag event beyond the top or bottom edge scrolls by one row, so a series can be longer
    // than the visible grid.
    if (p.y > B - 4 && firstRow + visibleRows() < rowCount())
        ++firstRow;
    else if (p.y < gridY && firstRow >= 1)
        --firstRow;
    // Updates the scroll bars to the new firstRow before cellAt() is used, so the row found below
    // matches what will be drawn.
    resized();
    repaint();

    const auto under = cellAt (p);
    int row = under.y;
    // Outside the grid the height is pulled to the nearest edge, B - 5 being the lowest position
    // cellAt() accepts, so the series keeps following the pointer along the edge rows.
    if (row < 0)
    {
        const int y = std::clamp (p.y, gridY, B - 5);
        row = std::clamp ((y - gridY) / cell + firstRow, 0, std::max (rowCount() - 1, 0));
    }
    if (row != dragRow)
    {
        // A drag starts once it leaves the pressed row; a shaky click stays a click.
        if (row != pressRow)
            dragging = true;
        dragColumn = under.x;
        dragRow = row;
        repaint();
    }
}

void PatchView::mouseUp (const juce::MouseEvent&)
{
    if (pressRow < 0)
        return;
    // The gesture is copied and then reset before anything else, so each way out of this method
    // leaves no half-finished drag and the repaint shows no preview.
    const int row = pressRow, column = pressColumn;
    const bool series = dragging;
    const auto cells = dragCells();
    pressColumn = pressRow = -1;
    dragging = false;
    dragColumn = dragRow = -1;
    // Checked again because recording may have begun between press and release; the gesture is
    // then dropped.
    if (inputsLocked())
    {
        repaint();
        return;
    }

    if (series)
    {
        for (const auto& c : cells)
            connect (c.y, c.x);
    }
    else if (auto* patch = patchVector(); patch != nullptr && row < (int) patch->size())
    {
        // A click on the cell already connected disconnects the row; any other cell in the row
        // replaces its source. The same column may serve several rows.
        connect (row, (*patch)[(size_t) row] == column ? -1 : column);
    }
    owner.patchChanged();
}

void PatchView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Shift turns a vertical wheel sideways, and a mainly horizontal movement scrolls sideways by
    // itself.
    const bool sideways = e.mods.isShiftDown() || std::abs (wheel.deltaX) > std::abs (wheel.deltaY);
    const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    // Only the direction of the movement counts: each event scrolls three cells, up or left for a
    // positive delta. The lower limit is applied here and the upper one in resized().
    const int step = delta > 0.0f ? -3 : 3;
    if (sideways)
        firstColumn = std::max (firstColumn + step, 0);
    else
        firstRow = std::max (firstRow + step, 0);
    resized();
    repaint();
}
} // namespace orv
