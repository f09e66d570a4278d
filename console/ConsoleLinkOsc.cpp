#include "console/ConsoleLink.h"

namespace orv
{
void ConsoleLink::runOsc()
{
    while (! pause (50)) {}
}
} // namespace orv
