/*
 * Lists the titles of the open date, marks the running one, and turns clicks into starting,
 * finding or erasing song starts. Rows, highlight and times are read from `owner` on use, not
 * stored here, so a changed setlist needs refresh() to reload the rows. Two searches drive the
 * view: the playhead's position picks the running title, while a title's text leads back to the
 * last start recorded for it. The view changes the show itself only when a start is erased from
 * the menu; the rest goes through `owner`.
 */
#include "views/SetlistView.h"

#include "controller/MainComponent.h"
#include "model/Naming.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// The last start of a title in the date, whichever take it lies in.
const SongStart* lastStart (const Show& show, const juce::String& title)
{
    // Searched from the back, so the newest entry wins when a title has several. The result points
    // into show.songs and must be used before that list changes.
    for (auto it = show.songs.rbegin(); it != show.songs.rend(); ++it)
        if (it->title == title)
            return &*it;
    return nullptr;
}

bool takeExists (const Show& show, int id)
{
    for (const auto& t : show.takes)
        if (t.id == id)
            return true;
    return false;
}
} // namespace

void showRowMenu (juce::Component& target, const std::vector<RowMenuItem>& items)
{
    juce::PopupMenu menu;
    for (const auto& item : items)
        menu.addItem (item.text, item.enabled, false, item.action);
    // The call returns before a choice is made, so an item's action must own what it captures
    // rather than refer to the caller's locals.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMousePosition());
}

void leaveFocusToWindow (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
    // Only the children present now are reached; components created later, such as new list rows,
    // need another call.
    for (auto* child : c.getChildren())
        leaveFocusToWindow (*child);
}

juce::String positionText (const MainComponent& owner, std::int64_t position)
{
    const Take* take = owner.openTakeRecord();
    // A damaged date.json may hold a rate of 0: never divide by it.
    const double rate = take != nullptr && take->sampleRate > 0 ? take->sampleRate : 48000.0;
    // Samples divided by samples per second give seconds: 96000 at a rate of 48000 is 2.0.
    return clock ((double) position / rate);
}

SetlistView::SetlistView (MainComponent& o)
    : owner (o)
{
    list.setModel (this);
    list.setRowHeight (38);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
    addAndMakeVisible (editButton);
    addAndMakeVisible (nextButton);
    nextButton.setTooltip (juce::String::fromUTF8 ("Démarrer le titre suivant (touche N, ou pédale)"));

    editButton.onClick = [this] {
        if (owner.show != nullptr)
            owner.editSetlist();
    };
    // The recording state is tested again here because the button's enabled state is only as
    // recent as the last refresh().
    nextButton.onClick = [this] {
        if (owner.isRecording())
            owner.startSong (owner.nextTitle(), -1);
    };
    // Must come after the children are added, since it walks the existing ones.
    leaveFocusToWindow (*this);
}

SetlistView::~SetlistView()
{
    // The list is a member and outlives this body; without a model it cannot call back into a view
    // being destroyed.
    list.setModel (nullptr);
}

void SetlistView::refresh()
{
    nextButton.setEnabled (owner.isRecording() && owner.nextTitle().isNotEmpty());
    list.updateContent();
    leaveFocusToWindow (list); // rows the update has just made
    list.repaint();
    repaint();
}

int SetlistView::getNumRows()
{
    return owner.show != nullptr ? owner.show->setlist.size() : 0;
}

juce::String SetlistView::titleAt (int row) const
{
    if (owner.show == nullptr || row < 0 || row >= owner.show->setlist.size())
        return {};
    return owner.show->setlist[row];
}

const SongStart* SetlistView::currentSong() const
{
    if (owner.openTakeRecord() == nullptr)
        return nullptr;
    const std::int64_t p = owner.currentPosition();
    const SongStart* best = nullptr;
    // Keeps the open take's start with the greatest position at or before the playhead. With
    // starts at 0, 48000 and 96000 and the playhead at 50000, it is the one at 48000. On equal
    // positions `>=` lets the later entry win.
    for (const auto& s : owner.show->songs)
        if (s.take == owner.takeId && s.position <= p && (best == nullptr || s.position >= best->position))
            best = &s;
    return best;
}

bool SetlistView::isCurrent (int row) const
{
    // Rows match by title text, so a title listed twice in the setlist is highlighted on both
    // rows.
    const auto* song = currentSong();
    return song != nullptr && row >= 0 && owner.show != nullptr && row < owner.show->setlist.size()
           && owner.show->setlist[row] == song->title;
}

const SongStart* SetlistView::startInOpenTake (const juce::String& title) const
{
    if (owner.show == nullptr)
        return nullptr;
    const auto& songs = owner.show->songs;
    // List order decides here, not position as in currentSong(): after a title is placed again
    // earlier in the take, the newer entry is still the one shown.
    for (auto it = songs.rbegin(); it != songs.rend(); ++it)
        if (it->title == title && it->take == owner.takeId)
            return &*it;
    return nullptr;
}

void SetlistView::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool)
{
    // The setlist is read live, so a row still on screen may be past its end until the list is
    // updated.
    if (owner.show == nullptr || row < 0 || row >= owner.show->setlist.size())
        return;
    const auto title = owner.show->setlist[row];
    const bool current = isCurrent (row);
    const int hh = std::max (h - 4, 0);

    if (current)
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

    // `rest` is the width left for the title. With w = 200 the number takes 30, leaving 170; a
    // start time takes 52 and a gap of 6, leaving 112. The title is then drawn from x = 32 to 140,
    // and the time begins at 148.
    int rest = w - n;
    if (const auto* start = startInOpenTake (title))
    {
        const int t = std::min (rest, 52);
        g.drawText (positionText (owner, start->position), w - t, 2, t, hh, juce::Justification::centredRight, true);
        rest -= t;
        rest -= std::min (rest, 6);
    }

    g.setColour (Palette::ink);
    g.setFont (OrvoLookAndFeel::sans (14.0f, current));
    g.drawText (title, n + 2, 2, std::max (rest, 4) - 4, hh, juce::Justification::centredLeft, true);
}

