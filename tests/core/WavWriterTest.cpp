#include "audio/WavWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

using namespace orv;
using namespace orv::test;

namespace
{
std::vector<float> awkwardSignal (int count)
{
    const float special[] = { 0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -7.0f, std::nanf (""), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e-9f, -1e-9f, -1.0f / 8388608.0f, -1.5f / 8388608.0f,
                              0.99999994f, -0.99999994f, 0.5f, -0.25f, 1.0f / 32768.0f, -1.0f / 65536.0f,
                              // just short of a step at 2^-31, where truncating and rounding part
                              std::ldexp (255.75f, -31), std::ldexp (-0.5f, -31), std::ldexp (-256.5f, -31),
                              std::ldexp (65535.5f, -31), std::ldexp (-65536.5f, -31) };
    std::vector<float> s ((size_t) count);
    juce::Random random (7);
    for (int i = 0; i < count; ++i)
        s[(size_t) i] = i % 3 == 0 ? special[(size_t) (i / 3) % std::size (special)] : random.nextFloat() * 2.2f - 1.1f;
    return s;
}

// A stream that keeps the first bytes and only counts the rest, so that a file past 4 GiB costs no memory.
class HeadStream : public juce::OutputStream
{
public:
    std::uint8_t head[WavWriter::headerSize] {};
    juce::int64 size = 0;

    void flush() override {}
    bool setPosition (juce::int64 p) override
    {
        position = p;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t n) override
    {
        if (position < WavWriter::headerSize)
            std::memcpy (head + position, data, std::min<size_t> (n, (size_t) (WavWriter::headerSize - position)));
        position += (juce::int64) n;
        size = std::max (size, position);
        return true;
    }

private:
    juce::int64 position = 0;
};

// Accepts `limit` bytes, then refuses every write: a disk that fills up.
class FullDiskStream : public juce::MemoryOutputStream
{
public:
    explicit FullDiskStream (size_t l) : limit (l) {}
    FullDiskStream (size_t l, juce::MemoryBlock& into) : juce::MemoryOutputStream (into, false), limit (l) {}
    bool write (const void* data, size_t n) override
    {
        if ((size_t) getPosition() + n > limit)
            return false;
        return juce::MemoryOutputStream::write (data, n);
    }

private:
    size_t limit;
};

std::uint32_t u32At (const std::uint8_t* p)
{
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

std::uint64_t u64At (const std::uint8_t* p)
{
    return u32At (p) | (std::uint64_t) u32At (p + 4) << 32;
}
} // namespace

// Integers over the whole range, the extremes among them.
std::vector<int> awkwardInts (int count)
{
    const int special[] = { 0, -1, 1, INT_MIN, INT_MAX, 255, 256, -256, -257, 65535, -65536, 0x7fffff00, INT_MIN + 255 };
    std::vector<int> v ((size_t) count);
    juce::Random random (11);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = i % 3 == 0 ? special[(size_t) (i / 3) % std::size (special)] : random.nextInt();
    return v;
}

// JUCE's own WAV writer judges the bytes: the same header, the same data and the same padding,
// after a flush in the middle and once closed. The float path shares all but the conversion,
// which the next test judges.
TEST (WavWriter, WritesTheBytesOfJucesWavWriter)
{
    const int lengths[] = { 0, 1, 7, 8, 9, 2048, 2049, 5001 };
    for (const int bits : { 16, 24 })
        for (const int length : lengths)
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + juce::String (length));
            const auto ints = awkwardInts (length);

