// What the main component asks of the timeline and the side panel.
#include "controller/MainComponent.h"

namespace orv
{
std::vector<int> MainComponent::selectedTracks() const
{
    return { arrange.selection.begin(), arrange.selection.end() };
}
} // namespace orv
