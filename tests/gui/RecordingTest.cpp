// Recording from the main component, with a device driven by hand: takes, refusals, the
// interface watch, the banners, the transport and the titles and markers of a take.
#include "platform/DisplayAwake.h"
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/AnnouncingDevice.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <limits>
#include <regex>

namespace
{
using namespace orv;
using namespace orv::test;

// Lets a test compare several JSON values in one EXPECT_EQ, so a failure prints the whole list on
// both sides.
juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray a;
    for (const auto& i : items)
        a.add (i);
    return a;
}

// The value comes back as JSON text: a string keeps its quotes, as in "\"Larsen\"", and a path
// that starts with len: gives the length of an array.
juce::String jsonValue (const juce::File& file, const juce::String& path)
{
    return jsonValues (file, { path })[0];
}

// Counts frames with a Python script rather than the program's own reader, so a header the
// recorder got wrong is not read back with the same mistake. A script that fails gives -1, which
// no expected length equals.
std::int64_t wavFrames (const juce::File& file)
{
    const auto r = runPython (supportFile ("wav_frames.py").getFullPathName(), { file.getFullPathName() });
    return r.exitCode == 0 ? r.output.trim().getLargeIntValue() : -1;
}

// The device rig with `tracks` armed tracks, fed a known signal.
struct Rig : DeviceRig
{
    explicit Rig (int tracks = 4, double rate = 48000.0) : DeviceRig (tracks, rate) {}

    Engine& engine() { return harness.engine; }
    juce::File dateJson() const { return m.show->dir.getChildFile ("date.json"); }

    // One audio block per call: input c carries (c + 1) / 1024 plus a ramp.
    void feed (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // The ramp repeats every 64 samples and peaks at 63/65536, just under the 1/1024 step
            // between inputs. Input 0 stays within 64 to 127 of 65536 and input 1 within 128 to
            // 191, so the level of a sample tells its input.
            for (int c = 0; c < inputs.getNumChannels(); ++c)
                for (int i = 0; i < block; ++i)
                    inputs.setSample (c, i, (float) (c + 1) / 1024.0f + (float) ((fed + i) % 64) / 65536.0f);
            deliver();
            fed += block;
        }
    }

    // Records and files a whole take. The ASSERTs leave this helper and not the calling test,
    // which goes on after a failure.
    void record (int blocks)
    {
        m.recordClicked();
        ASSERT_TRUE (m.isRecording()) << m.alert;
        feed (blocks);
        // One click to arm, one to stop.
        m.stopClicked();
        m.stopClicked();
        ASSERT_FALSE (m.isRecording());
    }

    // Samples fed since the rig was built. It runs on across takes, so the ramp has no jump
    // between two blocks or two calls.
    std::int64_t fed = 0;
};

// Follows one take from the click to playback: files and date.json before any audio, the arming of
// STOP, then the length as date.json, the WAV files and the player each report it.
TEST (MainRecording, TakeIsFiledInProgressAtOnceAndClosedWithItsLength)
{
    Rig r (4);
    auto& m = r.m;
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    // On a machine without a screen nothing can be kept awake, so the expected value follows the
    // display found instead of being a plain true.
    const bool display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    EXPECT_EQ (displayKeptAwake(), display) << "the screen stays awake during a take (when there is a screen)";
    EXPECT_EQ (m.peaks, r.engine().recorder.peaks); // the timeline draws the take as it grows

    // Before the first sample: every file exists and date.json holds the take, in progress.
    const auto folder = m.show->dir.getChildFile ("Audio/Prise 1");
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE (folder.getChildFile ("INPUT 0" + juce::String (i) + ".wav").existsAsFile()) << i;
    EXPECT_EQ (jsonValues (r.dateJson(), { "prises.0.id", "prises.0.en_cours", "prises.0.longueur", "len:prises.0.pistes" }),
               strings ({ "1", "true", "0", "4" }));

    // 40 blocks of 256 samples make 10240 frames, about 0.2 s, hence the 0:00 in the status below.
    r.feed (40);
    m.stopClicked();
    EXPECT_TRUE (m.isRecording()) << "a first STOP click only arms";
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Cliquez encore sur STOP pour arrêter l'enregistrement"));
    m.recordClicked();
    EXPECT_TRUE (m.isRecording()) << "Record never stops a take";
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Pour arrêter l'enregistrement : deux clics sur STOP"));
    // The Record click in between did not disarm STOP: this single click is the second one and
    // ends the take.
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());
    EXPECT_FALSE (displayKeptAwake());
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Prise 1 enregistrée : 0:00, 4 pistes")) << "said at once";

    // No block may be missing or added at either end, so the length is compared exactly.
    const auto frames = 40 * Rig::block;
    EXPECT_EQ (jsonValues (r.dateJson(), { "prises.0.en_cours", "prises.0.longueur", "prises.0.perdus" }),
               strings ({ "false", juce::String (frames), "0" }));
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (wavFrames (folder.getChildFile ("INPUT 0" + juce::String (i) + ".wav")), frames) << i;
    // The take just recorded is open and loaded for playback.
    EXPECT_EQ (m.takeId, 1);
    EXPECT_EQ (r.engine().player.numChannels.load(), 4);
    EXPECT_EQ (r.engine().player.takeLength(), frames);
}

