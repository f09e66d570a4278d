#pragma once

/** Holds the screen saver and display sleep off while a recording runs (GUI library only). */
namespace orv
{
void keepDisplayAwake (bool awake);
bool displayKeptAwake();
} // namespace orv