std::vector<RowMenuItem> SetlistView::menuFor (int row)
{
    const auto title = titleAt (row);
    const bool recording = owner.isRecording();
    const Show* date = owner.show;
    juce::Component::SafePointer<SetlistView> safe (this);

    // The menu answers later: a choice made after a take started or stopped, or after another
    // date was opened, would act on something else than what was offered.
    auto still = [safe, recording, date]() -> MainComponent* {
        // `safe` is tested first because the other tests read through it. `date` is only compared
        // as an address here, never followed.
        if (safe == nullptr || safe->owner.show != date || safe->owner.isRecording() != recording)
            return nullptr;
        return &safe->owner;
    };

    std::vector<RowMenuItem> items;
    if (recording)
        items.push_back ({ juce::String::fromUTF8 ("Démarrer ce titre maintenant"), true, [still, title] {
                              if (auto* o = still())
                                  o->startSong (title, -1);
                          } });
    else
        items.push_back ({ juce::String::fromUTF8 ("Placer le début du titre au curseur"), owner.openTakeRecord() != nullptr,
                           [still, title] {
                               // The cursor is read when the item is chosen, not when the menu was
                               // built.
                               if (auto* o = still())
                                   o->startSong (title, o->currentPosition());
                           } });

    // Looks through all the takes of the date, so the start erased may belong to a take other than
    // the open one.
    items.push_back ({ juce::String::fromUTF8 ("Effacer le début du titre"), date != nullptr && lastStart (*date, title) != nullptr,
                       [still, title] {
                           auto* o = still();
                           if (o == nullptr || o->show == nullptr)
                               return;
                           // The search is run again at the moment of choice, because the songs
                           // may have changed since the menu was built.
                           auto& songs = o->show->songs;
                           for (auto it = songs.rbegin(); it != songs.rend(); ++it)
                               if (it->title == title)
                               {
                                   // erase() needs a forward iterator, and base() refers to the
                                   // element after the reverse one. With `it` on index 1,
                                   // it.base() is index 2 and std::next (it).base() is index 1.
                                   // Erasing invalidates `it`, hence the return that ends the
                                   // loop.
                                   songs.erase (std::next (it).base());
                                   o->saveShow();
                                   o->refreshAll();
                                   return;
                               }
                       } });
    return items;
}

void SetlistView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // Handled before the recording test, so the menu stays available during a take while a plain
    // click does nothing.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        presentMenu (*this, menuFor (row));
        return;
    }
    if (owner.isRecording() || owner.show == nullptr)
        return;
    const auto title = titleAt (row);
    if (title.isEmpty())
        return;
    const auto* found = lastStart (*owner.show, title);
    if (found == nullptr)
        return;
    // A copy, so the position used after openTake() does not depend on a pointer into the songs
    // list.
    const SongStart start = *found;
    if (start.take != owner.takeId)
    {
        // A start left by a take that is no longer in the date: opening it would close the
        // open take and open nothing.
        if (! takeExists (*owner.show, start.take))
            return;
        owner.openTake (start.take);
    }
    // The position counts from the beginning of its own take, so that take has to be open first.
    owner.seek (start.position);
    list.repaint(); // the running title follows the cue even while stopped
}

void SetlistView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    const auto title = titleAt (row);
    if (title.isEmpty())
        return;
    // Without a recorded start the preceding click has moved nothing, so playback is not launched
    // either.
    if (owner.isRecording())
        owner.startSong (title, -1);
    else if (owner.show != nullptr && lastStart (*owner.show, title) != nullptr)
        owner.playFrom (owner.currentPosition()); // the click before has put the playhead on the start
}

void SetlistView::paint (juce::Graphics& g)
{
    // True both without a date and with an empty setlist; the hint then fills the empty space.
    if (getNumRows() != 0)
        return;
    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (13.0f, false));
    g.drawFittedText ("Cliquez sur MODIFIER et collez\nvos titres, un par ligne.", 16, 16, std::max (getWidth() - 32, 0),
                      std::max (getHeight() - 32, 0), juce::Justification::centred, 3);
}

void SetlistView::resized()
{
    // The minimums keep sizes from going negative in a tiny panel. At 200 by 300, iw is 188 and ih
    // is 288: MODIFIER starts at x = 110, SUIVANT at x = 20, and the list occupies y = 38 to 294.
    const int iw = std::max (getWidth() - 12, 0), ih = std::max (getHeight() - 12, 0);
    const int bh = std::min (ih, 26);

    const int ew = std::min (iw, 84);
    editButton.setBounds (6 + iw - ew, 6, ew, bh);
    int left = iw - ew;
    left -= std::min (left, 6);
    const int nw = std::min (left, 84);
    nextButton.setBounds (6 + left - nw, 6, nw, bh);

    const int g = std::min (ih - bh, 6);
    list.setBounds (6, 6 + bh + g, iw, ih - bh - g);
    // A taller list may have created more row components, which would otherwise take the focus
    // when clicked.
    leaveFocusToWindow (list);
}
} // namespace orv
