/*
 * Holds the setlist and the marker list in the same area and shows one at a time under painted
 * tabs. The tabs are not components: paint() and mouseDown() share the same two rectangles, so
 * what is drawn is what can be clicked. A click stores the chosen tab in `owner` and calls
 * refresh(), which asks `owner` which list to show. As the playhead moves,
 * repaintIfCurrentChanged() limits redrawing to changes in a short text key.
 */
#include "views/SidePanel.h"

#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

SidePanel::SidePanel (MainComponent& o)
    : setlistView (o), markerList (o), owner (o)
{
    // Both lists are added hidden; neither appears until refresh() chooses one.
    addChildComponent (setlistView);
    addChildComponent (markerList);
    leaveFocusToWindow (*this);
    drawWindowMetal (true);
}

void SidePanel::drawWindowMetal (bool draws)
{
    // Drawing the window's metal under itself, the panel is opaque: the window skips its area.
    setOpaque (draws);
    repaint();
}

void SidePanel::refresh()
{
    const bool setlist = owner.sidePanelShowsSetlist();
    setlistView.setVisible (setlist);
    markerList.setVisible (! setlist);
    // The hidden list is refreshed too: paint() counts the marker list's ids for its tab label
    // even while the setlist is showing.
    setlistView.refresh();
    markerList.refresh();
    repaint();
}

juce::Rectangle<int> SidePanel::setlistTab() const
{
    // An empty rectangle means no tab: paint() skips it and no click can fall inside it.
    if (! owner.setlistPanel)
        return {};
    const int tw = std::max (getWidth() - 12, 0), th = std::min (std::max (getHeight() - 12, 0), 28);
    return { 6, 6, owner.markersPanel ? tw / 2 : tw, th };
}

juce::Rectangle<int> SidePanel::markerTab() const
{
    const int tw = std::max (getWidth() - 12, 0), th = std::min (std::max (getHeight() - 12, 0), 28);
    // Takes the full width whatever markersPanel says, so there is a tab even with both panels
    // off.
    if (! owner.setlistPanel)
        return { 6, 6, tw, th };
    // The second tab takes the odd pixel. At a width of 213, tw is 201: the setlist tab covers 6
    // to 106 and this one 106 to 207.
    if (owner.markersPanel)
        return { 6 + tw / 2, 6, tw - tw / 2, th };
    return {};
}

void SidePanel::repaintIfCurrentChanged()
{
    // The lists show where titles and markers start, which a take's growth does not change.
    juce::String current;
    // Builds a key such as "Intro@48000|2|5|3": running title and its start, markers passed in the
    // open take, all markers, all song starts. It stays empty without a date.
    if (const auto* song = setlistView.currentSong())
        current << song->title << "@" << juce::String (song->position);
    if (owner.show != nullptr)
    {
        const auto p = owner.currentPosition();
        int passed = 0;
        for (const auto& m : owner.show->markers)
            passed += m.take == owner.takeId && m.position <= p ? 1 : 0;
        current << "|" << passed << "|" << (int) owner.show->markers.size() << "|" << (int) owner.show->songs.size();
    }
    if (current == currentShown)
        return;
    currentShown = current;
    // Repainting the panel also redraws the visible list on top of it, so its highlight follows.
    repaint();
}

void SidePanel::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto fill = Palette::metalLight.withAlpha ((juce::uint8) 0x8C);
    // The plain translucent fill is used when the panel is not opaque, or when the frame reports
    // that it could not paint.
    if (! isOpaque() || ! frame.paint (g, *this, fill, 5.0f))
    {
        g.setColour (fill);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    }
    g.setColour (Palette::edge.withAlpha ((juce::uint8) 0x8C));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 5.0f, 0.8f);

    const bool setlistActive = setlistView.isVisible();
    const int markers = (int) markerList.markerIds.size(); // the loss rows are not markers
    struct Tab
    {
        juce::Rectangle<int> r;
        bool active;
        juce::String label;
    };
    const Tab tabs[] = {
        { setlistTab(), setlistActive, "SETLIST" },
        { markerTab(), ! setlistActive, markers >= 1 ? "MARQUEURS  " + juce::String (markers) : juce::String ("MARQUEURS") },
    };
    g.setFont (OrvoLookAndFeel::sans (12.5f, true));
    for (const auto& tab : tabs)
    {
        if (tab.r.isEmpty())
            continue;
        const auto r = tab.r.toFloat();
        if (tab.active)
        {
            g.setColour (Palette::metalLight.brighter (0.06f));
            g.fillRoundedRectangle (r.getX() + 1.0f, r.getY(), std::max (r.getWidth() - 2.0f, 0.0f), r.getHeight(), 4.0f);
            g.setColour (Palette::blue);
            g.fillRect (r.getX() + 6.0f, r.getBottom() - 2.5f, r.getWidth() - 12.0f, 2.5f);
        }
        g.setColour (tab.active ? Palette::ink : Palette::inkSoft);
        g.drawText (tab.label, tab.r, juce::Justification::centred, true);
    }
}

void SidePanel::resized()
{
    // The 34 pixels are the tabs' top margin of 6 plus their height of 28. Both lists can share
    // these bounds because only one is visible.
    const juce::Rectangle<int> lists { 0, 34, getWidth(), std::max (getHeight() - 34, 0) };
    setlistView.setBounds (lists);
    markerList.setBounds (lists);
}

void SidePanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    int tab = -1;
    if (setlistTab().contains (p))
        tab = 0;
    else if (markerTab().contains (p))
        tab = 1;
    if (tab < 0)
        return;
    // Stored before refresh(), which reads the choice back through `owner`; the setting keeps it
    // as 0 for the setlist and 1 for the markers.
    owner.panelTab = tab;
    owner.settings.setValue (settings::panneauOnglet, tab);
    refresh();
}
} // namespace orv
