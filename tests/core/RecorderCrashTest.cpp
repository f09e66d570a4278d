/*
 * Checks what a recording leaves on disk when its process is killed or its files can no longer
 * grow. Both need a process of their own, so each parent test starts this same binary again,
 * filtered to one RecorderChild test, with the date folder passed through the environment. The
 * child feeds a known signal to a real Recorder; once it has ended, the parent has a Python script
 * compare the WAV files with that signal. In the kill test a small progress file tells the parent
 * how far the child has got.
 */
#include "model/WavHeaderFit.h"
#include "tests/core/RecorderFixture.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

using namespace orv;
using namespace orv::test;

// The parents re-run this test binary with one RecorderChild test and an environment variable
// naming the date folder; without it the child tests skip.
namespace
{
constexpr const char* crashVariable = "ORV_RECORDER_CRASH_DIR";
constexpr const char* diskFullVariable = "ORV_RECORDER_DISKFULL_DIR";
constexpr double rate = 48000;
// 20 ms of audio at 48 kHz.
constexpr int block = 960;

juce::File childFolder (const char* variable)
{
    // An unset variable gives an empty File, which the child tests take as the sign to skip.
    const char* value = std::getenv (variable);
    return value != nullptr ? juce::File (value) : juce::File();
}

juce::StringArray selfArgs (const char* test)
{
    return { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
             juce::String ("--gtest_filter=RecorderChild.") + test };
}

// Sets a variable for the length of a scope, and the child copies the environment when it starts.
// The name is kept as a pointer, so it must outlive the object; the constants above do.
struct ScopedEnv
{
    ScopedEnv (const char* n, const juce::String& value) : name (n) { ::setenv (name, value.toRawUTF8(), 1); }
    ~ScopedEnv() { ::unsetenv (name); }
    const char* name;
};
} // namespace

TEST (RecorderChild, RecordsUntilKilled)
{
    const auto date = childFolder (crashVariable);
    if (date == juce::File())
        GTEST_SKIP() << "run by RecorderCrash";

    Recorder recorder;
    const auto take = makeTake (1, rate, 24, { 0, 1 });
    ASSERT_TRUE (recorder.start (take, date).ok());
    Feed feed (recorder, take, 2);
    const auto progress = date.getChildFile ("progress");
    for (int i = 0; i < 20000; ++i) // 400 s of audio at most: the parent kills it long before
    {
        feed.push (block);
        // push() appends every sample to `expected`, which would grow for the whole run. It also
        // indexes one vector per track, so the two empty ones must be back before the next push.
        feed.expected.clear(); // keeps nothing: it only feeds
        feed.expected.resize (2);
        // Every 0.2 s of audio, the samples pushed so far and those still waiting in the fifo. The
        // text is swapped in as a whole file, so the parent does not read half a report.
        if (i % 10 == 0)
            progress.replaceWithText (juce::String (recorder.total.load()) + " " + juce::String (recorder.fifo.getNumReady()));
        juce::Thread::sleep (1);
    }
    recorder.stop();
}

TEST (RecorderCrash, KilledMidTakeLeavesReadableFilesUpToTheLastFlush)
{
    TempDir date;
    juce::ChildProcess child;
    {
        const ScopedEnv env (crashVariable, date.file().getFullPathName());
        ASSERT_TRUE (child.start (selfArgs ("RecordsUntilKilled"), 0));
    }
    const auto progress = date / "progress";
    juce::StringArray report;
    // Ten seconds is 480000 samples. Asking for two tokens first covers the time before the
    // progress file exists.
    const bool reached = waitUntil (
        [&] {
            report = juce::StringArray::fromTokens (progress.loadFileAsString(), " ", "");
            return report.size() == 2 && report[0].getLargeIntValue() >= (juce::int64) rate * 10;
        },
        60000);
    // Comes before the check of `reached`, so a child that got stuck is killed too and does not
    // outlive the test.
    const bool killed = child.kill(); // SIGKILL
    ASSERT_TRUE (reached) << "the child never got 10 s into its take";
    ASSERT_TRUE (killed);
    ASSERT_TRUE (waitUntil ([&] { return ! child.isRunning(); }, 10000));
    // The child went on recording between the last poll and the kill. Its final report can be read
    // once it is gone, as nothing can change it any more.
    report = juce::StringArray::fromTokens (progress.loadFileAsString(), " ", "");

    const auto folder = date.file().getChildFile ("Audio/Prise 1");
    const auto result = runPython (supportFile ("wav_crash_check.py").getFullPathName(),
                                   { folder.getFullPathName(), juce::String ((int) rate), report[0], report[1], "0", "1" });
    EXPECT_EQ (result.exitCode, 0) << result.output;

    // As the next start repairs them: every sample the writer handed to the system is kept.
    for (const char* name : { "01.wav", "02.wav" })
        EXPECT_GT (fitWavHeader (folder.getChildFile (name)), 0) << name;
    // The same counts as before, now against files whose headers have been fitted.
    const auto fitted = runPython (supportFile ("wav_crash_check.py").getFullPathName(),
                                   { "--fitted", folder.getFullPathName(), juce::String ((int) rate), report[0], report[1], "0", "1" });
    EXPECT_EQ (fitted.exitCode, 0) << fitted.output;
}

