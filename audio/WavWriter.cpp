#include "audio/WavWriter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace orv
{
namespace
{
// Samples converted per write to the stream: the floats, their bytes and the stream's copy stay
// in the first-level cache.
constexpr int chunk = 2048;
constexpr int slack = 16; // the vector packer stores a few bytes past the last sample

constexpr float top = 2147483520.0f; // the largest float below 2^31

inline int toInt (float x) noexcept
{
    // std::max returns its first argument for NaN: the lowest value, as maxps below
    return (int) std::min (top, std::max (-2147483648.0f, x * 2147483648.0f));
}

inline void put16 (std::uint8_t* d, int v) noexcept
{
    d[0] = (std::uint8_t) v;
    d[1] = (std::uint8_t) (v >> 8);
}

inline void put24 (std::uint8_t* d, int v) noexcept
{
    d[0] = (std::uint8_t) v;
    d[1] = (std::uint8_t) (v >> 8);
    d[2] = (std::uint8_t) (v >> 16);
}

#if defined(__SSE2__)
inline __m128i floatsToInts (__m128 x) noexcept
{
    // maxps returns its second operand when the first is NaN: the same lowest value as toInt
    const auto scaled = _mm_mul_ps (x, _mm_set1_ps (2147483648.0f));
    return _mm_cvttps_epi32 (_mm_min_ps (_mm_max_ps (scaled, _mm_set1_ps (-2147483648.0f)), _mm_set1_ps (top)));
}

// Four 24-bit values in the low bytes of each lane to 12 bytes; stores 14.
inline void store24 (std::uint8_t* d, __m128i v) noexcept
{
    const auto mask24 = _mm_set1_epi32 (0x00ffffff);
    const auto lowLanes = _mm_set_epi32 (0, -1, 0, -1);
    const auto m = _mm_and_si128 (v, mask24);
    // each 64-bit half: its low value, then its high value moved down next to it
    const auto joined = _mm_or_si128 (_mm_and_si128 (m, lowLanes), _mm_srli_epi64 (_mm_andnot_si128 (lowLanes, m), 8));
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (d), joined);
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (d + 6), _mm_unpackhi_epi64 (joined, joined));
}

inline float largest (__m128 v) noexcept
{
    v = _mm_max_ps (v, _mm_movehl_ps (v, v));
    v = _mm_max_ss (v, _mm_shuffle_ps (v, v, 1));
    return _mm_cvtss_f32 (v);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define ORV_WIDE_PACK 1
    #include <immintrin.h>

// 24-bit samples eight at a time, where the processor has AVX2: the top three bytes of each
// integer picked out by a shuffle, in place of the shifts and masks the SSE2 path needs. The
// same rules as toInt (NaN lowest, clipped), the same bytes. Returns the samples done.
__attribute__ ((target ("avx2"))) int packWide24 (std::uint8_t* __restrict d, const float* __restrict s, int count,
                                                  float& peak) noexcept
{
    const auto scale = _mm256_set1_ps (2147483648.0f), lowest = _mm256_set1_ps (-2147483648.0f),
               highest = _mm256_set1_ps (top);
    // in each 128-bit lane: bytes 1-3 of its four integers, side by side, then 4 left over
    const auto pick = _mm256_setr_epi8 (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1,
                                        1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    auto high = _mm256_setzero_ps(), low = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= count; i += 8, d += 24)
    {
        const auto a = _mm256_loadu_ps (s + i);
        high = _mm256_max_ps (a, high); // maxps and minps keep their second operand when the first is NaN
        low = _mm256_min_ps (a, low);
        const auto ints = _mm256_cvttps_epi32 (_mm256_min_ps (_mm256_max_ps (_mm256_mul_ps (a, scale), lowest), highest));
        const auto bytes = _mm256_shuffle_epi8 (ints, pick);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d), _mm256_castsi256_si128 (bytes)); // 16 stored, 12 kept
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + 12), _mm256_extracti128_si256 (bytes, 1));
    }
    const auto h = _mm_max_ps (_mm256_castps256_ps128 (high), _mm256_extractf128_ps (high, 1));
    const auto l = _mm_min_ps (_mm256_castps256_ps128 (low), _mm256_extractf128_ps (low, 1));
    const auto largestOf = [] (__m128 v) {
        v = _mm_max_ps (v, _mm_movehl_ps (v, v));
        v = _mm_max_ss (v, _mm_shuffle_ps (v, v, 1));
        return _mm_cvtss_f32 (v);
    };
    peak = std::max ({ peak, largestOf (h), largestOf (_mm_sub_ps (_mm_setzero_ps(), l)) });
    return i;
}

