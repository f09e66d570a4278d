// Play, pause, STOP, home, loop, Record, and the titles and markers placed on the take.
#include "controller/MainComponent.h"

namespace orv
{
void MainComponent::togglePlay() {}
void MainComponent::homeClicked() {}
void MainComponent::stopClicked() {}
void MainComponent::recordClicked() {}
void MainComponent::loopClicked() {}
juce::String MainComponent::addMarker (std::int64_t) { return {}; }
void MainComponent::startSong (const juce::String&, std::int64_t) {}
} // namespace orv