            juce::MemoryBlock ours, juces;
            auto* ourStream = new juce::MemoryOutputStream (ours, false);
            auto* juceStream = new juce::MemoryOutputStream (juces, false);
            auto writer = WavWriter::create (ourStream, 44100.0, bits);
            ASSERT_NE (writer, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> reference (
                juce::WavAudioFormat().createWriterFor (juceStream, 44100.0, juce::AudioChannelSet::mono(), bits, {}, 0));
            ASSERT_NE (reference, nullptr);

            // uneven pieces, so that chunks start anywhere
            const int half = length / 2;
            for (const auto& [from, to] : { std::pair { 0, std::min (3, half) }, std::pair { std::min (3, half), half }, std::pair { half, length } })
            {
                const int n = to - from;
                const int* data[] = { ints.data() + from, nullptr };
                ASSERT_TRUE (reference->write (data, n));
                ASSERT_TRUE (writer->write (data, n));
                if (from == 0)
                {
                    ASSERT_TRUE (reference->flush());
                    ASSERT_TRUE (writer->flush());
                    ASSERT_EQ (ourStream->getDataSize(), juceStream->getDataSize());
                    EXPECT_EQ (std::memcmp (ourStream->getData(), juceStream->getData(), ourStream->getDataSize()), 0) << "after the flush";
                }
            }
            EXPECT_EQ (writer->samplesWritten(), (std::uint64_t) length);
            writer.reset();
            reference.reset();
            ASSERT_EQ (ours.getSize(), juces.getSize());
            EXPECT_EQ (ours, juces);
            EXPECT_EQ (ours.getSize(), (size_t) (WavWriter::headerSize + (length * bits / 8 + 1) / 2 * 2));
        }
}

// The float path's conversion, vector blocks and tail alike, judged by a NumPy model of its rule
// (wav_check.py --exact) on what libsndfile reads back; the magnitude of the clipped values aside.
TEST (WavWriter, FloatPathStoresTheModelsIntegers)
{
    TempDir dir;
    const int length = 5001;
    const auto signal = awkwardSignal (length);
    const auto raw = dir / "signal.f32";
    ASSERT_TRUE (raw.replaceWithData (signal.data(), signal.size() * sizeof (float)));
    // 24 bits twice: with the processor's wide vectors where it has them, and with SSE2 alone
    for (const auto& [bits, wide] : { std::pair { 16, false }, std::pair { 24, false }, std::pair { 24, true } })
    {
        SCOPED_TRACE (juce::String (bits) + " bits" + (wide ? ", wide vectors" : ""));
        const bool before = WavWriter::useWideVectors (wide);
        const auto file = dir / ("float" + juce::String (bits) + (wide ? "w" : "") + ".wav");
        {
            auto writer = WavWriter::create (new juce::FileOutputStream (file), 48000.0, bits);
            ASSERT_NE (writer, nullptr);
            for (const auto& [from, to] : { std::pair { 0, 3 }, std::pair { 3, 2052 }, std::pair { 2052, length } })
                ASSERT_TRUE (writer->writeFloats (signal.data() + from, to - from));
        }
        WavWriter::useWideVectors (before);
        const auto judged = runPython (supportFile ("wav_check.py").getFullPathName(),
                                       { file.getFullPathName(), "--rate", "48000", "--bits", juce::String (bits), "--frames",
                                         juce::String (length), "--expected", raw.getFullPathName(), "--exact" });
        EXPECT_EQ (judged.exitCode, 0) << judged.output;
    }
}

TEST (WavWriter, FloatWritesRaiseTheLargestMagnitudeLeavingNaNOut)
{
    struct Case
    {
        std::vector<float> samples;
        float start, expected;
    } cases[] = {
        { {}, 0.25f, 0.25f },
        { { 0.1f, -0.6f, 0.3f }, 0.0f, 0.6f },                          // below a vector block
        { { 0.1f, 0.2f, -0.3f, 0.4f, 0.5f, -0.9f, 0.1f, 0.2f }, 0.0f, 0.9f }, // one block
        { { 0.1f, 0.2f, -0.3f, 0.4f, 0.5f, -0.1f, 0.1f, 0.2f, -0.7f }, 0.0f, 0.7f }, // the tail
        { { std::nanf (""), 0.2f, std::nanf (""), -0.4f, 0.1f, 0.1f, std::nanf (""), 0.1f, std::nanf ("") }, 0.0f, 0.4f },
        { { 0.1f, 0.2f }, 0.8f, 0.8f },                                  // a larger value already there stays
        { { 3.0f, -5.0f, 0, 0, 0, 0, 0, 0 }, 0.0f, 5.0f },                // beyond full scale: still the true peak
    };
    for (const bool wide : { false, true })
    {
        const bool before = WavWriter::useWideVectors (wide);
        for (const auto& c : cases)
        {
            auto writer = WavWriter::create (new juce::MemoryOutputStream(), 48000.0, 24);
            float magnitude = c.start;
            EXPECT_TRUE (writer->writeFloats (c.samples.data(), (int) c.samples.size(), &magnitude));
            EXPECT_EQ (magnitude, c.expected) << c.samples.size() << " samples" << (wide ? ", wide vectors" : "");
        }
        WavWriter::useWideVectors (before);
    }
}

