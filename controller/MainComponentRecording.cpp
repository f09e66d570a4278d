// Starting, filing and stopping takes.
#include "controller/MainComponent.h"

namespace orv
{
void MainComponent::stopRecording() {}
} // namespace orv
