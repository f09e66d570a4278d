// The timeline's hands: presses, drags, double clicks, wheel and pinch, the selection and the
// inline editor that renames tracks and markers.
#include "views/ArrangeView.h"

#include "controller/Menus.h"
#include "controller/MainComponent.h"
#include "model/Naming.h"
#include "ui/OrvoLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace orv
{
namespace
{
// On Linux and Windows the framework's Command is Control: a Control click is then a Command
// click (toggle selection), and only the right button opens menus.
constexpr bool controlIsSeparate = (int) juce::ModifierKeys::ctrlModifier != (int) juce::ModifierKeys::commandModifier;

// Straight-line distance from the press point, not the length of the path, so it shrinks again
// when the pointer comes back towards where it started.
float dragDistance (const juce::MouseEvent& e) { return e.position.getDistanceFrom (e.mouseDownPosition); }
} // namespace

bool ArrangeView::popup (const juce::MouseEvent& e) const
{
    return e.mods.isRightButtonDown() || (controlIsSeparate && e.mods.isCtrlDown());
}

// Hit test in three bands below the ruler's top edge: the first 21 pixels never hit, the next 21
// hit a flag's whole tag, and the rest hits only within 4 pixels of the flag's line. With the
// ruler at y 100, a press at 120 finds nothing, 130 tests the tags and 150 the lines. An empty
// string means no marker.
juce::String ArrangeView::markerAt (juce::Point<float> p) const
{
    const float top = (float) rulerArea.getY();
    if (! rulerArea.toFloat().contains (p) || p.y < top + 21)
        return {};
    const bool tagRow = p.y < top + 42;
    juce::String hit;
    // The loop keeps going after a hit, so where flags overlap the last one in the list wins.
    for (const auto& f : flags())
        if (tagRow ? (p.x >= f.x - 3 && p.x <= f.right + 1) : std::abs (p.x - f.x) < 4)
            hit = f.id;
    return hit;
}

// --- presses -----------------------------------------------------------------------------------

void ArrangeView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool recording = owner.isRecording();
    // These flags describe one press. mouseDrag and mouseUp read them, so they must be reset
    // before the early returns below.
    markerMoved = loopDragged = timelinePress = false;

    if (headerArea.toFloat().contains (p))
    {
        const int row = rowAt (p.y);
        if (row < 0)
        {
            // A plain click below the last row clears the selection; a menu click there leaves it
            // as it was.
            if (! popup (e))
            {
                selection.clear();
                selectionAnchor = -1;
                repaintHeaders();
            }
            return;
        }
        // The selection and its anchor hold channel numbers, while rowAt and the colour drag work
        // in row indices; the two differ as soon as the rows are not channels 0, 1, 2 in order.
        const int channel = rows[(size_t) row].channel;
        // The header is cut into columns by x: below 26 arms, 118 to 139 mutes, 140 to 163 solos,
        // 208 and up starts a colour drag. Other places select the channel, and so do the mute and
        // solo columns when their conditions below fail. mouseDoubleClick uses the same limits and
        // must change with them.
        const float x = p.x - (float) headerArea.getX();
        if (popup (e))
        {
            // A menu click on a channel outside the selection makes it the whole selection; on a
            // selected channel the group is kept.
            if (selection.count (channel) == 0)
            {
                selection = { channel };
                selectionAnchor = channel;
                repaintHeaders();
            }
            owner.channelMenu (channel, *this);
        }
        else if (x >= 208)
        {
            // Both ends start on the pressed row, so a click without a drag still gives mouseUp a
            // range, of one channel.
            colourDragFrom = colourDragTo = row;
            repaintHeaders();
        }
        else if (x < 26)
        {
            // Arming is frozen while recording. The press is still consumed here and does not fall
            // through to selecting.
            if (! recording && owner.tour != nullptr && channel < (int) owner.tour->channels.size())
            {
                auto& armed = owner.tour->channels[(size_t) channel].armed;
                armed = ! armed;
                owner.saveTour();
                repaintHeaders();
            }
        }
        else if (x >= 118 && x < 164 && ! recording && rows[(size_t) row].takeTrack >= 0
                 && owner.openTakeRecord() != nullptr)
        {
            // The switches are indexed by channel, not by the row's take track, which only decides
            // whether the row has something to mute.
            auto& flag = x < 140 ? owner.engine.mute[channel] : owner.engine.solo[channel];
            flag.store (! flag.load());
            imageDirty = true; // a muted lane is drawn grey
            repaint();
        }
        else
        {
            select (channel, e.mods);
        }
        return;
    }

    if (owner.openTakeRecord() == nullptr || p.x < (float) laneArea.getX() || p.x > (float) laneArea.getRight()
        || p.y < (float) rulerArea.getY())
        return;
    const std::int64_t position = positionAt (p.x);
    if (popup (e))
    {
        laneMenu (e, position);
        return;
    }
    // Set after the menu check, so a press that opened the menu can never turn into a scrub in
    // mouseDrag.
    timelinePress = true;
    if (rulerArea.toFloat().contains (p))
    {
        pressedMarker = markerAt (p);
        // The anchor only makes a loop possible: mouseDrag sets one once the pointer has moved
        // more than 4 pixels. Until then the press is a plain seek.
        if (pressedMarker.isEmpty() && ! recording)
            loopAnchorX = p.x;
        if (pressedMarker.isNotEmpty())
        {
            // Seeks to the marker's stored position, not to the pointer, which may be anywhere
            // along the tag.
            if (! recording && owner.show != nullptr)
                for (const auto& m : owner.show->markers)
                    if (m.id == pressedMarker)
                        owner.seek (m.position);
            return;
        }
    }
    // Reached from the lanes and also from an empty spot of the ruler, where the press both seeks
    // and leaves a loop anchor.
    if (! recording)
    {
        followPlayhead = true;
        owner.seek (position);
    }
}

