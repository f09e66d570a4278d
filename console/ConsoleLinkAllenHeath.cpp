#include "console/ConsoleLink.h"

namespace orv
{
// Temporary body until the Allen & Heath protocol loop lands.
void ConsoleLink::runAllenHeath (juce::StreamingSocket& socket)
{
    while (socket.isConnected() && ! pause (100)) {}
}
} // namespace orv
