#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orv
{
class MainComponent;

/** One entry of a menu as built from the state: shown by toPopupMenu, walked by the tests. */
struct MenuItem
{
    enum class Kind
    {
        item,
        separator,
        header,
        submenu
    };

    Kind kind = Kind::item;
    juce::String text;
    bool enabled = true;
    bool ticked = false;
    juce::Colour colour;           // text colour; transparent for the look and feel's
    std::function<void()> action;  // run when chosen
    std::vector<MenuItem> items;   // a sub-menu's entries

    static MenuItem separator();
    static MenuItem header (const juce::String& text);
    static MenuItem submenu (const juce::String& text, std::vector<MenuItem> items);
};

using MenuItems = std::vector<MenuItem>;

juce::PopupMenu toPopupMenu (const MenuItems& items);

// The first item (sub-menus searched too) whose text is `text`, or null.
const MenuItem* findItem (const MenuItems& items, const juce::String& text);

// The fixed colours of every colour menu, in menu order.
struct NamedColour
{
    const char* name; // UTF-8
    std::uint32_t argb;
};
const std::vector<NamedColour>& colourTable();

/** The menus, each built afresh from the main component's state. Every action holds a weak
    reference to the component and checks again, when it runs, what the menu checked. */
namespace menus
{
MenuItems tour (MainComponent& owner);
MenuItems show (MainComponent& owner);
MenuItems take (MainComponent& owner); // empty: no menu
MenuItems options (MainComponent& owner);

// "Ajouter k noun" ... "Tout supprimer (count)"; `allowed` false disables every item.
MenuItems count (int count, std::function<void (int)> add, std::function<void (int)> remove, const juce::String& noun,
                 MainComponent& owner, bool allowed = true);
MenuItems tracks (MainComponent& owner);
MenuItems outputs (MainComponent& owner);
MenuItems names (MainComponent& owner);
// `mouse` is where the "Autre couleur..." box points (screen position).
MenuItems colours (MainComponent& owner, int from, int to, juce::Point<int> mouse);
MenuItems channel (MainComponent& owner, int channel, juce::Point<int> mouse);
} // namespace menus

// The same as PopupMenus, for the views that build their own menus.
void countMenu (juce::PopupMenu& menu, int count, std::function<void (int)> add, std::function<void (int)> remove,
                const juce::String& noun, MainComponent& owner);
juce::PopupMenu colourItems (MainComponent& owner, int from, int to, juce::Component& target);
} // namespace orv