// Each timer tick takes one from the count a first STOP click starts. After 90 of them the click
// is forgotten and the button loses its highlight.
TEST (MainRecording, TwoClickStopRunsOutAfterNinetyTicks)
{
    Rig r (2);
    auto& m = r.m;
    m.recordClicked();
    r.feed (4);
    m.stopClicked();
    for (int i = 0; i < 90; ++i)
    {
        r.feed (1); // the interface keeps delivering, so the watch sees the take advance
        m.timerCallback();
    }
    EXPECT_EQ (m.stopCountdown, 0);
    EXPECT_FALSE (m.stopButton.highlight);
    m.stopClicked();
    EXPECT_TRUE (m.isRecording()) << "a click after the count ran out only arms again";
    // One tick uses up little of the new count, so the next click still falls inside it and stops
    // the take.
    m.timerCallback();
    m.stopClicked();
    EXPECT_FALSE (m.isRecording());
}

// Spoils one condition at a time and checks that a refused Record changes nothing: no take in
// memory, none on disk, no take open.
TEST (MainRecording, RefusalsSayWhyAndLeaveNothingBehind)
{
    // An empty reason stands for the folder message, which holds a path that is known only once
    // the case's rig exists.
    struct Case
    {
        const char* what;
        std::function<void (Rig&)> spoil;
        juce::String reason;
    };
    // The last case puts a plain file where the Audio folder should be. Creating a folder under it
    // then fails whatever rights the test runs with.
    const Case cases[] = {
        { "no device", [] (Rig& r) { r.engine().audioDeviceStopped(); },
          "Aucune interface audio active : OPTIONS > Interface audio." },
        { "no track", [] (Rig& r) { r.m.tour->trackCount = 0; }, juce::String::fromUTF8 ("Aucune piste : créez-en avec + PISTES.") },
        { "nothing armed", [] (Rig& r) { for (auto& c : r.m.tour->channels) c.armed = false; },
          juce::String::fromUTF8 ("Aucune piste armée et reliée à une entrée active : voir PATCH.") },
        { "date folder unwritable", [] (Rig& r) { r.m.show->dir.getChildFile ("Audio").replaceWithText ("un fichier"); },
          {} },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, since the damage done by spoil is not undone.
        Rig r (3);
        c.spoil (r);
        // Read after spoil, so that the comparison sees only what the refused Record wrote.
        const auto before = r.dateJson().loadFileAsString();
        r.m.recordClicked();
        EXPECT_FALSE (r.m.isRecording()) << c.what;
        const auto reason = c.reason.isNotEmpty()
                                ? c.reason
                                : juce::String::fromUTF8 ("Impossible de créer le dossier : ")
                                      + r.m.show->dir.getChildFile ("Audio/Prise 1").getFullPathName();
        EXPECT_EQ (r.m.alert, "Enregistrement impossible. " + reason) << c.what;
        EXPECT_TRUE (r.m.show->takes.empty()) << c.what;
        EXPECT_EQ (r.dateJson().loadFileAsString(), before) << c.what << ": no take filed";
        EXPECT_EQ (r.m.takeId, 0) << c.what;
    }

    // Once the cause is gone the same component records.
    Rig r (3);
    // The refusal is made first and its cause removed after, to show that a failed start leaves no
    // state that blocks the next one.
    r.m.tour->trackCount = 0;
    r.m.recordClicked();
    r.m.tour->trackCount = 3;
    r.m.recordClicked();
    EXPECT_TRUE (r.m.isRecording());
    EXPECT_TRUE (r.m.alert.isEmpty()) << "starting a recording clears the banner";
}

// Paints the component and its children into a transparent image, so pixels can be read without a
// window on screen.
juce::Image snapshotOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// A volume that fills: from here on no file of this process grows past `bytes` (the writes
// fail as on a full disk), until the object goes.
struct FullDisk
{
    // A write past the limit raises SIGXFSZ, which ends the process by default. It is ignored
    // before the limit is set, so the write returns an error instead, as it would on a full disk.
    explicit FullDisk (juce::int64 bytes) : handler (std::signal (SIGXFSZ, SIG_IGN))
    {
        ::getrlimit (RLIMIT_FSIZE, &old);
        limit (bytes);
    }
    void limit (juce::int64 bytes)
    {
        // Starts from the old limits and lowers the soft one alone. Lowering the hard limit could
        // not be undone by an ordinary process, and the destructor has to restore it.
        rlimit full = old;
        full.rlim_cur = (rlim_t) bytes;
        ::setrlimit (RLIMIT_FSIZE, &full);
    }
    // The limit goes back before the handler. In the other order a write between the two calls
    // could still hit the limit and kill the process.
    ~FullDisk()
    {
        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, handler);
    }
    // What SIGXFSZ did before, put back at the end.
    void (*handler) (int);
    rlimit old {};
};

