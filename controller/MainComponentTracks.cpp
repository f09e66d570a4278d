// Adding, removing, naming, colouring and arming tracks; outputs.
#include "controller/MainComponent.h"

namespace orv
{
void MainComponent::deleteTracks (const std::vector<int>&, bool) {}
} // namespace orv