TEST (WavWriter, AFullDiskKeepsAReadableHeaderAndRefusesLaterWrites)
{
    auto* stream = new FullDiskStream (WavWriter::headerSize + 3000 * 3 + 2);
    auto writer = WavWriter::create (stream, 48000.0, 24);
    std::vector<float> samples (5000, -0.5f);
    float magnitude = 0;
    EXPECT_FALSE (writer->writeFloats (samples.data(), 5000, &magnitude));
    EXPECT_EQ (magnitude, 0.5f) << "the peaks still see the audio";
    const auto accepted = writer->samplesWritten();
    EXPECT_EQ (accepted, 2048u) << "whole pieces only";
    EXPECT_FALSE (writer->writeFloats (samples.data(), 10));
    EXPECT_EQ (writer->samplesWritten(), accepted);

    const auto* bytes = static_cast<const std::uint8_t*> (stream->getData());
    EXPECT_EQ (std::string ((const char*) bytes, 4), "RIFF");
    EXPECT_EQ (u32At (bytes + 100), accepted * 3) << "the data size on disk";
    EXPECT_EQ (u32At (bytes + 4), 96 + accepted * 3);
}

// After a failed write the stream no longer stands at the end of the data: every later flush
// and the close still put the pad byte of an odd length right after the data, and touch no sample.
TEST (WavWriter, AfterAFailedWriteThePadStaysAtTheEndOfTheData)
{
    for (const int kept : { 5, 4 }) // 15 bytes of data, padded; 12, not padded
    {
        SCOPED_TRACE (juce::String (kept) + " samples kept");
        const size_t dataBytes = (size_t) kept * 3, padded = (dataBytes + 1) / 2 * 2;
        const std::vector<float> samples ((size_t) kept, 0.1234567f); // no byte of these samples is 0
        juce::MemoryBlock file, reference;
        {
            auto writer = WavWriter::create (new FullDiskStream (WavWriter::headerSize + padded, file), 48000.0, 24);
            ASSERT_TRUE (writer->writeFloats (samples.data(), kept));
            const std::vector<float> more (100, 0.5f);
            EXPECT_FALSE (writer->writeFloats (more.data(), 100));
            EXPECT_FALSE (writer->writeFloats (more.data(), 1));
            writer->flush();
            writer->flush();
        }
        {
            auto writer = WavWriter::create (new juce::MemoryOutputStream (reference, false), 48000.0, 24);
            ASSERT_TRUE (writer->writeFloats (samples.data(), kept));
        }
        ASSERT_EQ (reference.getSize(), WavWriter::headerSize + padded);
        const auto* bytes = static_cast<const std::uint8_t*> (file.getData());
        for (size_t i = 0; i < dataBytes; ++i)
            EXPECT_NE (bytes[WavWriter::headerSize + i], 0) << "data byte " << i;
        EXPECT_EQ (file, reference) << "the file of the same samples written without a failure";
    }
}