const bool hasWideVectors = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2"));
bool wideVectors = hasWideVectors;
#endif

// The bytes of `count` floats, 16-bit or 24-bit little-endian, and the largest magnitude among
// them (NaN left out), in the same pass: the samples are read from memory once.
float packFloats (std::uint8_t* __restrict d, const float* __restrict s, int count, int bits) noexcept
{
    int i = 0;
    float peak = 0.0f;
#if ORV_WIDE_PACK
    if (bits == 24 && wideVectors)
    {
        i = packWide24 (d, s, count, peak);
        d += (size_t) i * 3;
    }
#endif
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little)
    {
        // maxps and minps keep their second operand when the first is NaN
        auto high = _mm_setzero_ps(), low = _mm_setzero_ps();
        if (bits == 24)
            for (; i + 8 <= count; i += 8, d += 24)
            {
                const auto a = _mm_loadu_ps (s + i), b = _mm_loadu_ps (s + i + 4);
                high = _mm_max_ps (a, _mm_max_ps (b, high));
                low = _mm_min_ps (a, _mm_min_ps (b, low));
                store24 (d, _mm_srai_epi32 (floatsToInts (a), 8));
                store24 (d + 12, _mm_srai_epi32 (floatsToInts (b), 8));
            }
        else
            for (; i + 8 <= count; i += 8, d += 16)
            {
                const auto a = _mm_loadu_ps (s + i), b = _mm_loadu_ps (s + i + 4);
                high = _mm_max_ps (a, _mm_max_ps (b, high));
                low = _mm_min_ps (a, _mm_min_ps (b, low));
                const auto x = _mm_srai_epi32 (floatsToInts (a), 16), y = _mm_srai_epi32 (floatsToInts (b), 16);
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (d), _mm_packs_epi32 (x, y));
            }
        peak = std::max ({ peak, largest (high), largest (_mm_sub_ps (_mm_setzero_ps(), low)) });
    }
#endif
    for (; i < count; ++i)
    {
        const float x = s[i];
        if (x > peak)
            peak = x;
        else if (-x > peak)
            peak = -x;
        if (bits == 24)
        {
            put24 (d, toInt (x) >> 8);
            d += 3;
        }
        else
        {
            put16 (d, toInt (x) >> 16);
            d += 2;
        }
    }
    return peak;
}

void packInts (std::uint8_t* __restrict d, const int* __restrict s, int count, int bits) noexcept
{
    if (bits == 24)
        for (int i = 0; i < count; ++i, d += 3)
            put24 (d, s[i] >> 8);
    else
        for (int i = 0; i < count; ++i, d += 2)
            put16 (d, s[i] >> 16);
}

struct HeaderBytes
{
    std::uint8_t bytes[WavWriter::headerSize] {};
    int size = 0;

    void text (const char* four) noexcept
    {
        std::memcpy (bytes + size, four, 4);
        size += 4;
    }
    void u16 (std::uint32_t v) noexcept
    {
        put16 (bytes + size, (int) v);
        size += 2;
    }
    void u32 (std::uint32_t v) noexcept
    {
        for (int k = 0; k < 4; ++k)
            bytes[size++] = (std::uint8_t) (v >> (8 * k));
    }
    void u64 (std::uint64_t v) noexcept
    {
        u32 ((std::uint32_t) v);
        u32 ((std::uint32_t) (v >> 32));
    }
    void zeros (int count) noexcept { size += count; }
};
} // namespace

