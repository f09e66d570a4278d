// The header of a WAV file left by a crash is made to say what its data holds; libsndfile
// (tests/support/wav_check.py) judges the result.
#include "audio/WavWriter.h"
#include "model/Tour.h"
#include "model/WavHeaderFit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

using namespace orv;
using namespace orv::test;

namespace
{
constexpr double rate = 48000;

// The recorder tests' signal for `slot` (wav_check.py --formula), which 16 bits hold exactly.
std::vector<float> signal (int slot, int frames)
{
    std::vector<float> s ((size_t) frames);
    for (int n = 0; n < frames; ++n)
        s[(size_t) n] = (float) ((((std::int64_t) n * 7919 + slot * 104729) % 65536) - 32768) / 32768.0f;
    return s;
}

// A file as the recorder leaves it when killed: `frames` written, the header last flushed at
// `flushed` frames (WavWriter's layout: RIFF size at 4, data size at 100), then `tail` bytes of
// a frame cut short.
void writeCrashed (const juce::File& file, int bits, int frames, std::int64_t flushed, int tail)
{
    {
        auto* stream = new juce::FileOutputStream (file);
        ASSERT_TRUE (stream->openedOk());
        auto writer = WavWriter::create (stream, rate, bits);
        ASSERT_NE (writer, nullptr);
        const auto samples = signal (0, frames);
        ASSERT_TRUE (writer->writeFloats (samples.data(), frames));
    }
    const auto dataBytes = (std::uint32_t) (flushed * bits / 8);
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // the writer's pad byte of an odd data chunk is overwritten by the next samples: gone here
    const auto end = WavWriter::headerSize + (std::int64_t) frames * bits / 8;
    ASSERT_TRUE (out.setPosition (end));
    ASSERT_TRUE (out.truncate().wasOk());
    for (int k = 0; k < tail; ++k)
        out.writeByte ((char) 0x5a);
    out.setPosition (4);
    out.writeInt ((int) (96 + dataBytes + (dataBytes & 1)));
    out.setPosition (100);
    out.writeInt ((int) dataBytes);
}

void judge (const juce::File& file, int bits, std::int64_t frames)
{
    if (frames == 0)
    {
        // sndfile-info reports any file without samples as a short read
        const auto r = runPython (supportFile ("wav_frames.py").getFullPathName(), { file.getFullPathName() });
        EXPECT_EQ (r.output.trim(), "0") << r.output;
        return;
    }
    const auto r = runPython (supportFile ("wav_check.py").getFullPathName(),
                              { file.getFullPathName(), "--rate", "48000", "--bits", juce::String (bits), "--frames",
                                juce::String (frames), "--formula", "0" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
}
} // namespace

TEST (WavHeaderFit, TheHeaderSaysEveryWholeFrameTheDataHolds)
{
    const struct
    {
        const char* what;
        int bits, frames;
        std::int64_t flushed;
        int tail;
    } cases[] = {
        { "never flushed", 24, 48000, 0, 0 },
        { "stale by 4 s, a frame cut after 1 byte", 24, 4 * 48000 + 1001, 1001, 1 },
        { "odd data, a frame cut after 2 bytes", 24, 48001, 24000, 2 },
        { "odd data, no pad byte", 24, 48001, 24000, 0 },
        { "16 bit, a frame cut after 1 byte", 16, 48000, 2, 1 },
        { "16 bit, whole frames", 16, 96001, 48000, 0 },
        { "no data", 24, 0, 0, 0 },
        { "no data, a frame cut after 2 bytes", 24, 0, 0, 2 },
        { "no data, 16 bit, 1 byte", 16, 0, 0, 1 },
        { "a header that says more than the file holds", 24, 48000, 96000, 0 },
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = dir / "take.wav";
        file.deleteFile();
        writeCrashed (file, c.bits, c.frames, c.flushed, c.tail);
        EXPECT_EQ (fitWavHeader (file), c.frames);
        judge (file, c.bits, c.frames);
        const auto dataBytes = (std::int64_t) c.frames * c.bits / 8;
        EXPECT_EQ (file.getSize(), WavWriter::headerSize + dataBytes + (dataBytes & 1)) << "the cut frame is gone, a pad byte kept";
        // JUCE's reader, which the player and the repair use, reads the same
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_EQ (fitWavHeader (file), c.frames) << "a second repair finds nothing to do";
    }
}

TEST (WavHeaderFit, AFileThatAlreadySaysItOrIsNoWavIsLeftAsItIs)
{
    TempDir dir;
    const auto good = dir / "good.wav";
    writeCrashed (good, 24, 4801, 4801, 0);
    {
        juce::FileOutputStream out (good); // the pad byte the writer's close leaves
        out.writeByte (0);
    }
    const auto before = good.getLastModificationTime();
    juce::Thread::sleep (20);
    EXPECT_EQ (fitWavHeader (good), 4801);
    EXPECT_EQ (good.getLastModificationTime(), before);

    juce::MemoryBlock stub;
    good.loadFileAsData (stub);
    const std::pair<const char*, juce::MemoryBlock> others[] = {
        { "text", juce::MemoryBlock ("RIFF, but not a WAV file", 24) },
        { "empty", {} },
        { "header cut inside fmt", juce::MemoryBlock (stub.getData(), 80) },
        { "header cut before the data chunk", juce::MemoryBlock (stub.getData(), 96) },
    };
    for (const auto& [what, bytes] : others)
    {
        const auto file = dir / (juce::String (what) + ".wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (fitWavHeader (file), -1) << what;
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        // as bytes: JUCE compares two empty blocks through a null pointer
        const auto text = [] (const juce::MemoryBlock& b) { return std::string (static_cast<const char*> (b.getData()), b.getSize()); };
        EXPECT_EQ (text (after), text (bytes)) << what;
    }
    EXPECT_EQ (fitWavHeader (dir / "absent.wav"), -1);
}

// Past 4 GiB the RIFF header can no longer say the size: the JUNK chunk becomes the ds64 chunk.
// Sparse files: the data reads as silence, only the sizes matter.
TEST (WavHeaderFit, DataPastFourGigabytesMakesTheFileRf64)
{
    TempDir dir;
    const std::int64_t frames = ((std::int64_t) 1 << 32) / 3 + 1000;
    const auto dataBytes = frames * 3;
    for (const bool alreadyRf64 : { false, true })
    {
        SCOPED_TRACE (alreadyRf64 ? "RF64, ds64 stale" : "RIFF, flushed below 4 GiB");
        const auto file = dir / "long.wav";
        file.deleteFile();
        writeCrashed (file, 24, 48000, 48000, 0);
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.setPosition (WavWriter::headerSize + dataBytes + 2)); // and a frame cut after 2 bytes
            ASSERT_TRUE (out.truncate().wasOk());
        }
        if (alreadyRf64)
        {
            // the header a flush past 4 GiB writes, its sizes behind the data
            juce::MemoryOutputStream h;
            h.write ("RF64\xff\xff\xff\xffWAVEds64", 16);
            h.writeInt (28);
            h.writeInt64 ((juce::int64) 4300000000);      // RIFF size
            h.writeInt64 ((juce::int64) 4300000000 - 96); // data size
            h.writeRepeatedByte (0, 12);
            h.write ("JUNK", 4);
            h.writeInt (16);
            h.writeRepeatedByte (0, 16);
            ASSERT_EQ (h.getDataSize(), 72u); // the fmt chunk follows, where the RIFF layout has it
            juce::FileOutputStream out (file);
            out.setPosition (0);
            out.write (h.getData(), h.getDataSize());
            out.setPosition (100);
            out.writeInt (-1);
        }

        EXPECT_EQ (fitWavHeader (file), frames);
        EXPECT_EQ (file.getSize(), WavWriter::headerSize + dataBytes + (dataBytes & 1));
        const auto r = runPython (supportFile ("wav_frames.py").getFullPathName(), { file.getFullPathName() });
        EXPECT_EQ (r.output.trim(), juce::String (frames)) << r.output;
        const auto info = runProcess ({ "sndfile-info", file.getFullPathName() });
        EXPECT_TRUE (info.output.contains ("RF64")) << info.output;
        for (const char* word : { "Error", "Unknown", "Should be", "truncated" })
            EXPECT_FALSE (info.output.contains (word)) << info.output;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
    }
}

// A take killed mid-recording keeps every sample that reached every one of its files, not what
// the last header flush of its shortest file said.
TEST (WavHeaderFit, ARepairedTakeKeepsEverySampleThatReachedEveryFile)
{
    TempDir root;
    auto tour = Tour::create (root.file(), "Tour");
    ASSERT_NE (tour, nullptr);
    auto* show = tour->addShow ("2024-06-21", "Lyon");
    ASSERT_NE (show, nullptr);
    const auto folder = show->dir.getChildFile ("Audio/Prise 1");
    ASSERT_TRUE (folder.createDirectory());
    writeCrashed (folder.getChildFile ("01.wav"), 24, 5 * 48000 + 7, 48000, 2);
    writeCrashed (folder.getChildFile ("02.wav"), 24, 5 * 48000 - 960, 4 * 48000, 1);

    Take take;
    take.inProgress = true;
    take.tracks = { { 0, "01", "Audio/Prise 1/01.wav" }, { 1, "02", "Audio/Prise 1/02.wav" } };
    show->takes.push_back (take);
    ASSERT_TRUE (show->save());

    juce::StringArray problems;
    const auto loaded = Tour::load (tour->dir, problems);
    ASSERT_EQ (loaded->shows.size(), 1u);
    ASSERT_EQ (loaded->shows[0]->takes.size(), 1u);
    const auto& repaired = loaded->shows[0]->takes[0];
    EXPECT_TRUE (repaired.recovered);
    EXPECT_EQ (repaired.length, 5 * 48000 - 960);
    judge (folder.getChildFile ("01.wav"), 24, 5 * 48000 + 7);
    judge (folder.getChildFile ("02.wav"), 24, 5 * 48000 - 960);
}