// Held bytes: the file is the one an unheld writer makes, whatever the hand-overs, and reaches
// the stream in one write per hand-over (or when the hold fills), the header's writes aside.
// On a disk that fills, the file still holds whole samples under a header that says so.
TEST (WavWriter, HeldBytesMakeTheSameFileInOneWritePerHandOver)
{
    struct CountingStream : FullDiskStream
    {
        CountingStream (size_t room, juce::MemoryBlock& into) : FullDiskStream (room, into) {}
        bool write (const void* data, size_t n) override
        {
            sizes.push_back (n);
            return FullDiskStream::write (data, n);
        }
        std::vector<size_t> sizes;
    };
    const auto signal = awkwardSignal (9000);
    struct Case
    {
        size_t limit;
        bool fits;
    } cases[] = { { 1u << 20, true }, { WavWriter::headerSize + 7000 * 3, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fits ? "room enough" : "a disk that fills");
        juce::MemoryBlock held, reference;
        {
            auto* stream = new CountingStream (c.limit, held);
            auto writer = WavWriter::create (stream, 48000.0, 24, 10000);
            ASSERT_NE (writer, nullptr);
            stream->sizes.clear(); // the first header
            bool ok = true;
            // 3000 samples, a hand-over; 1000 twice, a hand-over; 4000 more fill the hold on the way
            // (its first 2048 go, the rest stay held)
            for (const auto& [from, to] : { std::pair { 0, 3000 }, std::pair { 3000, 4000 }, std::pair { 4000, 5000 } })
            {
                ok = writer->writeFloats (signal.data() + from, to - from) && ok;
                if (to != 4000)
                    ok = writer->handOver() && ok;
            }
            if (c.fits)
            {
                EXPECT_EQ (stream->sizes, (std::vector<size_t> { 3000 * 3, 2000 * 3 }));
            }
            ok = writer->writeFloats (signal.data() + 5000, 4000) && ok;
            // on the disk that fills, the write that fills the hold is refused: 5000 samples stay
            EXPECT_EQ (writer->samplesWritten(), c.fits ? 9000u : 5000u) << "held samples count as taken";
            EXPECT_EQ (ok, c.fits);
            if (c.fits)
            {
                EXPECT_EQ (stream->sizes.size(), 3u) << "the hold filled once on the way";
            }
        }
        {
            auto writer = WavWriter::create (new juce::MemoryOutputStream (reference, false), 48000.0, 24);
            ASSERT_TRUE (writer->writeFloats (signal.data(), c.fits ? 9000 : 5000));
        }
        EXPECT_EQ (held, reference) << "the file of the samples it holds, written unheld";
    }
}

// Hand-overs of whole blocks: each write ends the file on a block boundary and the rest stays
// held, unless the rest is more audio than allowed; whatever the hand-overs, the same file.
TEST (WavWriter, HandOversOfWholeBlocksEndOnTheirBoundaries)
{
    struct PlacedStream : juce::MemoryOutputStream
    {
        explicit PlacedStream (juce::MemoryBlock& into) : juce::MemoryOutputStream (into, false) {}
        bool write (const void* data, size_t n) override
        {
            writes.push_back ({ (size_t) getPosition(), n });
            return juce::MemoryOutputStream::write (data, n);
        }
        std::vector<std::pair<size_t, size_t>> writes;
    };
    const auto signal = awkwardSignal (6000);
    juce::MemoryBlock reference;
    {
        auto writer = WavWriter::create (new juce::MemoryOutputStream (reference, false), 48000.0, 24);
        ASSERT_TRUE (writer->writeFloats (signal.data(), 5700));
    }
    // a hold of 10000 bytes moves what a hand-over kept back to its start on the way
    for (const int hold : { 65536, 10000 })
    {
        SCOPED_TRACE (testing::Message() << "a hold of " << hold);
        juce::MemoryBlock held;
        auto* stream = new PlacedStream (held);
        {
            auto writer = WavWriter::create (stream, 48000.0, 24, hold);
            stream->writes.clear(); // the first header
            struct Step
            {
                int samples;
                double keepSeconds;
                std::vector<std::pair<size_t, size_t>> writes; // (where, how many bytes) since the last step
                std::uint64_t given;                            // whole samples the file holds
            } steps[] = {
                { 3000, 0.05, { { 104, 8088 } }, 2696 },  // up to 8192; 912 bytes kept
                { 100, 0.05, {}, 2696 },                  // no boundary crossed: 1212 kept
                { 2500, 0.05, { { 8192, 8192 } }, 5426 }, // up to 16384; 520 kept
                { 100, 0.001, { { 16384, 820 } }, 5700 }, // 820 bytes would be more than 48 samples: all given
            };
            int at = 0;
            for (const auto& step : steps)
            {
                SCOPED_TRACE (testing::Message() << "after sample " << at);
                ASSERT_TRUE (writer->writeFloats (signal.data() + at, step.samples));
                at += step.samples;
                ASSERT_TRUE (writer->handOverBlocks (4096, step.keepSeconds));
                EXPECT_EQ (stream->writes, step.writes);
                EXPECT_EQ (writer->samplesWritten(), (std::uint64_t) at);
                EXPECT_EQ (writer->samplesGiven(), step.given);
                stream->writes.clear();
            }
        }
        EXPECT_EQ (held, reference);
    }
}