bool WavWriter::useWideVectors (bool on) noexcept
{
#if ORV_WIDE_PACK
    const bool was = wideVectors;
    wideVectors = on && hasWideVectors;
    return was;
#else
    (void) on;
    return false;
#endif
}

std::unique_ptr<WavWriter> WavWriter::create (juce::OutputStream* out, double rate, int bits, int holdBytes)
{
    if (out == nullptr || (bits != 16 && bits != 24) || holdBytes < 0)
        return nullptr;
    // the header holds the rate and the byte rate as 32-bit integers
    if (! (rate >= 1.0 && rate * (bits / 8) <= (double) std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    return std::unique_ptr<WavWriter> (new WavWriter (out, rate, bits, holdBytes));
}

WavWriter::WavWriter (juce::OutputStream* out, double rate, int bits, int holdBytes)
    : juce::AudioFormatWriter (out, "WAV file", rate, juce::AudioChannelSet::mono(), (unsigned int) bits),
      bytesPerSample ((std::uint64_t) bits / 8),
      hold ((size_t) holdBytes),
      packed (new std::uint8_t[std::max ((size_t) chunk * 3, hold) + slack])
{
    usesFloatingPointData = false;
    headerPosition = out->getPosition();
    writeHeader();
}

WavWriter::~WavWriter()
{
    handOver();
    writeHeader(); // the base class deletes the stream
}

bool WavWriter::handOver() noexcept
{
    const auto size = held, from = heldFrom;
    held = heldFrom = 0;
    if (size == 0 || writeFailed)
        return ! writeFailed;
    dataBytes -= size; // counted when taken; writeData counts them again
    return writeData (packed.get() + from, size);
}

bool WavWriter::handOverBlocks (int blockBytes, double keepSeconds) noexcept
{
    if (held == 0 || writeFailed || blockBytes <= 0)
        return handOver();
    const auto start = (std::uint64_t) headerPosition + headerSize + dataBytes - held; // in the file
    const auto end = start + held;
    const auto cut = end - end % (std::uint64_t) blockBytes;
    const auto kept = end - std::max (cut, start);
    if ((double) kept > keepSeconds * sampleRate * (double) bytesPerSample)
        return handOver();
    if (cut <= start)
        return true;
    const auto size = (size_t) (cut - start);
    dataBytes -= size;
    const bool ok = writeData (packed.get() + heldFrom, size);
    held -= size;
    heldFrom += size;
    if (! ok)
        held = heldFrom = 0;
    return ok;
}

bool WavWriter::writeData (const void* bytes, size_t size)
{
    if (! output->write (bytes, size))
    {
        streamFailed();
        return false;
    }
    dataBytes += size;
    return true;
}

void WavWriter::streamFailed()
{
    // A full disk: the stream's buffer may have gone with the failed write, so only what the
    // file holds counts, in whole samples; a header that still fits keeps it readable up to there.
    if (auto* file = dynamic_cast<juce::FileOutputStream*> (output))
    {
        const auto kept = (std::uint64_t) std::max<juce::int64> (0, file->getFile().getSize() - headerPosition - headerSize);
        dataBytes = std::min (dataBytes, kept - kept % bytesPerSample);
    }
    // A file stream that failed once refuses every later write: the header then goes through
    // a stream of its own on the same file.
    if (! writeHeader())
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (output))
            if (juce::FileOutputStream again (file->getFile()); again.openedOk())
                writeHeaderTo (again);
    writeFailed = true;
}

bool WavWriter::writeFloats (const float* samples, int count, float* magnitude) noexcept
{
    if (count < 0 || (samples == nullptr && count > 0))
        return false;
    bool ok = ! writeFailed;
    float peak = 0.0f;
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, chunk);
        const auto size = (size_t) n * bytesPerSample;
        if (hold == 0)
        {
            peak = std::max (peak, packFloats (packed.get(), samples + done, n, (int) bitsPerSample));
            ok = ok && writeData (packed.get(), size);
        }
        else
        {
            if (held + size > hold)
                ok = handOver() && ok;
            else if (heldFrom + held + size > hold)
            {
                // what a hand-over of whole blocks left goes back to the start
                std::memmove (packed.get(), packed.get() + heldFrom, held);
                heldFrom = 0;
            }
            peak = std::max (peak, packFloats (packed.get() + heldFrom + held, samples + done, n, (int) bitsPerSample));
            if (ok)
            {
                held += size;
                dataBytes += size;
            }
        }
        done += n;
    }
    if (magnitude != nullptr)
        *magnitude = std::max (*magnitude, peak);
    return ok;
}

