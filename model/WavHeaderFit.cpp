/*
 * Repairs the sizes in a WAV header from the length of the file itself. The start of the file is
 * read into memory and its chunks are walked to find the sample format, the data chunk and a place
 * for 64-bit sizes. A corrected copy of the header is then built beside the original. The file is
 * opened for writing only when the two differ or the tail needs cutting or padding; the tail is
 * settled first and the header written last.
 */
#include "model/WavHeaderFit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv
{
namespace
{
constexpr std::uint64_t max32 = 0xffffffffu;
constexpr int ds64Body = 28; // RIFF size, data size, sample count, table length

std::uint32_t get32 (const std::uint8_t* p) noexcept
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a
    // signed int. Bytes 24 08 00 00 read as 0x0824, which is 2084.
    return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
}

void put32 (std::uint8_t* p, std::uint64_t v) noexcept
{
    for (int k = 0; k < 4; ++k)
        p[k] = (std::uint8_t) (v >> (8 * k));
}

void put64 (std::uint8_t* p, std::uint64_t v) noexcept
{
    put32 (p, v);
    put32 (p + 4, v >> 32);
}

bool is (const std::uint8_t* p, const char* four) noexcept { return std::memcmp (p, four, 4) == 0; }
} // namespace

std::int64_t fitWavHeader (const juce::File& file)
{
    std::vector<std::uint8_t> head;
    std::int64_t fileSize = 0;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return -1;
        fileSize = in.getTotalLength();
        // Only the first 64 KiB are searched, so a data chunk that starts later ends in -1.
        head.resize ((size_t) std::clamp<std::int64_t> (fileSize, 0, 65536));
        if (in.read (head.data(), (int) head.size()) != (int) head.size())
            return -1;
    }
    const auto headSize = (std::int64_t) head.size();
    if (headSize < 12 || ! (is (head.data(), "RIFF") || is (head.data(), "RF64")) || ! is (head.data() + 8, "WAVE"))
        return -1;
    const bool rf64 = is (head.data(), "RF64");

    std::int64_t ds64 = -1, junk = -1, data = -1;
    std::uint64_t junkSize = 0;
    int blockAlign = 0;
    for (std::int64_t pos = 12; pos + 8 <= headSize;)
    {
        const auto* chunk = head.data() + pos;
        const std::uint64_t size = get32 (chunk + 4);
        if (is (chunk, "data"))
        {
            data = pos;
            break;
        }
        if (is (chunk, "ds64") && size >= 16 && pos + 8 + 16 <= headSize)
            ds64 = pos;
        else if (is (chunk, "JUNK") && pos == 12)
        {
            junk = pos;
            junkSize = size;
        }
        else if (is (chunk, "fmt ") && size >= 16 && pos + 8 + 16 <= headSize)
        {
            const auto format = (int) (chunk[8] | chunk[9] << 8);
            if (format == 1 || format == 3 || format == 0xfffe) // PCM, float or extensible
                blockAlign = chunk[20] | chunk[21] << 8;
        }
        // Chunks start on even offsets: a size of 3 moves on by 8 + 3 + 1 = 12 bytes.
        pos += 8 + (std::int64_t) size + (std::int64_t) (size & 1);
    }
    if (data < 0 || blockAlign <= 0 || (rf64 && ds64 < 0))
        return -1;

    const auto dataStart = data + 8;
    if (dataStart > fileSize)
        return -1;
    // The size stored in the data chunk is not consulted: everything up to the end of the file
    // counts as audio, which is why the data chunk has to be the last. With 6-byte frames, 1000
    // bytes on disk give 996.
    const auto onDisk = (std::uint64_t) (fileSize - dataStart);
    auto dataBytes = onDisk - onDisk % (std::uint64_t) blockAlign;
    // The RIFF size leaves out its own first 8 bytes but counts the pad: data starting at 44 with
    // 1001 bytes gives 36 + 1001 + 1 = 1038.
    const auto riffFor = [&] (std::uint64_t bytes) { return (std::uint64_t) dataStart - 8 + bytes + (bytes & 1); };

    std::vector<std::uint8_t> fitted (head.begin(), head.begin() + dataStart);
    bool nowRf64 = rf64;
    if (! rf64 && riffFor (dataBytes) > max32)
    {
        // The JUNK chunk becomes the ds64 chunk, and what is left of it a smaller JUNK chunk.
        if (junk == 12 && (junkSize == ds64Body || junkSize >= ds64Body + 8))
        {
            nowRf64 = true;
            std::memcpy (fitted.data(), "RF64", 4);
            std::memcpy (fitted.data() + 12, "ds64", 4);
            put32 (fitted.data() + 16, ds64Body);
            std::fill (fitted.data() + 20, fitted.data() + 20 + ds64Body, 0);
            // Of 92 JUNK bytes, 28 become the ds64 body and 8 the header of the new JUNK chunk,
            // which leaves 56. Sizes 29 to 35 are turned down above, as the rest could not hold a
            // chunk header.
            if (junkSize > ds64Body)
            {
                std::memcpy (fitted.data() + 20 + ds64Body, "JUNK", 4);
                put32 (fitted.data() + 24 + ds64Body, junkSize - ds64Body - 8);
            }
            ds64 = 12;
        }
        else
        {
            // no room for a ds64 chunk: the header holds as many whole frames as 32 bits can say
            const auto room = max32 - ((std::uint64_t) dataStart - 8) - 1;
            // The 1 taken off above keeps room for a pad byte. Frames past this limit stay in the
            // file, uncounted.
            dataBytes = room - room % (std::uint64_t) blockAlign;
        }
    }

    const auto riffSize = riffFor (dataBytes);
    if (nowRf64)
    {
        // In an RF64 file a 32-bit size of 0xffffffff sends the reader to the ds64 chunk for the
        // real one.
        put32 (fitted.data() + 4, max32);
        put64 (fitted.data() + ds64 + 8, riffSize);
        put64 (fitted.data() + ds64 + 16, dataBytes);
        put32 (fitted.data() + data + 4, max32);
    }
    else
    {
        put32 (fitted.data() + 4, riffSize);
        put32 (fitted.data() + data + 4, dataBytes);
    }

    const auto frames = (std::int64_t) (dataBytes / (std::uint64_t) blockAlign);
    const auto end = dataStart + (std::int64_t) dataBytes;
    // the bytes past the data: a partial frame, or the pad byte of an odd data chunk
    const bool partial = fileSize > end && fileSize - end < blockAlign;
    const bool padMissing = (dataBytes & 1) != 0 && fileSize == end;
    if (std::equal (fitted.begin(), fitted.end(), head.begin()) && ! partial && ! padMissing)
        return frames;

    // Opening an existing file this way keeps its contents, so the audio stays and only the header
    // bytes are overwritten.
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return -1;
    if (partial)
    {
        // keeps the byte after an odd data chunk as its pad; a frame cut short is no sample
        if (! out.setPosition (end + (std::int64_t) (dataBytes & 1)) || out.truncate().failed())
            return -1;
    }
    else if (padMissing)
    {
        out.setPosition (end);
        out.writeByte (0);
    }
    if (! out.setPosition (0) || ! out.write (fitted.data(), fitted.size()))
        return -1;
    out.flush(); // on the disk before the date says the take is that long
    // The pad byte and the flush are not checked where they happen; a failed write shows in the
    // stream's status here.
    return out.getStatus().wasOk() ? frames : -1;
}
} // namespace orv
