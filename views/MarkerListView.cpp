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
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
    addAndMakeVisible (addButton);
    addButton.setTooltip ("Marqueur au curseur (touche M)");
    addButton.onClick = [this] {
        if (owner.show != nullptr && owner.openTakeRecord() != nullptr)
            owner.addMarker (-1);
    };
    leaveFocusToWindow (*this);
}

MarkerListView::~MarkerListView()
{
    list.setModel (nullptr);
}

void MarkerListView::refresh()
{
    markerIds.clear();
    const bool takeOpen = owner.openTakeRecord() != nullptr;
    if (takeOpen)
    {
        std::vector<const Marker*> shown;
        for (const auto& m : owner.show->markers)
            if (m.take == owner.takeId)
                shown.push_back (&m);
        std::stable_sort (shown.begin(), shown.end(),
                          [] (const Marker* a, const Marker* b) { return a->position < b->position; });
        for (const auto* m : shown)
            markerIds.push_back (m->id);
    }
    addButton.setEnabled (takeOpen);
    list.updateContent();
    leaveFocusToWindow (list); // rows the update has just made
    list.repaint();
    repaint();
}

int MarkerListView::getNumRows()
{
    return (int) markerIds.size();
}

const Marker* MarkerListView::markerAt (int row) const
{
    if (owner.show == nullptr || row < 0 || row >= (int) markerIds.size())
        return nullptr;
    for (const auto& m : owner.show->markers)
        if (m.id == markerIds[(size_t) row])
            return &m;
    return nullptr;
}

bool MarkerListView::isCurrent (int row) const
{
    const auto* m = markerAt (row);
    if (m == nullptr)
        return false;
    const std::int64_t p = owner.currentPosition();
    if (m->position > p)
        return false;
    const auto* next = markerAt (row + 1);
    return next == nullptr || next->position > p;
}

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
    const auto* marker = markerAt (row);
    if (marker == nullptr)
        return;
    const int hh = std::max (h - 4, 0);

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
    g.drawText (juce::String (row + 1), 0, 2, n, hh, juce::Justification::centred, true);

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
    const auto id = marker->id;
    const Show* date = owner.show;
    juce::Component::SafePointer<MarkerListView> safe (this);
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
    if (const auto* marker = markerAt (row))
        owner.askMarkerName (marker->id);
}

void MarkerListView::paint (juce::Graphics& g)
{
    if (! markerIds.empty())
        return;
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
    const int iw = std::max (getWidth() - 12, 0), ih = std::max (getHeight() - 12, 0);
    const int bh = std::min (ih, 26);
    const int aw = std::min (iw, 100);
    addButton.setBounds (6 + iw - aw, 6, aw, bh);
    const int g = std::min (ih - bh, 6);
    list.setBounds (6, 6 + bh + g, iw, ih - bh - g);
    leaveFocusToWindow (list);
}
} // namespace orv
