#pragma once

/** The rate a window's pending repaints are drawn at (GUI library only). */
namespace orv
{
// The frame rate the windows are drawn at where a display does not tell its own (a virtual
// or remote display): the framework would draw at 100 Hz there, waking the program a hundred
// times a second for a window that changes at most 30 times.
constexpr double unknownDisplayRateHz = 30.0;

// Gives every display that reports no refresh rate `unknownDisplayRateHz`; a window created
// afterwards draws at that rate. A display with a rate of its own keeps it. Message thread.
void settleUnknownDisplayRates();
} // namespace orv
