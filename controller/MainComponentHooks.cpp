#include "controller/MainComponent.h"

// Operations that the buttons, keys and threads already reach but whose work belongs to the
// recording, transport, track, menu, console-dialog and scene handling: each does nothing yet
// and is replaced where that work is written.
namespace orv
{
void MainComponent::togglePlay() {}
void MainComponent::homeClicked() {}
void MainComponent::stopClicked() {}
void MainComponent::recordClicked() {}
void MainComponent::loopClicked() {}
juce::String MainComponent::addMarker (std::int64_t) { return {}; }
void MainComponent::startSong (const juce::String&, std::int64_t) {}
void MainComponent::deleteTracks (const std::vector<int>&, bool) {}
void MainComponent::stopRecording() {}
void MainComponent::tourMenu() {}
void MainComponent::showMenu() {}
void MainComponent::takeMenu() {}
void MainComponent::optionsMenu() {}
void MainComponent::consoleDialog() {}
void MainComponent::sceneReceived (const ConsoleScene&, std::int64_t) {}
std::vector<int> MainComponent::selectedTracks() const { return {}; }
} // namespace orv
