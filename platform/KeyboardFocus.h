#pragma once

/** Whether another program holds the desktop's keyboard focus (GUI library only). */
namespace orv
{
// True when a window of another program has the keyboard focus; false when one of this
// program's windows has it, when none has (without a window manager the X focus falls to the
// root window as the focused window closes), and where it cannot be told.
bool keyboardFocusElsewhere();

// Events that a round trip on the framework's display connection read into its queue wait
// there until the connection has data again: a key typed then goes nowhere until something
// else arrives. When any wait, a no-op message to this program's own window wakes the
// framework's reading of the connection; another round trip may read the message itself
// first, so it is asked at every heartbeat. Nothing to do where there is no X.
void serveQueuedWindowEvents();
} // namespace orv
