#include "console/ConsoleLink.h"

namespace orv
{
// Temporary body until the HD96 protocol loop lands.
void ConsoleLink::runHD96 (juce::StreamingSocket& socket)
{
    while (socket.isConnected() && ! pause (100)) {}
}
} // namespace orv