void ArrangeView::laneMenu (const juce::MouseEvent& e, std::int64_t position)
{
    if (owner.show == nullptr)
        return;
    // The menu answers later: its items act only on the date and take it was opened for.
    juce::Component::SafePointer<ArrangeView> safe (this);
    // This pointer is only compared, never dereferenced, so it does no harm if the show is gone by
    // the time an item is chosen.
    const Show* forShow = owner.show;
    const int forTake = owner.takeId;
    auto still = [safe, forShow, forTake] {
        return safe != nullptr && safe->owner.show == forShow && safe->owner.takeId == forTake;
    };

    juce::PopupMenu menu;
    // markerAt answers only inside the ruler, so a menu opened over the lanes never has these two
    // items.
    if (const auto id = markerAt (e.position); id.isNotEmpty())
    {
        menu.addItem ("Renommer le marqueur...", [still, safe, id] {
            if (still())
                safe->editMarker (id);
        });
        menu.addItem ("Supprimer le marqueur", [still, safe, id] {
            if (still())
                safe->owner.removeMarker (id);
        });
        menu.addSeparator();
    }
    menu.addSectionHeader (juce::String::fromUTF8 ("À ") + clock ((double) position / rate()));
    juce::PopupMenu titles;
    // The title is captured by value because the setlist may change while the menu is open.
    for (const auto& title : owner.show->setlist)
        titles.addItem (title, [still, safe, title, position] {
            if (still())
                safe->owner.startSong (title, position);
        });
    menu.addSubMenu (juce::String::fromUTF8 ("Début du titre..."), titles, ! owner.show->setlist.isEmpty());
    menu.addItem ("Marqueur ici...", [still, safe, position] {
        if (! still())
            return;
        const auto id = safe->owner.addMarker (position);
        if (id.isNotEmpty())
            safe->editMarker (id);
    });
    // A loop exists only when its end lies after its start, which is why setting 0 and 0 clears
    // it.
    const bool loopSet = owner.loopEnd > owner.loopStart && ! owner.isRecording();
    menu.addItem ("Effacer la boucle", loopSet, false, [still, safe] {
        // Recording is tested again because it may have started since the menu was built.
        if (still() && ! safe->owner.isRecording())
            safe->owner.setLoop (0, 0);
    });
    showMenu (menu, e.getScreenPosition());
}

// --- drags and releases ------------------------------------------------------------------------

