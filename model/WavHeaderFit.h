#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/** Makes the header of a WAV file left by a crash say what its data chunk holds on disk. */
namespace orv
{
// Sets the RIFF and data sizes (the ds64 sizes of an RF64 file) from the bytes that follow the
// data chunk's header, in whole frames: a partial frame at the end is cut off. A RIFF file whose
// data no longer fits in 32 bits becomes RF64 when a JUNK chunk keeps the place of a ds64 chunk
// (as the recorder writes it). A header that already says it is not written. Returns the frames
// the data chunk then holds, or -1 when the file is no PCM WAV file whose data chunk comes last,
// or could not be written.
std::int64_t fitWavHeader (const juce::File& file);
} // namespace orv