// Fills the disk during a take and follows the difference between what was played in and what the
// files hold: in the banner, the timeline, the filed length, a reload, and once there is space
// again.
TEST (MainRecording, DiskFullMidTakeShowsAndFilesWhatReachedTheDisk)
{
    Rig r (2);
    auto& m = r.m;
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    r.feed (200);
    // Waits for the writer to catch up, so the files hold these 200 blocks before the limit falls
    // and the length has a known minimum later.
    ASSERT_TRUE (waitUntil ([&] { return r.engine().recorder.written >= 200 * Rig::block; }, 5000));

    const auto folder = m.show->dir.getChildFile ("Audio/Prise 1");
    juce::int64 biggest = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        biggest = std::max (biggest, f.getSize());
    // The limit applies to each file, so it is set from the largest. The 256 KiB of room make the
    // failure come in the middle of later writes and not at the first one.
    auto full = std::make_unique<FullDisk> (biggest + 256 * 1024);
    // At most 400 rounds of 20 blocks, 2048000 samples for each track: far beyond 256 KiB even at
    // one byte a sample. The short sleep gives the writer time to reach the limit.
    for (int i = 0; i < 400 && ! r.engine().recorder.writeError.load(); ++i)
    {
        r.feed (20);
        juce::Thread::sleep (5);
    }
    ASSERT_TRUE (r.engine().recorder.writeError.load());
    r.feed (600); // the show goes on: three more seconds the files never get
    // written catches up with total even though the writes fail: it counts what the writer has
    // dealt with, not what is on disk. diskLength() gives the latter.
    ASSERT_TRUE (waitUntil ([&] { return r.engine().recorder.written >= r.engine().recorder.total.load(); }, 5000));
    m.timerCallback();
    EXPECT_EQ (m.alert, juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable."));
    EXPECT_TRUE (m.isRecording()) << "a write error does not stop the take";

    // The timeline draws as audio only what the files hold; the rest is said not recorded.
    const auto onDisk = m.diskLength();
    // 600 blocks are 153600 samples, 3.2 s, so a gap of more than 2 s must show between the files
    // and the take.
    EXPECT_LT (onDisk + 48000 * 2, m.takeLength());
    auto& view = m.arrange;
    ASSERT_TRUE (view.laneImage.isValid());
    // Draws the lanes at once, without waiting for a repaint, so the pixels read below match the
    // present state.
    view.render (0, view.laneImage.getWidth());
    // From a sample position to a column of the lane image: seconds from the left edge of the
    // view, scaled to points and then to physical pixels.
    const auto imageX = [&] (std::int64_t position) {
        return (int) std::floor (((double) position / 48000.0 - view.viewStart) * view.pixelsPerSecond * view.displayScale);
    };
    // The middle of the first track, where its quiet signal is drawn close to the centre line.
    const int y = (int) std::lround (view.trackHeight * view.displayScale / 2.0);
    // Two pixels before the take's end nothing reached the disk, so this is the colour of an empty
    // lane and the reference for every comparison below.
    const auto lane = view.laneImage.getPixelAt (imageX (m.takeLength()) - 2, y);
    EXPECT_NE (view.laneImage.getPixelAt (imageX (onDisk) / 2, y), lane) << "what reached the disk is drawn";
    // The two pixels left out at each end absorb the rounding of positions to columns.
    for (int x = imageX (onDisk) + 2; x < imageX (m.takeLength()) - 2; ++x)
        ASSERT_EQ (view.laneImage.getPixelAt (x, y), lane) << "drawn as audio past the disk's end at x " << x;
    const auto shot = snapshotOf (m);
    // Halfway through the unrecorded stretch and just above the bottom of the lanes. The view's
    // own offset is added because the picture is of the whole component.
    const juce::Point<int> notRecorded ((int) view.xOf ((double) (onDisk + m.takeLength()) / 2 / 48000.0) + view.getX(),
                                        view.laneArea.getBottom() - 4 + view.getY());
    EXPECT_GT (shot.getPixelAt (notRecorded.x, notRecorded.y).getRed(), lane.getRed()) << "marked in red";

    // STOP while not even date.json fits: the take is the files, both facts show.
    full->limit (16);
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());
    const auto& take = m.show->takes[0];
    EXPECT_FALSE (take.inProgress);
    std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
    // The tracks can stop at different lengths when the disk fills. A file the script cannot read
    // gives -1 and makes the checks below fail.
    for (const auto& t : take.tracks)
        shortest = std::min (shortest, wavFrames (m.show->dir.getChildFile (t.file)));
    EXPECT_EQ (take.length, shortest) << "the take is what every file holds";
    EXPECT_GE (take.length, 200 * Rig::block);
    EXPECT_LT (take.length, r.engine().recorder.total.load());
    const auto writeError = juce::String::fromUTF8 ("Erreur d'écriture pendant cette prise : vérifiez le disque et les fichiers.");
    const auto notes = "Impossible d'enregistrer les notes sur le disque : " + m.show->dir.getFullPathName();
    EXPECT_EQ (m.bannerText(), writeError + "\n" + notes);
    // The file still says what was written when the take began, since the save at STOP failed. The
    // memory and the disk disagree from here until space returns.
    EXPECT_EQ (jsonValues (r.dateJson(), { "prises.0.en_cours" }), strings ({ "true" }));
    // The length has changed with STOP, so the lanes are drawn again and must stay empty from the
    // filed length to the end of what was played in.
    view.render (0, view.laneImage.getWidth());
    for (int x = imageX (take.length) + 2; x < imageX (r.engine().recorder.total.load()); ++x)
        ASSERT_EQ (view.laneImage.getPixelAt (x, y), lane) << "after STOP, drawn as audio past the take at x " << x;

    // Never saved: the next loading still repairs the take from its files.
    {
        juce::StringArray problems;
        // A second Tour read from the same folder, with the limit still in force. date.json says
        // in progress, so the right length can only come from the WAV files.
        auto again = Tour::load (m.tour->dir, problems);
        ASSERT_FALSE (again->shows.empty());
        const auto& repaired = again->shows.front()->takes.at (0);
        EXPECT_FALSE (repaired.inProgress);
        EXPECT_EQ (repaired.length, take.length);
    }

    // Space again: the heartbeat files the take, the save error goes and the write error stays.
    full = nullptr;
    // Enough timer ticks for the periodic save to come round again. No click or edit is needed for
    // the take to be filed.
    for (int i = 0; i < 60; ++i)
        m.timerCallback();
    EXPECT_EQ (jsonValues (r.dateJson(), { "prises.0.en_cours", "prises.0.longueur" }),
               strings ({ "false", juce::String (take.length) }));
    EXPECT_EQ (m.bannerText(), writeError);
}

