// The tour, date, take and OPTIONS menus and their dialogs.
#include "controller/MainComponent.h"

namespace orv
{
void MainComponent::tourMenu() {}
void MainComponent::showMenu() {}
void MainComponent::takeMenu() {}
void MainComponent::optionsMenu() {}
void MainComponent::newShowDialog() {}
void MainComponent::askText (const juce::String&, const juce::String&, const juce::String&,
                             std::function<void (const juce::String&)>)
{
}
} // namespace orv
