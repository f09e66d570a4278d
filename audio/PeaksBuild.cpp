#include "audio/PeaksBuild.h"

namespace orv
{
std::shared_ptr<TrackPeaks> buildPeaks (const juce::File&, const Take&, const PeaksProgress&)
{
    return {};
}
} // namespace orv