TEST (WavWriter, RefusesWhatTheHeaderCannotHold)
{
    const struct
    {
        bool stream;
        double rate;
        int bits;
    } refused[] = { { false, 48000.0, 24 }, { true, 48000.0, 8 }, { true, 48000.0, 32 }, { true, 0.0, 24 }, { true, -44100.0, 16 },
                    { true, std::nan (""), 24 }, { true, 1e12, 24 }, { true, 800e6, 24 } };
    for (const auto& r : refused)
    {
        auto* stream = r.stream ? new juce::MemoryOutputStream() : nullptr;
        EXPECT_EQ (WavWriter::create (stream, r.rate, r.bits), nullptr) << r.rate << " Hz, " << r.bits << " bits";
        delete stream; // not taken over when refused
    }
    auto* stream = new juce::MemoryOutputStream();
    EXPECT_NE (WavWriter::create (stream, 384000.0, 24), nullptr);
}

// Past 4 GiB the header turns RF64 as JUCE's does; it turns as soon as the RIFF size no longer
// fits in 32 bits, where JUCE would write a RIFF size that wrapped round.
TEST (WavWriter, TurnsRf64WhenTheRiffSizeNoLongerFits)
{
    constexpr std::uint64_t fourGiB = 0x100000000ull;
    auto* stream = new HeadStream();
    auto writer = WavWriter::create (stream, 96000.0, 24);
    auto* juceStream = new HeadStream();
    std::unique_ptr<juce::AudioFormatWriter> reference (
        juce::WavAudioFormat().createWriterFor (juceStream, 96000.0, juce::AudioChannelSet::mono(), 24, {}, 0));

    std::vector<float> floats (1 << 16, 0.25f);
    std::vector<int> ints (floats.size(), 1 << 29); // 0.25 of full scale
    std::uint64_t samples = 0;
    const auto writeUpTo = [&] (std::uint64_t dataBytes) {
        while (samples * 3 < dataBytes)
        {
            const int n = (int) std::min<std::uint64_t> (floats.size(), dataBytes / 3 - samples);
            ASSERT_TRUE (writer->writeFloats (floats.data(), n));
            const int* data[] = { ints.data(), nullptr };
            ASSERT_TRUE (reference->write (data, n));
            samples += (std::uint64_t) n;
        }
    };

    writeUpTo (fourGiB - 100); // the largest RIFF: its size is 2^32 - 4
    ASSERT_TRUE (writer->flush());
    EXPECT_EQ (std::string ((const char*) stream->head, 4), "RIFF");
    EXPECT_EQ (u32At (stream->head + 4), fourGiB - 4);
    EXPECT_EQ (u32At (stream->head + 100), fourGiB - 100);

    writeUpTo (fourGiB - 94); // the RIFF size would be 2^32 + 2
    ASSERT_TRUE (writer->flush());
    EXPECT_EQ (std::string ((const char*) stream->head, 4), "RF64");
    EXPECT_EQ (u32At (stream->head + 4), 0xffffffffu);
    EXPECT_EQ (std::string ((const char*) stream->head + 12, 4), "ds64");
    EXPECT_EQ (u64At (stream->head + 20), fourGiB + 2);
    EXPECT_EQ (u64At (stream->head + 28), fourGiB - 94);
    EXPECT_EQ (u32At (stream->head + 100), 0xffffffffu);
    EXPECT_EQ (stream->size, (juce::int64) (WavWriter::headerSize + fourGiB - 94));

    writeUpTo (fourGiB + 2);
    ASSERT_TRUE (writer->flush());
    ASSERT_TRUE (reference->flush());
    EXPECT_EQ (std::memcmp (stream->head, juceStream->head, WavWriter::headerSize), 0) << "past 4 GiB, JUCE's own RF64 header";
    EXPECT_EQ (stream->size, juceStream->size);
}
