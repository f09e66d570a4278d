/*
 * Shows the open take's markers and losses as one list ordered by position, and turns clicks into
 * seeks, renames and removals on the owner. refresh() caches marker ids and a row table whose
 * entries index either those ids or the take's losses. Painting and mouse handling then look up
 * the actual records through markerAt() and lossAt(), which give null when nothing matches. Call
 * refresh() after the show, the open take, its markers or its losses change, or the rows will be
 * stale.
 */
#include "views/MarkerListView.h"

#include "controller/MainComponent.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <algorithm>

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

MarkerListView::MarkerListView (MainComponent& o)
    : owner (o)
{
    list.setModel (this);
    list.setRowHeight (40);
    // The transparent background lets the empty-list text drawn by paint() show through.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
    addAndMakeVisible (addButton);
    addButton.setTooltip ("Marqueur au curseur (touche M)");
    addButton.onClick = [this] {
        // Checked again at click time, because the button's enabled state is only updated by
        // refresh().
        if (owner.show != nullptr && owner.openTakeRecord() != nullptr)
            owner.addMarker (-1);
    };
    leaveFocusToWindow (*this);
}

MarkerListView::~MarkerListView()
{
    // The list is a member and is destroyed after this body, so it must stop pointing at this
    // model first.
    list.setModel (nullptr);
}

void MarkerListView::refresh()
{
    markerIds.clear();
    const bool takeOpen = owner.openTakeRecord() != nullptr;
    if (takeOpen)
    {
        // These pointers are used only within this block; ids are what is kept, since a change to
        // the marker vector could leave pointers dangling.
        std::vector<const Marker*> shown;
        for (const auto& m : owner.show->markers)
            if (m.take == owner.takeId)
                shown.push_back (&m);
        // Stable, so markers at the same position keep their stored order.
        std::stable_sort (shown.begin(), shown.end(),
                          [] (const Marker* a, const Marker* b) { return a->position < b->position; });
        for (const auto* m : shown)
            markerIds.push_back (m->id);
    }
    rows.clear();
    const auto* take = owner.openTakeRecord();
    const auto losses = take != nullptr ? (int) take->losses.size() : 0;
    // Merges the two sequences. Losses are taken in stored order, so they must already be sorted
    // by position. Markers at 100 and 300 with a loss at 200 give marker 0, loss 0, marker 1; on a
    // tie the marker comes first.
    for (int k = 0, l = 0; k < (int) markerIds.size() || l < losses;)
    {
        const bool lossFirst = l < losses
                               && (k >= (int) markerIds.size()
                                   || take->losses[(size_t) l].position < markerPosition (k));
        rows.push_back (lossFirst ? Row { -1, l++ } : Row { k++, -1 });
    }
    addButton.setEnabled (takeOpen);
    list.updateContent();
    leaveFocusToWindow (list); // rows the update has just made
    // The row count may be unchanged while the contents differ, so the rows are repainted
    // explicitly; the view itself is repainted for its empty-list text.
    list.repaint();
    repaint();
}

int MarkerListView::getNumRows()
{
    return (int) rows.size();
}

// Takes an index into markerIds, not a row, because refresh() calls it while the rows are still
// being built. Gives 0 if the marker is gone.
std::int64_t MarkerListView::markerPosition (int index) const
{
    if (owner.show != nullptr && index >= 0 && index < (int) markerIds.size())
        for (const auto& m : owner.show->markers)
            if (m.id == markerIds[(size_t) index])
                return m.position;
    return 0;
}

// The result points into the show's own markers, so use it at once and don't keep it across a
// change to them.
const Marker* MarkerListView::markerAt (int row) const
{
    if (owner.show == nullptr || row < 0 || row >= (int) rows.size() || rows[(size_t) row].marker < 0)
        return nullptr;
    for (const auto& m : owner.show->markers)
        if (m.id == markerIds[(size_t) rows[(size_t) row].marker])
            return &m;
    return nullptr;
}