void ArrangeView::mouseDrag (const juce::MouseEvent& e)
{
    // One gesture owns the whole drag. The tests run in order: colour range, marker, loop, then
    // scrubbing, and each active gesture returns before the next is considered.
    const auto p = e.position;
    if (colourDragFrom >= 0)
    {
        // Outside the header the row counts as -1 and the range keeps its last end.
        const int row = headerArea.toFloat().contains (p) ? rowAt (p.y) : -1;
        if (row >= 0 && row != colourDragTo)
        {
            colourDragTo = row;
            repaintHeaders();
        }
        return;
    }

    if (pressedMarker.isNotEmpty())
    {
        // A press that only meant to seek to the marker must not nudge it.
        if (dragDistance (e) >= 5.0f && owner.show != nullptr)
            for (auto& m : owner.show->markers)
                if (m.id == pressedMarker)
                {
                    // The model is changed in memory on each move so that the flag follows the
                    // pointer; saving waits for mouseUp.
                    m.position = positionAt (p.x);
                    markerMoved = true;
                    repaint();
                }
        return;
    }

    if (loopAnchorX < 0)
    {
        // Without a loop anchor the drag scrubs the stopped player. A drag that began outside the
        // ruler and lanes is refused here, as is one made during playback or recording.
        if (! timelinePress || owner.isRecording() || popup (e) || owner.openTakeRecord() == nullptr
            || p.x < (float) laneArea.getX() || dragDistance (e) <= 4.0f || owner.playerPlaying())
            return;
        owner.seek (positionAt (p.x));
        return;
    }

    if (dragDistance (e) > 4.0f && ! owner.isRecording())
    {
        // Sorted, so the loop can be drawn in either direction: an anchor at 48000 dragged back to
        // 12000 gives a loop from 12000 to 48000.
        const auto a = positionAt (loopAnchorX), b = positionAt (p.x);
        loopDragged = true;
        owner.setLoop (std::min (a, b), std::max (a, b));
    }
}

void ArrangeView::mouseUp (const juce::MouseEvent& e)
{
    // A press that only sought to the marker leaves markerMoved false and writes nothing.
    if (pressedMarker.isNotEmpty() && markerMoved)
    {
        owner.saveShow();
        owner.sidePanel.markerList.refresh();
        owner.sidePanel.markerList.repaint();
        repaint();
    }
    // Must be read before the press state is cleared just below.
    const bool looped = loopAnchorX >= 0 && loopDragged;
    pressedMarker.clear();
    loopAnchorX = -1.0f;
    markerMoved = loopDragged = timelinePress = false;
    if (looped && owner.loopOn && owner.playerPlaying())
        owner.playFrom (owner.currentPosition());

    if (colourDragFrom >= 0)
    {
        // Copied and reset before the menu is built, so the drag is already over, and the headers
        // repainted without it, while the menu is up.
        const int from = colourDragFrom, to = colourDragTo;
        colourDragFrom = colourDragTo = -1;
        repaintHeaders();
        // The row indices date from the press and the drag, so they are checked against the
        // current rows. Letting go more than 40 pixels outside the header abandons the choice.
        if (from >= 0 && to >= 0 && from < (int) rows.size() && to < (int) rows.size()
            && headerArea.expanded (40).toFloat().contains (e.position))
        {
            const int a = rows[(size_t) from].channel, b = rows[(size_t) to].channel;
            juce::PopupMenu menu;
            // Channels count from 0 and are shown from 1, lowest first: a drag from channel 7 to
            // channel 2 is titled as 3 to 8.
            menu.addSectionHeader (a == b ? "Couleur de " + rowName (from)
                                          : "Couleur des voies " + juce::String (std::min (a, b) + 1)
                                                + juce::String::fromUTF8 (" à ") + juce::String (std::max (a, b) + 1));
            auto items = colourItems (owner, a, b, *this);
            // The items are copied over one by one so that they follow the section header in the
            // same menu.
            for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
                menu.addItem (it.getItem());
            showMenu (menu, e.getScreenPosition());
        }
    }
}

void ArrangeView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool recording = owner.isRecording();
    if (rulerArea.toFloat().contains (p))
    {
        if (owner.openTakeRecord() == nullptr || popup (e))
            return;
        auto id = markerAt (p);
        // On an empty spot the marker is created first and its name opened at once; on an existing
        // flag this is a rename.
        if (id.isEmpty())
            id = owner.addMarker (positionAt (p.x));
        if (id.isNotEmpty())
            editMarker (id);
        return;
    }
    if (! headerArea.toFloat().contains (p))
        return;
    const int row = rowAt (p.y);
    if (row < 0)
    {
        if (! recording)
            owner.addTracks (1);
        return;
    }
    const float x = p.x - (float) headerArea.getX();
    // The name field reaches 164 when the mute and solo columns are not in use, and stops at 118
    // when they are, so that quick clicks on mute do not open the editor.
    const float end = recording || rows[(size_t) row].takeTrack < 0 ? 164.0f : 118.0f;
    if (x >= 26 && x <= end)
        editName (row);
}