// Sets the recorder's counters by hand, which gives exact figures without a disk that is really
// slow. One block is fed before each tick so the take keeps advancing.
TEST (MainRecording, SlowDiskBannerGrowsAndWriteErrorWins)
{
    Rig r (2);
    auto& m = r.m;
    m.recordClicked();
    auto& rec = r.engine().recorder;
    // 120000 samples at 48 kHz, the 2.5 s of the banner.
    rec.lost = 48000 * 5 / 2;
    r.feed (1);
    m.timerCallback();
    EXPECT_EQ (m.alert, juce::String::fromUTF8 ("Disque trop lent : 2.5 s remplacées par du silence."));
    rec.lost = 48000 * 3;
    r.feed (1);
    m.timerCallback();
    EXPECT_EQ (m.alert, juce::String::fromUTF8 ("Disque trop lent : 3.0 s remplacées par du silence."));
    // The loss is still 3 s at this point: both problems hold and the write error is the one
    // shown.
    rec.writeError = true;
    r.feed (1);
    m.timerCallback();
    EXPECT_EQ (m.alert, juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable."));
    m.stopClicked();
    m.stopClicked();
    // The write error hid the loss in the banner but not in the take, which keeps its count for
    // the filed record and the status.
    EXPECT_EQ (m.show->takes[0].lost, 48000 * 3);
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Prise 1 enregistrée : 0:00, 2 pistes, 3.0 s perdues"));
}

TEST (MainRecording, TheFiledTakeIsSaidWithItsNumberDurationTracksAndLoss)
{
    Take take;
    take.id = 12;
    take.sampleRate = 44100;
    take.length = 44100 * 3725; // 1:02:05
    take.tracks.resize (1);
    EXPECT_EQ (MainComponent::filedText (take, 0), juce::String::fromUTF8 ("Prise 12 enregistrée : 1:02:05, 1 piste"));
    take.tracks.resize (48);
    // 22050 samples of silence and the 88200 passed as the second argument make 110250, which is
    // 2.5 s at 44.1 kHz.
    take.lost = 44100 / 2;
    EXPECT_EQ (MainComponent::filedText (take, 44100 * 2),
               juce::String::fromUTF8 ("Prise 12 enregistrée : 1:02:05, 48 pistes, 2.5 s perdues"))
        << "silence and what never reached the disk both count as lost";
}

// A single press at p, in the coordinates of c, to hand straight to mouseDown(). No window or real
// pointer is involved, and the component's own test of the position decides what was hit.
juce::MouseEvent clickAt (juce::Component& c, juce::Point<int> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p.toFloat(),
                             now, 1, false);
}