// The index is checked against the take's present losses, which may have changed since the last
// refresh().
const LossSpan* MarkerListView::lossAt (int row) const
{
    const auto* take = owner.openTakeRecord();
    if (take == nullptr || row < 0 || row >= (int) rows.size())
        return nullptr;
    const int l = rows[(size_t) row].loss;
    return l >= 0 && l < (int) take->losses.size() ? &take->losses[(size_t) l] : nullptr;
}

// A marker is current from its own position up to the next marker, with loss rows skipped. With
// markers at 100 and 300, position 250 picks the first and 300 the second. If several share a
// position, only the last of them can be current.
bool MarkerListView::isCurrent (int row) const
{
    const auto* m = markerAt (row);
    if (m == nullptr)
        return false;
    const std::int64_t p = owner.currentPosition();
    if (m->position > p)
        return false;
    const Marker* next = nullptr;
    for (int r = row + 1; r < (int) rows.size() && next == nullptr; ++r)
        next = markerAt (r);
    return next == nullptr || next->position > p;
}

// Finds the latest song start at or before the marker in the same take. The songs need no
// particular order, and on a tie the later entry wins.
const SongStart* MarkerListView::songOf (const Marker& marker) const
{
    if (owner.show == nullptr)
        return nullptr;
    const SongStart* best = nullptr;
    for (const auto& s : owner.show->songs)
        if (s.take == marker.take && s.position <= marker.position && (best == nullptr || s.position >= best->position))
            best = &s;
    return best;
}

void MarkerListView::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool)
{
    const int hh = std::max (h - 4, 0);
    if (const auto* loss = lossAt (row))
    {
        // A span of the loss ledger: red, its cause, where and how long.
        const auto* take = owner.openTakeRecord();
        // The fallback rate avoids a division by zero; at 48000 a loss of 4800 samples reads
        // "0.100 s".
        const double rate = take != nullptr && take->sampleRate > 0 ? take->sampleRate : 48000.0;
        g.setColour (Palette::red.withAlpha ((juce::uint8) 0x2E));
        g.fillRoundedRectangle (0.0f, 2.0f, (float) w, (float) hh, 4.0f);
        g.setColour (Palette::red);
        g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, (float) hh, 1.5f);
        const int t = std::min (w, 60);
        g.setColour (Palette::ink);
        g.setFont (OrvoLookAndFeel::sans (13.0f, false));
        g.drawText (positionText (owner, loss->position), w - t, 2, std::max (t, 6) - 6, hh, juce::Justification::centredRight, true);
        // Splits the row into a name above and a detail line below: a 40 px row gives hh 36, with
        // 20 px for the name and 16 px for the detail.
        const int a = std::min (hh, hh / 2 + 2);
        g.setColour (Palette::red);
        g.setFont (OrvoLookAndFeel::sans (14.0f, true));
        g.drawText (lossName (*loss), 30, 2, w - t - 30, a, juce::Justification::bottomLeft, true);
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (11.5f, false));
        g.drawText (juce::String ((double) loss->length / rate, 3) + " s", 30, a + 2, w - t - 30, hh - a,
                    juce::Justification::topLeft, true);
        return;
    }
    const auto* marker = markerAt (row);
    if (marker == nullptr)
        return;

    if (isCurrent (row))
    {
        g.setColour (Palette::amber.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (0.0f, 2.0f, (float) w, (float) hh, 4.0f);
        g.setColour (Palette::amber);
        g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, (float) hh, 1.5f);
    }

    const int n = std::min (w, 30);
    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (12.0f, false));
    // Loss rows count too, so marker numbers skip a value wherever a loss sits between them.
    g.drawText (juce::String (row + 1), 0, 2, n, hh, juce::Justification::centred, true);

    // The middle column gets what the number and the time leave: a width of 260 gives 30, 170 and
    // 60.
    const int m = w - n, t = std::min (m, 60);
    g.setColour (Palette::ink);
    g.setFont (OrvoLookAndFeel::sans (13.0f, false));
    g.drawText (positionText (owner, marker->position), w - t, 2, std::max (t, 6) - 6, hh,
                juce::Justification::centredRight, true);

    const int c = m - t, a = std::min (hh, hh / 2 + 2);
    g.setFont (OrvoLookAndFeel::sans (14.0f, true));
    g.drawText (marker->name, n, 2, c, a, juce::Justification::bottomLeft, true);

    if (const auto* song = songOf (*marker))
    {
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (11.5f, false));
        g.drawText (song->title, n, a + 2, c, hh - a, juce::Justification::topLeft, true);
    }
}