bool WavWriter::write (const int** data, int numSamples)
{
    if (writeFailed || numSamples < 0 || (numSamples > 0 && (data == nullptr || data[0] == nullptr)))
        return false;
    if (! handOver()) // the held bytes come first
        return false;
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, chunk);
        packInts (packed.get(), data[0] + done, n, (int) bitsPerSample);
        if (! writeData (packed.get(), (size_t) n * bytesPerSample))
            return false;
        done += n;
    }
    return true;
}

bool WavWriter::flush()
{
    const bool given = handOver();
    return writeHeader() && given;
}

// The layout of JUCE's WAV writer for a mono file without metadata: a JUNK chunk holds the
// place of the ds64 chunk, so that the data always starts at byte 104.
bool WavWriter::writeHeader()
{
    return writeHeaderTo (*output);
}

bool WavWriter::writeHeaderTo (juce::OutputStream& out)
{
    // Placed from the count of bytes written, never from where the stream stands: after a failed
    // write the stream may stand anywhere, even inside the samples.
    const auto dataEnd = headerPosition + headerSize + (juce::int64) dataBytes;
    if ((dataBytes & 1) != 0 && out.setPosition (dataEnd)) // the data chunk is padded to an even length
        out.writeByte (0);

    if (! out.setPosition (headerPosition))
        return false;

    const std::uint64_t riffSize = 96 + dataBytes + (dataBytes & 1);
    // RF64 as soon as the RIFF size no longer fits in 32 bits (JUCE waits for the data alone to
    // pass 4 GiB, which leaves the last 96 bytes below it with a wrong RIFF size)
    const bool rf64 = riffSize > 0xffffffffu;
    const auto bitsValue = (std::uint32_t) bitsPerSample;

    HeaderBytes h;
    h.text (rf64 ? "RF64" : "RIFF");
    h.u32 (rf64 ? 0xffffffffu : (std::uint32_t) riffSize);
    h.text ("WAVE");
    if (rf64)
    {
        h.text ("ds64");
        h.u32 (28);
        h.u64 (riffSize);
        h.u64 (dataBytes);
        h.zeros (12); // sample count and table length, as JUCE leaves them
    }
    else
    {
        h.text ("JUNK");
        h.u32 (52);
        h.zeros (52);
    }

    h.text ("fmt ");
    h.u32 (rf64 ? 40 : 16);
    h.u16 (rf64 ? 0xfffe : 1); // WAVE_FORMAT_EXTENSIBLE or WAVE_FORMAT_PCM
    h.u16 (1);
    h.u32 ((std::uint32_t) (int) sampleRate);
    h.u32 ((std::uint32_t) (int) ((double) bytesPerSample * sampleRate));
    h.u16 ((std::uint32_t) bytesPerSample);
    h.u16 (bitsValue);
    if (rf64)
    {
        h.u16 (22);
        h.u16 (bitsValue);
        h.u32 (0); // no channel mask for mono
        static constexpr std::uint8_t pcmSubFormat[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                            0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        std::memcpy (h.bytes + h.size, pcmSubFormat, sizeof (pcmSubFormat));
        h.size += (int) sizeof (pcmSubFormat);
    }

    h.text ("data");
    h.u32 (rf64 ? 0xffffffffu : (std::uint32_t) dataBytes);
    jassert (h.size == headerSize);
    const bool written = out.write (h.bytes, (size_t) h.size);
    // the next samples go right after the data, over the pad byte
    return out.setPosition (dataEnd) && written;
}
} // namespace orv
