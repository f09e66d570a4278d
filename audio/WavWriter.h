#pragma once
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orv
{
/** A mono integer-PCM WAV writer that writes the bytes juce::WavAudioFormat writes, with a float path
    that converts and packs in one pass: JUCE's per-sample packing was a quarter of the recorder's time. */
class WavWriter : public juce::AudioFormatWriter
{
public:
    // Takes `out` over, as every AudioFormatWriter, only when it returns a writer. Refuses
    // (null, `out` not deleted) a null stream, bits other than 16 or 24, and a rate the header
    // can't hold. With `holdBytes`, the packed bytes wait in the writer, up to that many, and go
    // to the stream in one write at handOver(), flush() or when full: for an unbuffered stream,
    // one system call per hand-over and no copy.
    static std::unique_ptr<WavWriter> create (juce::OutputStream* out, double rate, int bits, int holdBytes = 0);
    ~WavWriter() override;

    // As JUCE's WAV writer: 32-bit samples keep their top 16 or 24 bits.
    bool write (const int** data, int numSamples) override;
    // Rewrites the header with the current length and goes back to the end of the data.
    bool flush() override;

    // Full scale is ±1.0, clipped; NaN writes the lowest value. The same bytes as write() with
    // each sample as trunc(x · 2^31). Raises *magnitude, when given, to the samples' largest
    // magnitude (NaN left out), even when the write fails. Never allocates.
    bool writeFloats (const float* samples, int count, float* magnitude = nullptr) noexcept;

    // Gives the held bytes to the stream (nothing to do without holdBytes). False once a write
    // has failed.
    bool handOver() noexcept;
    // Gives the held bytes that end the file at a multiple of `blockBytes`, the rest held on, so
    // that the system writes whole blocks of its cache: a write ending inside a block costs it
    // about half as much again. All of them, as handOver, when the rest would be more than
    // `keepSeconds` of audio.
    bool handOverBlocks (int blockBytes, double keepSeconds) noexcept;
    // What the main files and the copy's both hand over: 16 KB blocks, at most an eighth of a
    // second kept (see Recorder.cpp for what a crash then costs).
    static constexpr int cacheBlock = 16384;
    static constexpr double heldSeconds = 0.125;

    // The stream failed outside a write (its buffer handed to the system): from now on the file
    // holds what it holds, as after a failed write.
    void streamFailed();

    // The samples taken, held ones included; after a failed write, what the file holds (a file
    // stream's buffer may have been lost).
    std::uint64_t samplesWritten() const noexcept { return dataBytes / bytesPerSample; }
    // Those given to the stream: what a file stream's file holds once its buffer is handed over.
    std::uint64_t samplesGiven() const noexcept { return (dataBytes - held) / bytesPerSample; }

    // Tests: the 24-bit packer's AVX2 path on or off (on only where the processor has it);
    // returns the setting before.
    static bool useWideVectors (bool on) noexcept;

    static constexpr int headerSize = 104; // RIFF or RF64: the data always starts here

private:
    WavWriter (juce::OutputStream* out, double rate, int bits, int holdBytes);
    bool writeData (const void* bytes, size_t size);
    bool writeHeader();
    bool writeHeaderTo (juce::OutputStream& out);

    const std::uint64_t bytesPerSample;
    std::uint64_t dataBytes = 0;
    std::int64_t headerPosition = 0;
    bool writeFailed = false;
    const size_t hold;
    size_t held = 0, heldFrom = 0;     // bytes of `packed` from heldFrom not yet given to the stream
    // one chunk of samples as file bytes, or the held bytes; never read before it is written, so
    // not cleared: 128 files would otherwise clear 8 MB at every take's start
    std::unique_ptr<std::uint8_t[]> packed;

    JUCE_DECLARE_NON_COPYABLE (WavWriter)
};
} // namespace orv