// --- wheel and pinch ---------------------------------------------------------------------------

void ArrangeView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        const double x = juce::jlimit (0.0, (double) laneArea.getWidth(), (double) (e.position.x - (float) laneArea.getX()));
        const double pps = juce::jlimit (0.001, 100.0, pixelsPerSecond * std::pow (2.0, 2.0 * wheel.deltaY));
        // Keeps the time under the pointer in place. With the view at 10 s, x 200 and 10 pixels
        // per second, the pointer is at 30 s; a wheel delta of 0.5 doubles the zoom to 20, and the
        // new start is 30 - 200 / 20 = 20 s. Using the limited pps keeps this true at the ends of
        // the zoom range.
        setView (viewStart + x / pixelsPerSecond - x / pps, pps);
        return;
    }
    if (e.mods.isAltDown())
    {
        // The step is exponential, so equal turns up and down cancel out, except where the limits
        // cut in.
        trackHeight = juce::jlimit (42.0, 160.0, trackHeight * std::pow (2.0, 1.5 * wheel.deltaY));
        fitHeights = false;
        applyRowHeight();
        imageDirty = true;
        updateBars();
        repaint();
        return;
    }
    double dx = wheel.deltaX, dy = wheel.deltaY;
    if (e.mods.isShiftDown())
    {
        // Shift turns a vertical wheel into a horizontal one.
        dx += dy;
        dy = 0;
    }
    // The larger axis wins and the other is dropped, so a slanted swipe does not move both ways. A
    // tie scrolls vertically.
    if (std::abs (dy) < std::abs (dx))
    {
        followPlayhead = false;
        // A delta of 1 is 300 pixels, converted here to seconds: 0.1 at 10 pixels per second moves
        // the view by 3 s. Following is switched off first, as the user has chosen where to look.
        setView (viewStart - dx * 300.0 / pixelsPerSecond, pixelsPerSecond);
    }
    else
    {
        scrollY -= dy * 300.0;
        applyRowHeight();
        imageDirty = true;
        updateBars();
        repaint();
    }
}

void ArrangeView::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // Same anchoring as the wheel zoom; a pinch outside the lanes holds the nearest lane edge in
    // place.
    const double x = juce::jlimit (0.0, (double) laneArea.getWidth(), (double) (e.position.x - (float) laneArea.getX()));
    const double pps = juce::jlimit (0.001, 100.0, pixelsPerSecond * scaleFactor);
    setView (viewStart + x / pixelsPerSecond - x / pps, pps);
}

// --- selection ---------------------------------------------------------------------------------

void ArrangeView::select (int channel, juce::ModifierKeys mods)
{
    int row = -1, anchorRow = -1;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].channel == channel)
            row = (int) i;
        if (rows[i].channel == selectionAnchor)
            anchorRow = (int) i;
    }
    // The range runs over rows but stores channels: with rows showing channels 0, 1, 4, 5 and the
    // anchor on 1, a Shift click on 5 selects 1, 4 and 5. The anchor stays put, so the next Shift
    // click pivots on the same channel. If the anchor has no row, the click is handled by the
    // branches below.
    if (mods.isShiftDown() && anchorRow >= 0 && row >= 0)
    {
        if (! mods.isCommandDown())
            selection.clear();
        for (int i = std::min (row, anchorRow); i <= std::max (row, anchorRow); ++i)
            selection.insert (rows[(size_t) i].channel);
    }
    else if (mods.isCommandDown())
    {
        // erase returns how many it removed, so 0 means the channel was not selected and has to be
        // added.
        if (selection.erase (channel) == 0)
            selection.insert (channel);
        selectionAnchor = channel;
    }
    else
    {
        selection = { channel };
        selectionAnchor = channel;
    }
    repaintHeaders();
}

// --- inline editor -----------------------------------------------------------------------------

