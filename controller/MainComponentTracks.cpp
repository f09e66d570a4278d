// Adding, removing, naming, colouring and arming tracks; outputs; track-name import.
#include "controller/MainComponent.h"

namespace orv
{
void MainComponent::addTracks (int) {}
void MainComponent::removeLastTracks (int) {}
void MainComponent::addOutputs (int) {}
void MainComponent::removeLastOutputs (int) {}
void MainComponent::deleteTracks (std::vector<int>, bool) {}
void MainComponent::tracksMenu (juce::Component&) {}
void MainComponent::outputsMenu (juce::Component&) {}
void MainComponent::patchChanged() {}
void MainComponent::namesMenu (juce::Component&) {}
void MainComponent::channelMenu (int, juce::Component&) {}
void MainComponent::setChannelName (int, const juce::String&) {}
void MainComponent::renameChannel (int) {}
void MainComponent::setTrackColour (int, int, std::uint32_t) {}
void MainComponent::armTracks (const std::vector<int>&, bool) {}
juce::String MainComponent::shownTrackName (int) const { return {}; }
void MainComponent::pasteNames() {}
void MainComponent::setPastedNames (const juce::String&) {}
void MainComponent::importProjectDialog() {}
void MainComponent::importProject (const juce::File&) {}
} // namespace orv