TEST (MainRecording, ABannerClickDismissesItExceptWhileTheTakeItWarnsAboutFails)
{
    Rig r (2);
    auto& m = r.m;
    // Reads bannerArea at each call, because it empties and comes back as banners go and appear.
    const auto click = [&] { m.mouseDown (clickAt (m, m.bannerArea.getCentre())); };

    m.tour->trackCount = 0;
    m.recordClicked();
    m.timerCallback();
    ASSERT_FALSE (m.bannerArea.isEmpty());
    m.mouseDown (clickAt (m, m.clockArea.getCentre()));
    EXPECT_TRUE (m.bannerText().isNotEmpty()) << "only a click on the banner";
    click();
    EXPECT_TRUE (m.bannerText().isEmpty());
    EXPECT_TRUE (m.bannerArea.isEmpty()) << "the banner's place goes back to the views";

    // There is still no track, so the same refusal comes back: dismissing a banner does not
    // silence the next one.
    m.recordClicked();
    ASSERT_TRUE (m.bannerText().startsWith ("Enregistrement impossible."));
    m.tour->trackCount = 2;
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    EXPECT_TRUE (m.bannerText().isEmpty()) << "the Record that succeeds clears the refusal";

    // Set by hand on the running take. The click that follows must change nothing, as the warning
    // still holds for what is being recorded.
    r.engine().recorder.writeError = true;
    r.feed (1);
    m.timerCallback();
    click();
    EXPECT_EQ (m.bannerText(), juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable."));
    m.stopClicked();
    m.stopClicked();
    // Stopping swaps the warning for one about the finished take, and that one can be dismissed.
    EXPECT_EQ (m.bannerText(), juce::String::fromUTF8 ("Erreur d'écriture pendant cette prise : vérifiez le disque et les fichiers."));
    click();
    EXPECT_TRUE (m.bannerText().isEmpty()) << "once the take has ended";
}

TEST (MainRecording, InterfaceWatch)
{
    const auto lostText = juce::String::fromUTF8 (
        "INTERFACE PERDUE. La prise est sauvegardée. L'enregistrement reprendra dès son retour.");
    {
        // A drop-out under 1.5 s is no loss; over it the take is filed and the wait begins.
        Rig r (2);
        auto& m = r.m;
        m.recordClicked();
        r.feed (10);
        // This tick lets the watch note the ten blocks. Otherwise the next one would see the take
        // advance and overwrite the time set by hand.
        m.timerCallback();
        // Moves the last advance into the past instead of waiting. 1400 ms and 1600 ms fall on
        // either side of the 1500 ms allowed.
        m.lastAdvance = juce::Time::currentTimeMillis() - 1400;
        m.timerCallback();
        EXPECT_TRUE (m.isRecording());
        m.lastAdvance = juce::Time::currentTimeMillis() - 1600;
        m.timerCallback();
        EXPECT_FALSE (m.isRecording());
        EXPECT_TRUE (m.waitingForDevice);
        EXPECT_EQ (m.alert, lostText);
        EXPECT_EQ (jsonValues (r.dateJson(), { "prises.0.en_cours", "prises.0.longueur" }),
                   strings ({ "false", juce::String (10 * Rig::block) }));

        // STOP cancels the wait (Record does the same, see below).
        m.stopClicked();
        EXPECT_FALSE (m.waitingForDevice);
        EXPECT_TRUE (m.alert.isEmpty());
    }
    {
        // Another rate under the take stops it at once.
        Rig r (2);
        auto& m = r.m;
        m.recordClicked();
        r.feed (4);
        AnnouncingDevice other ({ 0, 1 }, { 0, 1 }, 44100.0);
        // Tells the engine directly that a device is starting at 44.1 kHz under a 48 kHz take.
        // lastAdvance is left alone, so it is the rate and not a silence that stops the take.
        r.engine().audioDeviceAboutToStart (&other);
        m.timerCallback();
        EXPECT_FALSE (m.isRecording());
        EXPECT_TRUE (m.waitingForDevice);
        EXPECT_EQ (m.alert, lostText);
        m.recordClicked();
        EXPECT_FALSE (m.waitingForDevice);
        EXPECT_FALSE (m.isRecording()) << "Record while waiting only cancels the wait";
    }
}

// The title goes on in the resumed take only if the last one started belongs to the take that was
// lost.
TEST (MainRecording, OnlyATitleOfTheLostTakeResumesAtZero)
{
    Show date;
    // The lost take and the one that resumes it: with fewer than two there is nothing to carry a
    // title into.
    date.takes.resize (2);
    date.takes[0].id = 1;
    date.takes[1].id = 2;
    struct Case
    {
        const char* what;
        std::vector<SongStart> songs;
        int lost;
        juce::String title;
    };
    // lost is the number of the lost take, and 0 means none. In the third case take 2 was lost but
    // the last title is from take 1, so nothing resumes.
    const Case cases[] = {
        { "the lost take's running title", { { "Intro", 1, 0 }, { "Deux", 1, 9000 } }, 1, "Deux" },
        { "no title started", {}, 1, {} },
        { "the last title is a soundcheck's, from another take", { { "Balance", 1, 500 } }, 2, {} },
        { "nothing was lost", { { "Intro", 1, 0 } }, 0, {} },
    };
    for (const auto& c : cases)
    {
        date.songs = c.songs;
        EXPECT_EQ (MainComponent::titleToResume (&date, c.lost), c.title) << c.what;
    }
    date.takes.resize (1);
    date.songs = { { "Intro", 1, 0 } };
    EXPECT_EQ (MainComponent::titleToResume (&date, 1), "") << "a resumed take makes two";
    EXPECT_EQ (MainComponent::titleToResume (nullptr, 1), "");
}

TEST (MainRecording, DateQuestionOnlyForAnOlderDateThatHoldsTakes)
{
    Rig r (2);
    auto& m = r.m;
    r.record (4);
    // Ages the open date by hand: it already holds a take, and now it is no longer today's.
    m.show->date = "2020-01-01";

    juce::String title, message;
    juce::StringArray buttons;
    std::function<void (int)> answer;
    // Stands in for the dialog: keeps what would be shown and the callback, and returns at once.
    // The test then answers when it likes, as a user would.
    m.askQuestion = [&] (const juce::MessageBoxOptions& o, std::function<void (int)> a) {
        title = o.getTitle();
        message = o.getMessage();
        for (int i = 0; i < o.getNumButtons(); ++i)
            buttons.add (o.getButtonText (i));
        answer = std::move (a);
    };
    m.startRecording (false);
    EXPECT_FALSE (m.isRecording()) << "the question comes first";
    EXPECT_EQ (title, "La date ouverte est le " + m.show->label());
    EXPECT_EQ (message, juce::String::fromUTF8 ("Elle contient déjà un enregistrement. Où voulez-vous enregistrer ?"));
    EXPECT_EQ (buttons, strings ({ "Nouvelle date aujourd'hui", "Dans cette date", "Annuler" }));
    ASSERT_TRUE (answer != nullptr);
    // Answers follow the order of the buttons, 1 for a new date and 2 for this one, with 0 for the
    // last button, Annuler.
    answer (0);
    EXPECT_FALSE (m.isRecording()) << "Annuler records nothing";

    // Another day without a take, or today: no question.
    answer = nullptr;
    Rig fresh (2);
    // The copied function still refers to this test's variables, so a question from either
    // component ends up in the same answer.
    fresh.m.askQuestion = m.askQuestion;
    fresh.m.show->date = "2020-01-01";
    fresh.m.recordClicked();
    EXPECT_TRUE (fresh.m.isRecording());
    EXPECT_TRUE (answer == nullptr);

    // The date the question was about. The answer carries it along so it can be compared with the
    // date open by then.
    const Show* asked = m.show;
    m.dateQuestionAnswered (2, "2099-01-01", asked);
    EXPECT_TRUE (m.isRecording());
    EXPECT_EQ (m.show, asked);
    EXPECT_EQ (m.takeId, 2);
    m.stopClicked();
    m.stopClicked();

    const auto dates = m.tour->shows.size();
    // Answer 1 adds a date with the day given and records there. Its takes are numbered from 1
    // again, and the venue is not copied.
    m.dateQuestionAnswered (1, "2099-01-01", asked);
    ASSERT_TRUE (m.isRecording());
    EXPECT_EQ (m.tour->shows.size(), dates + 1);
    EXPECT_EQ (m.show->date, "2099-01-01");
    EXPECT_TRUE (m.show->venue.isEmpty());
    EXPECT_EQ (m.takeId, 1);

    // An answer that arrives once a take runs, or after another date was opened, does nothing.
    m.dateQuestionAnswered (1, "2099-01-02", asked);
    EXPECT_EQ (m.tour->shows.size(), dates + 1);
    m.stopClicked();
    m.stopClicked();
    // No take runs now, but the open date is the new one and no longer the one asked about, so
    // recording here would go to a date the user did not choose.
    m.dateQuestionAnswered (2, "2099-01-01", asked);
    EXPECT_FALSE (m.isRecording());
}

TEST (MainRecording, DestructionFilesTheTakeWithoutStartingAPeaksBuild)
{
    // While the component goes, the take is filed but never opened: opening may start a peaks
    // build after the builder was stopped for good.
    {
        Rig r (2);
        r.m.recordClicked();
        r.feed (1);
        // Sets the flag by hand so that the state just after the stop can be examined while the
        // component still exists.
        r.m.closing = true;
        r.m.stopRecording();
        EXPECT_FALSE (r.m.builder.isThreadRunning());
        // A negative progress is the value when no build is under way.
        EXPECT_LT (r.m.buildProgress.load(), 0.0f);
        EXPECT_FALSE (r.engine().player.numChannels.load() > 0) << "a closing component opens no take";
        r.m.closing = false;
    }
    {
        Rig r (2);
        r.m.recordClicked();
        r.feed (1);
        r.m.stopRecording();
        EXPECT_EQ (r.engine().player.numChannels.load(), 2) << "outside destruction the take opens";
    }
    {
        Rig r (3);
        r.m.recordClicked();
        r.feed (30);
        // Taken while the component is alive, because dateJson() goes through it and the next line
        // destroys it.
        const auto json = r.dateJson();
        // Destroys the component in the middle of a take. The engine belongs to the harness and
        // outlives it, so it can still be asked whether it records.
        r.harness.main = nullptr;
        EXPECT_EQ (jsonValues (json, { "prises.0.en_cours", "prises.0.longueur" }),
                   strings ({ "false", juce::String (30 * Rig::block) }));
        EXPECT_FALSE (r.engine().recorder.recording.load());
        EXPECT_FALSE (displayKeptAwake());
    }
}

TEST (MainTransport, PlayPauseHomeStopAndTheReturnPoint)
{
    Rig r (2);
    auto& m = r.m;
    r.record (400); // 102400 samples
    auto& player = r.engine().player;
    // Copies the last request under its lock, since the player shares it with another thread.
    const auto requested = [&] {
        const std::lock_guard<std::mutex> g (player.requestLock);
        return player.requested;
    };

    m.seek (5000);
    EXPECT_FALSE (m.playerPlaying());
    EXPECT_EQ (m.returnPoint, 5000);
    EXPECT_EQ (m.currentPosition(), 5000);

    m.togglePlay();
    EXPECT_TRUE (m.playerPlaying());
    // A span is the start followed by the two ends of the loop, both 0 when nothing loops.
    EXPECT_EQ (requested(), (Player::Span { 5000, 0, 0 }));
    m.togglePlay();
    EXPECT_FALSE (m.playerPlaying());

    // Play at the end of the take starts again from 0.
    m.seek (102400);
    m.togglePlay();
    EXPECT_EQ (requested().start, 0);
    EXPECT_EQ (m.returnPoint, 0);

    // While playing, seek and Home move and keep playing.
    m.seek (7000);
    // A seek during playback is a new start: it moves the return point as well, which is what STOP
    // uses further down.
    EXPECT_TRUE (m.playerPlaying());
    EXPECT_EQ (requested().start, 7000);
    EXPECT_EQ (m.returnPoint, 7000);
    m.homeClicked();
    EXPECT_EQ (requested().start, 0);
    EXPECT_EQ (m.returnPoint, 0);

    // STOP goes back to where playback last started.
    m.seek (9000);
    m.stopClicked();
    EXPECT_FALSE (m.playerPlaying());
    EXPECT_EQ (m.currentPosition(), 9000);

    // Nothing plays while recording.
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    // Three ways to start or move playback, all during a take. None may leave a start request for
    // the player to pick up.
    m.togglePlay();
    m.homeClicked();
    m.seek (100);
    EXPECT_FALSE (player.startRequested.load());
}

TEST (MainTransport, LoopsLongerThanFourFadesOnly)
{
    Rig r (2);
    auto& m = r.m;
    r.record (400);
    auto& player = r.engine().player;
    const auto requested = [&] {
        const std::lock_guard<std::mutex> g (player.requestLock);
        return player.requested;
    };
    // Read from the player, so the limit cases below move with the fade length.
    const auto fades = 4 * (std::int64_t) player.fadeLength; // 960 by default

    struct Case
    {
        std::int64_t start, end, from;
        Player::Span span;
    };
    const Case cases[] = {
        { 1000, 1000 + fades, 1500, { 1500, 0, 0 } },            // 960 samples: no loop
        { 1000, 1000 + fades + 1, 1500, { 1500, 1000, 1961 } },  // 961: a loop
        { 1000, 5000, 8000, { 1000, 1000, 5000 } },              // outside the range: from its start
        { 90000, 200000, 95000, { 95000, 90000, 102400 } },      // clamped to the take
    };
    for (const auto& c : cases)
    {
        // Put back by hand: setLoop() switches the loop on for a first range only, and a range
        // left from the previous case would make this one a redraw.
        m.loopOn = false;
        m.loopStart = m.loopEnd = 0;
        m.setLoop (c.start, c.end);
        // Holds for the 960 sample range too: the switch is on and the range kept, but playback
        // ignores a range that short.
        EXPECT_TRUE (m.loopOn) << "a first range switches the loop on";
        m.playFrom (c.from);
        EXPECT_EQ (requested(), c.span) << c.start << ".." << c.end << " from " << c.from;
        // Stops playback, so each case starts from rest.
        m.togglePlay();
    }

    // Redrawing a range keeps the user's choice; switching on while playing restarts in the range.
    m.loopClicked();
    EXPECT_FALSE (m.loopOn);
    m.setLoop (2000, 6000);
    EXPECT_FALSE (m.loopOn);
    m.playFrom (8000);
    EXPECT_EQ (requested(), (Player::Span { 8000, 0, 0 }));
    // Playback was asked to start at 8000, outside 2000 to 6000, so switching the loop on sends it
    // to the start of the range.
    m.loopClicked();
    EXPECT_EQ (requested(), (Player::Span { 2000, 2000, 6000 }));
}

TEST (MainTransport, AnotherRateIsRefusedWithItsBanner)
{
    Rig r (2, 44100.0);
    r.record (40);
    AnnouncingDevice at48 ({ 0, 1 }, { 0, 1 }, 48000.0);
    // The take stays at 44.1 kHz while the engine is told the device now runs at 48 kHz.
    r.engine().audioDeviceAboutToStart (&at48);
    r.m.playFrom (0);
    EXPECT_FALSE (r.m.playerPlaying());
    EXPECT_EQ (r.m.alert, juce::String::fromUTF8 (
                              "Cette prise est en 44.1 kHz : réglez l'interface sur cette fréquence pour l'écouter."));

    // With no interface at all the banner says so, not that the rate is wrong.
    r.engine().audioDeviceStopped();
    r.m.playFrom (0);
    EXPECT_FALSE (r.m.playerPlaying());
    EXPECT_EQ (r.m.alert, "Aucune interface audio active : OPTIONS > Interface audio.");
}

TEST (MainTitles, SongStartsAndMarkers)
{
    Rig r (2);
    auto& m = r.m;
    m.show->setlist = { "Intro", "Ballade", "Final" };
    r.record (400);
    const auto json = r.dateJson();

    m.seek (4800);
    m.startSong ("Intro", -1);
    m.startSong ("Ballade", 20000);
    // The first Intro, at 4800, is replaced and not kept beside the new one, so two starts remain
    // instead of three.
    m.startSong ("Intro", 30000); // once per take outside a recording: the old start goes
    ASSERT_EQ (m.show->songs.size(), 2u);
    EXPECT_EQ (m.show->songs[0].title, "Ballade");
    EXPECT_EQ (m.show->songs[1].position, 30000);
    EXPECT_EQ (jsonValues (json, { "len:titres", "titres.1.titre", "titres.1.position" }),
               strings ({ "2", "\"Intro\"", "30000" }));
    m.startSong ({}, 100);
    EXPECT_EQ (m.show->songs.size(), 2u);

    // Markers are numbered per take, placed at the current position, clamped to the take.
    const auto id = m.addMarker (-1);
    // A random UUID as 32 hex digits without dashes: the 13th digit is the version, 4, and the
    // 17th holds the variant, 8 to b.
    EXPECT_TRUE (std::regex_match (id.toStdString(), std::regex ("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << id;
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Marqueur 1 à 0:00"));
    // -1 asks for the current position, still 4800 from the seek above. Starting titles did not
    // move it.
    EXPECT_EQ (m.show->markers.back().position, 4800);
    m.addMarker (48000 * 2);
    EXPECT_EQ (m.status, juce::String::fromUTF8 ("Marqueur 2 à 0:02"));
    // About a thousand million samples, far past the end, so the marker lands on the take's last
    // position, 102400.
    m.addMarker (1 << 30);
    EXPECT_EQ (m.show->markers.back().position, 102400);
    EXPECT_EQ (jsonValue (json, "len:marqueurs"), "3");

    m.renameMarker (id, "  Larsen  ");
    EXPECT_EQ (jsonValue (json, "marqueurs.0.nom"), "\"Larsen\"");
    // Names are trimmed before use, and one that is blank after that is ignored, leaving the old
    // name.
    m.renameMarker (id, "   ");
    EXPECT_EQ (m.show->markers[0].name, "Larsen");
    m.setMarkerResolved (id, true);
    EXPECT_EQ (jsonValue (json, "marqueurs.0.regle"), "true");
    EXPECT_GT (m.show->markers[0].resolvedAt, 0);
    m.removeMarker (id);
    EXPECT_EQ (jsonValue (json, "len:marqueurs"), "2");
    // Two markers are left after the removal, so the count gives 3 again. Names can therefore
    // repeat within a take, and the id is what rename and remove go by.
    m.addMarker (0);
    EXPECT_EQ (m.show->markers.back().name, "Marqueur 3") << "one more than the take's markers";

    // During a take, N starts the next title at the recording position, repeats allowed.
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    r.feed (10);
    // The last title started was Intro, so the key takes the one after it in the setlist. The
    // start is filed under take 2 at the 2560 samples recorded so far.
    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('n')));
    EXPECT_EQ (m.show->songs.back().title, "Ballade");
    EXPECT_EQ (m.show->songs.back().take, 2);
    EXPECT_EQ (m.show->songs.back().position, 10 * Rig::block);
    // The same title twice in a running take keeps both starts: two from take 1 and two from take
    // 2 make four.
    m.startSong ("Ballade", 5);
    EXPECT_EQ (m.show->songs.size(), 4u);
    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('m')));
    EXPECT_EQ (m.show->markers.back().take, 2);
    // Numbering begins again with each take, although take 1 already has three markers.
    EXPECT_EQ (m.show->markers.back().name, "Marqueur 1");
    EXPECT_EQ (m.show->markers.back().position, 10 * Rig::block);
    // Saves made during a take go through another thread. Without the flush the file could still
    // lack the last marker when it is read.
    m.saves.flush(); // the saver thread's turn, however busy the machine
    EXPECT_EQ (jsonValue (json, "len:marqueurs"), "4") << "saved during the take";
}
} // namespace