std::vector<RowMenuItem> MarkerListView::menuFor (int row)
{
    const auto* marker = markerAt (row);
    if (marker == nullptr)
        return {};
    // The id is copied because the actions run later, when the marker pointer may no longer be
    // valid.
    const auto id = marker->id;
    const Show* date = owner.show;
    juce::Component::SafePointer<MarkerListView> safe (this);
    // Gives null if the view has been deleted or another show is open, so a late menu choice can't
    // act on the wrong show. The date pointer is only compared, never dereferenced.
    auto still = [safe, date]() -> MarkerListView* {
        return safe != nullptr && safe->owner.show == date ? safe.getComponent() : nullptr;
    };

    return {
        { "Renommer...", true, [still, id] {
             if (auto* v = still())
                 v->owner.askMarkerName (id);
         } },
        { "Supprimer", true, [still, id] {
             if (auto* v = still())
             {
                 v->owner.removeMarker (id);
                 v->refresh();
             }
         } },
    };
}

void MarkerListView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // Loss rows have no menu; a plain click seeks to the loss. For losses and markers alike,
    // seeking is blocked while recording.
    if (const auto* loss = lossAt (row))
    {
        if (! owner.isRecording() && ! e.mods.isPopupMenu())
            owner.seek (loss->position);
        return;
    }
    const auto* marker = markerAt (row);
    if (marker == nullptr)
        return;
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        presentMenu (*this, menuFor (row));
    else if (! owner.isRecording())
    {
        owner.seek (marker->position);
        list.repaint(); // the current marker follows the cue even while stopped
    }
}

void MarkerListView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Null for a loss row, so double-clicking one does nothing here.
    if (const auto* marker = markerAt (row))
        owner.askMarkerName (marker->id);
}

juce::String MarkerListView::lossName (const LossSpan& loss)
{
    switch (loss.cause)
    {
        case LossCause::disk: return "Perte : disque";
        case LossCause::overrun: return "Perte : surcharge";
        case LossCause::mirror: return "Perte : copie";
        case LossCause::interface: return "Perte : interface";
    }
    // Reached only for a value outside the listed causes.
    return "Perte";
}

void MarkerListView::paint (juce::Graphics& g)
{
    if (! rows.empty())
        return;
    // The first text holds an accented letter, so it must be decoded as UTF-8; the second is plain
    // ASCII.
    const auto text = owner.openTakeRecord() != nullptr
                          ? juce::String::fromUTF8 ("Aucun marqueur.\nTouche M, + MARQUEUR,\nou double-clic dans la règle.")
                          : juce::String ("Aucun enregistrement.");
    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (13.0f, false));
    g.drawFittedText (text, 16, 16, std::max (getWidth() - 32, 0), std::max (getHeight() - 32, 0),
                      juce::Justification::centred, 4);
}

void MarkerListView::resized()
{
    // A 200 x 300 view leaves 188 x 288 inside the 6 px margins: the button sits at x 94, 100 x
    // 26, and the list starts at y 38 with a height of 256. The minimums stop sizes going negative
    // in a small view.
    const int iw = std::max (getWidth() - 12, 0), ih = std::max (getHeight() - 12, 0);
    const int bh = std::min (ih, 26);
    const int aw = std::min (iw, 100);
    addButton.setBounds (6 + iw - aw, 6, aw, bh);
    const int g = std::min (ih - bh, 6);
    list.setBounds (6, 6 + bh + g, iw, ih - bh - g);
    // A taller list may create new row components, which must give up the focus too.
    leaveFocusToWindow (list);
}
} // namespace orv
