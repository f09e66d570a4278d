#pragma once

#include <functional>

/** The operating system's audio-input permission: asked once at start, answered on the message thread. */
namespace operm
{
// Calls done(granted) exactly once, later, on the message thread, never before it returns.
void requestMic (std::function<void (bool)> done);

// Opens the system's microphone privacy settings; false where the system has no such pane.
bool openMicSettings();

// What the system says before asking, as AVFoundation numbers it.
enum class MicStatus
{
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3
};

// The system's side of the question, replaceable so that every answer can be exercised.
struct MicSystem
{
    std::function<MicStatus()> status;
    // Shows the prompt; the answer may come back on any thread.
    std::function<void (std::function<void (bool)> answer)> ask;
};

// This machine's permission system (on Linux the inputs are always allowed).
MicSystem systemMic();

void requestMic (const MicSystem& system, std::function<void (bool)> done);
} // namespace operm