void ArrangeView::editName (int row)
{
    if (row < 0 || row >= (int) rows.size())
        return;
    if (editing())
        commitEdit (false);

    // Scrolls just far enough to show the whole row. With rows of 42, lanes 300 high and no
    // scroll, row 9 starts at 378 and ends at 420, so scrollY becomes 120.
    const double top = row * trackHeight, laneH = laneArea.getHeight();
    if (top < scrollY)
        scrollY = top;
    else if (top + trackHeight > scrollY + laneH)
        scrollY = top + trackHeight - laneH;
    applyRowHeight();
    imageDirty = true;
    updateBars();
    repaint();

    const auto& r = rows[(size_t) row];
    // Both are kept: commitEdit names the channel, and uses the row to find the next one to edit.
    editingRow = row;
    editingChannel = r.channel;
    editingMarker.clear();

    juce::String text;
    const Take* take = owner.openTakeRecord();
    // The name recorded in the open take comes first; the tour's channel name is used when
    // recording, when the take has no such track, or when its name is empty.
    if (! owner.isRecording() && owner.playerLoaded() && take != nullptr && r.takeTrack >= 0
        && r.takeTrack < (int) take->tracks.size())
        text = take->tracks[(size_t) r.takeTrack].name;
    if (text.isEmpty() && owner.tour != nullptr && r.channel < (int) owner.tour->channels.size())
        text = owner.tour->channels[(size_t) r.channel].name;
    // commitEdit compares against this, so leaving the editor without a change does not rename the
    // channel.
    shownName = text;

    nameEditor().setFont (orvo::ui::OrvoLookAndFeel::sans ((float) juce::jlimit (11.0, 13.5, trackHeight * 0.6), true));
    nameEditor().setText (text, false);
    const int h = (int) std::max (trackHeight, 18.0);
    // The box is at least 18 pixels high and centred on the row: for a row of 12 it overhangs by 3
    // pixels above and below.
    const double middle = headerArea.getY() + row * trackHeight - scrollY + trackHeight / 2;
    nameEditor().setBounds (headerArea.getX() + 24, (int) std::lround (middle - h / 2.0), 140, h);
    nameEditor().setVisible (true);
    nameEditor().toFront (false);
    nameEditor().grabKeyboardFocus();
    nameEditor().selectAll();
}

void ArrangeView::editMarker (const juce::String& id)
{
    if (editing())
        commitEdit (false);
    // An id without a flag opens nothing, though an edit already in progress has been committed by
    // then.
    for (const auto& f : flags())
        if (f.id == id)
        {
            editingChannel = editingRow = -1;
            editingMarker = id;
            shownName = f.name;
            nameEditor().setFont (orvo::ui::OrvoLookAndFeel::sans (13.0f, true));
            nameEditor().setText (f.name, false);
            // Keeps the 180 pixel box inside the ruler near its right end. The inner max keeps the
            // upper limit from falling below the lower one when the ruler is narrower than the
            // box.
            const int x = juce::jlimit (rulerArea.getX(), std::max (rulerArea.getX(), rulerArea.getRight() - 180),
                                        (int) std::lround (f.x));
            nameEditor().setBounds (x, rulerArea.getY() + 20, 180, 21);
            nameEditor().setVisible (true);
            nameEditor().toFront (false);
            nameEditor().grabKeyboardFocus();
            nameEditor().selectAll();
            return;
        }
}

void ArrangeView::commitEdit (bool moveOn)
{
    if (closingEditor || ! editing())
        return;
    closingEditor = true; // hiding the editor takes its focus away, which commits again
    const auto text = nameEditor().getText();
    if (editingMarker.isNotEmpty())
    {
        // The id is copied and the edit state cleared before the owner is called, so a commit
        // arriving later with the focus loss finds nothing being edited.
        const auto id = editingMarker;
        editingMarker.clear();
        nameEditor().setVisible (false);
        closingEditor = false;
        owner.renameMarker (id, text);
        focusOwner();
        return;
    }
    const int channel = editingChannel, row = editingRow;
    editingChannel = editingRow = -1;
    nameEditor().setVisible (false);
    closingEditor = false;
    // Compared without surrounding spaces, so adding only those does not count as a change.
    if (text.trim() != shownName)
        owner.setChannelName (channel, text);
    // Moving on reopens the editor one row down; after the last row the keyboard goes back to the
    // owner.
    if (moveOn && row + 1 < (int) rows.size())
        editName (row + 1);
    else
        focusOwner();
}

void ArrangeView::cancelEdit()
{
    // Guards the hiding as commitEdit does, so that losing the focus cannot store the text being
    // abandoned.
    closingEditor = true;
    editingMarker.clear();
    editingChannel = editingRow = -1;
    nameEditor().setVisible (false);
    closingEditor = false;
    focusOwner();
}

void ArrangeView::focusOwner()
{
    // JUCE expects a component to be showing when it takes the keyboard focus.
    if (owner.isShowing())
        owner.grabKeyboardFocus();
}
} // namespace orv
