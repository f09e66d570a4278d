/*
 * Records one track long enough for its samples to pass 4 GiB, then checks that the file has
 * become RF64 and that its sound and peaks can still be read. The signal comes from a precomputed
 * table, and pushes wait for room in the fifo, so the take runs as fast as the disk allows without
 * losing a block. The script checks three windows of the file instead of all of it.
 */
#include "tests/core/RecorderFixture.h"

using namespace orv;
using namespace orv::test;

// Run by hand (about a minute, 4.4 GB in /tmp):
//   ./build/tests/core_tests --gtest_filter='DrillRecorder.*'
TEST (DrillRecorder, OneTrackPastFourGigabytesAt96kStaysReadable)
{
    constexpr double rate = 96000;
    constexpr std::int64_t length = 1'450'000'000; // 4.35 GB of 24-bit samples: RF64 past 4 GiB
    constexpr int block = 8192;
    constexpr std::int64_t period = 65536;         // the test signal repeats every 65536 samples

    TempDir date;
    if (date.file().getBytesFreeOnVolume() < 5LL << 30)
        GTEST_SKIP() << "needs 5 GB free in " << date.file().getFullPathName();

    // One block longer than the period, so a block starting anywhere in the period can be read
    // straight through without wrapping.
    std::vector<float> table ((size_t) (period + block));
    for (size_t n = 0; n < table.size(); ++n)
        table[n] = testSignal (0, (std::int64_t) n);

    Recorder recorder;
    const auto take = makeTake (1, rate, 24, { 0 });
    ASSERT_TRUE (recorder.start (take, date.file()).ok());
    for (std::int64_t position = 0; position < length;)
    {
        // The length is not a multiple of the block: the last push holds 7808 samples.
        const int count = (int) std::min<std::int64_t> (block, length - position);
        // a drill, not an audio thread: wait for room instead of losing blocks
        ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getFreeSpace() >= count; }, 60000));
        // The signal at this position equals the one at its remainder, since n * 7919 is taken
        // modulo 65536.
        const float* channel = table.data() + position % period;
        recorder.push (&channel, 1, count);
        position += count;
    }
    // Has to come before the file is read: the header and the last blocks are complete once the
    // writers are closed.
    recorder.stop();
    ASSERT_EQ (recorder.total.load(), length);
    ASSERT_EQ (recorder.lost.load(), 0);
    ASSERT_FALSE (recorder.writeError.load());

    const auto wav = date.file().getChildFile (take.tracks[0].file);
    EXPECT_GT (wav.getSize(), 4LL << 30);
    char riff[4] {};
    wav.createInputStream()->read (riff, 4);
    // A RIFF header keeps its size in 32 bits, which this file exceeds; RF64 is the variant with
    // 64-bit sizes.
    EXPECT_EQ (std::string (riff, 4), "RF64");
    // At three bytes a frame, the samples cross 2^32 bytes at frame 1431655765. The middle window
    // straddles that frame, where a 32-bit offset would wrap; the others take the first and last
    // 100000 frames.
    const std::int64_t boundary = (1LL << 32) / 3;
    const auto windows = juce::String ("0:100000,") + juce::String (boundary - 50000) + ":100000,"
                         + juce::String (length - 100000) + ":100000";
    const auto result = runPython (supportFile ("wav_check.py").getFullPathName(),
                                   { wav.getFullPathName(), "--rate", "96000", "--bits", "24", "--frames",
                                     juce::String (length), "--formula", "0", "--windows", windows },
                                   600000);
    EXPECT_EQ (result.exitCode, 0) << result.output;

    TrackPeaks reread;
    ASSERT_TRUE (readPeaksFile (peaksFile (date.file(), take), 1, reread));
    // Integer division: samples left over after the last full column do not make one of their own.
    EXPECT_EQ (reread.count, length / samplesPerPeak (rate));
}