TEST (RecorderChild, WritesOnAFullDisk)
{
    const auto date = childFolder (diskFullVariable);
    if (date == juce::File())
        GTEST_SKIP() << "run by RecorderDiskFull";

    std::signal (SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead of killing us
    rlimit limit {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &limit), 0);
    // 1 MiB for each file, or about 7 s of 24-bit mono at 48 kHz. The limit holds for the whole
    // process until it exits, hence the child.
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);

    Recorder recorder;
    const auto take = makeTake (1, rate, 24, { 0, 1 });
    ASSERT_TRUE (recorder.start (take, date).ok());
    Feed feed (recorder, take, 2);
    for (int i = 0; i < 1000; ++i) // 20 s of audio, 2.9 MB per file
    {
        feed.push (block);
        juce::Thread::sleep (1);
    }
    // The writer thread sets the flag some time after the push that went over the limit, so it has
    // to be waited for.
    ASSERT_TRUE (waitUntil ([&] { return recorder.writeError.load(); }));
    EXPECT_TRUE (recorder.recording.load());
    EXPECT_TRUE (recorder.isThreadRunning());

    // The writer keeps taking blocks: more than a ring's worth goes through without a loss.
    for (int i = 0; i < 500; ++i)
    {
        feed.push (block);
        // These pushes have no sleep between them, so every 100 blocks, 2 s of audio, the ring is
        // left to empty. If the writer had stopped at the error, this wait would time out.
        if (i % 100 == 99)
        {
            ASSERT_TRUE (waitUntil ([&] { return recorder.fifo.getNumReady() == 0; }));
        }
    }
    EXPECT_EQ (recorder.lost.load(), 0);
    // 1440000 samples: the total counts what was pushed, including what no longer fitted on disk.
    EXPECT_EQ (recorder.total.load(), 1500 * block);

    recorder.stop();
    EXPECT_FALSE (recorder.isThreadRunning());
    EXPECT_TRUE (recorder.writers.empty());
    EXPECT_EQ (recorder.peaksStream, nullptr);
    // The error outlasts stop(), so it can still be read after the take is closed.
    EXPECT_TRUE (recorder.writeError.load());
    std::printf ("pushed %lld\n", (long long) recorder.total.load());
}

TEST (RecorderDiskFull, WriteErrorIsSetAndTheTakeStillStopsAndCloses)
{
    TempDir date;
    ProcessResult child;
    {
        const ScopedEnv env (diskFullVariable, date.file().getFullPathName());
        child = runProcess (selfArgs ("WritesOnAFullDisk"), 120000);
    }
    ASSERT_EQ (child.exitCode, 0) << child.output;
    // A skipped test also exits with 0; this line proves that the child really ran its test.
    ASSERT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;

    for (const char* name : { "01.wav", "02.wav" })
        EXPECT_LE (date.file().getChildFile ("Audio/Prise 1").getChildFile (name).getSize(), 1 << 20) << name;

    // What reached the disk is readable and holds the signal; nothing is claimed beyond it.
    const auto pushed = juce::String (1500 * block);
    const auto result = runPython (supportFile ("wav_crash_check.py").getFullPathName(),
                                   { date.file().getChildFile ("Audio/Prise 1").getFullPathName(), juce::String ((int) rate),
                                     pushed, pushed, "0", "1" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
}
