#pragma once

/** Whether another program holds the desktop's keyboard focus (GUI library only). */
namespace orv
{
// True when a window of another program has the keyboard focus; false when one of this
// program's windows has it, when none has (without a window manager the X focus falls to the
// root window as the focused window closes), and where it cannot be told.
bool keyboardFocusElsewhere();
} // namespace orv
