#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "model/Tour.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orv
{
class MainComponent;

/** One entry of a row's pop-up menu, built from the state so that it can be read without showing it. */
struct RowMenuItem
{
    juce::String text;
    bool enabled = true;
    std::function<void()> action;
};

// Shows the items at the mouse beside `target`, without waiting; each item runs its own action.
void showRowMenu (juce::Component& target, const std::vector<RowMenuItem>& items);

// Neither `c` nor anything inside it takes the keyboard focus, by a click or otherwise: the keys
// (M, N, Space...) stay with the main window.
void leaveFocusToWindow (juce::Component& c);

// clock() of a position of the open take, at its rate (48000 without one).
juce::String positionText (const MainComponent& owner, std::int64_t position);

/** The open date's setlist: the running title, each title's start in the open take, MODIFIER and SUIVANT. */
class SetlistView : public juce::Component, public juce::ListBoxModel
{
public:
    explicit SetlistView (MainComponent& owner);
    ~SetlistView() override;

    // Updates SUIVANT, reloads the rows, repaints.
    void refresh();

    // The song start the playhead is in (open take only), or null: its title's rows are current.
    const SongStart* currentSong() const;
    bool isCurrent (int row) const;
    // The start shown in a title's row: the last one appended for the open take, or null.
    const SongStart* startInOpenTake (const juce::String& title) const;
    // The row's title, empty out of range.
    juce::String titleAt (int row) const;
    // The right-click menu of a row, read when built; each action checks the state again.
    std::vector<RowMenuItem> menuFor (int row);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    MainComponent& owner;
    juce::ListBox list;
    juce::TextButton editButton { "MODIFIER" };
    juce::TextButton nextButton { "SUIVANT" };
    // Shows a row's menu; tests catch the items here instead of a pop-up.
    std::function<void (juce::Component&, const std::vector<RowMenuItem>&)> presentMenu = showRowMenu;

private:
    JUCE_DECLARE_NON_COPYABLE (SetlistView)
};
} // namespace orv
