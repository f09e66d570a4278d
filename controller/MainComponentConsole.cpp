// Console scenes to setlist titles, console channel names, the console dialog and the pedal.
#include "controller/MainComponent.h"

namespace orv
{
void MainComponent::consoleDialog() {}
void MainComponent::sceneReceived (const ConsoleScene&, std::int64_t) {}
} // namespace orv
