// The copy of every take in a second folder, from the main component with a device driven by
// hand: the setting and its refusals, the copy's files and date files, the comparison, the
// missing copy, the banners and the crash repair.
#include "controller/MirrorControl.h"
#include "controller/MirrorText.h"
#include "model/Json.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// The expected messages hold accents, which juce::String's plain const char* constructor doesn't
// decode as UTF-8, so each accented literal goes through here.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Drives the base rig's main component with a predictable signal. The fed counter is both the
// phase of that signal and the frame count the waits compare with what the copy has on disk.
struct Rig : DeviceRig
{
    Rig() : DeviceRig (3) {}

    // Fills and delivers blocks with no pause for the copy's writer. Tests that call it directly
    // either stay short, wait on framesOnDisk themselves, or have no copy to wait for.
    void feed (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // A ramp of 512 steps from -0.25 to just under 0.25. It runs on across blocks through
            // fed, and each channel is shifted by 37 frames so that tracks differ: at frame 0,
            // channel 0 gives -0.25 and channel 1 gives 37/1024 - 0.25, about -0.214.
            for (int c = 0; c < inputs.getNumChannels(); ++c)
                for (int i = 0; i < block; ++i)
                    inputs.setSample (c, i, (float) ((fed + i + c * 37) % 512) / 1024.0f - 0.25f);
            deliver();
            fed += block;
        }
    }

    // Faster than real time, the copy would drop what its queue can't hold: a take longer than
    // the queue waits for the copy every 50 blocks, as an interface's pace would.
    void feedWithCopy (int blocks)
    {
        // 120 blocks would go as 50, 50 and 20, with a wait after each group.
        for (int done = 0; done < blocks; done += 50)
        {
            feed (std::min (50, blocks - done));
            const auto target = fed;
            // The wait also ends when there is no copy or it has stopped copying, since
            // framesOnDisk would then never reach the target. A failed ASSERT leaves this function
            // only, so the calling test goes on.
            ASSERT_TRUE (waitUntil ([&] { return m.copy == nullptr || ! m.copy->copying || m.copy->mirror.framesOnDisk.load() >= target; },
                                    20000));
        }
    }

    void record (int blocks)
    {
        // Records a whole take. The tick before the stop lets the component see the state of the
        // recording while it still runs, and the end is checked only after the second click on
        // Stop.
        m.recordClicked();
        ASSERT_TRUE (m.isRecording()) << m.alert;
        feedWithCopy (blocks);
        m.timerCallback();
        m.stopClicked();
        m.stopClicked();
        ASSERT_FALSE (m.isRecording());
    }

    // Ticks until the comparison after the stop has reported.
    bool checked()
    {
        // The tick sits inside the condition because the report is handled there, not by the wait
        // itself. Both flags have to be down: finishing covers the closing of the copy, checking
        // the comparison. With no copy at all this runs to the timeout and returns false.
        return waitUntil ([&] {
            m.timerCallback();
            return m.copy != nullptr && ! m.copy->finishing && ! m.copy->checking;
        }, 20000);
    }

    // Only a path: each test creates the folder itself, or leaves it out. It lies in the same
    // temporary folder as the recordings, hence the same-disk warning expected below.
    juce::File copyRoot = temp / "copie";
    // Frames per channel delivered since the rig was built. It isn't reset between takes; each
    // test here records just one.
    std::int64_t fed = 0;
};

// The result of the load is not reported: a missing file gives an empty block, and two missing
// files compare equal. Check a size too where existence matters.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}
} // namespace

TEST (MirrorText, TheCopysBannerSaysWhatSurvives)
{
    using mirror::Health;
    // The cases fix the priorities: without a copy the text stays empty even if the main is full,
    // and a failed copy is reported as failed even with 48000 frames dropped. Dropped frames show
    // only when both sides are healthy: 72000 frames give 1.5 s, so 48000 to the second.
    const struct
    {
        Health main, copy;
        bool copying;
        std::int64_t dropped;
        const char* text;
    } cases[] = {
        { Health::healthy, Health::healthy, true, 0, "" },
        { Health::full, Health::healthy, false, 0, "" }, // no copy: the main's banners as they were
        { Health::healthy, Health::full, true, 0,
          "Copie de secours en échec (disque plein) : l'enregistrement continue dans le dossier principal." },
        { Health::healthy, Health::gone, true, 48000,
          "Copie de secours en échec (dossier disparu) : l'enregistrement continue dans le dossier principal." },
        { Health::full, Health::healthy, true, 0,
          "Dossier principal en échec (disque plein) : l'enregistrement continue dans la copie de secours." },
        { Health::error, Health::full, true, 0,
          "Dossier principal (écriture impossible) et copie de secours (disque plein) en échec : plus rien n'est enregistré." },
        { Health::healthy, Health::healthy, true, 72000, "Copie de secours trop lente : 1.5 s remplacées par du silence dans la copie." },
    };
    for (const auto& c : cases)
    {
        mirror::BannerState state;
        state.main = c.main;
        state.copy = c.copy;
        state.copying = c.copying;
        state.copyDropped = c.dropped;
        EXPECT_EQ (mirror::banner (state), u8 (c.text));
    }
    EXPECT_EQ (mirror::checkReport ({}), u8 ("copie vérifiée"));
    // Tracks are passed with their path inside the date folder, but the report keeps the file
    // names alone.
    EXPECT_EQ (mirror::checkReport (juce::StringArray { "Audio/Prise 1/INPUT 01.wav", "Audio/Prise 1/INPUT 03.wav" }),
               u8 ("Copie de secours différente : INPUT 01.wav, INPUT 03.wav"));
    EXPECT_EQ (mirror::infoLine (false, 0, 2, 24, 48000), "COPIE absente");
    // 10 tracks of 24 bits at 48000 Hz take 10 * 3 * 48000 = 1,440,000 bytes a second, so
    // 2,880,000,000 bytes last 2000 s, shown as 0 h 33 with the 20 seconds left out.
    EXPECT_EQ (mirror::infoLine (true, 2880000000, 10, 24, 48000), "COPIE 2.9 Go  0 h 33");
}

TEST (MainMirror, UnfitFoldersAreRefusedAndNothingIsWritten)
{
    Rig r;
    auto& m = r.m;
    const auto root = m.rootDir;
    // Both ways of nesting are refused, the copy inside the recordings and the recordings inside
    // the copy, as well as the same folder and an absent one.
    const struct
    {
        juce::File folder;
        const char* start;
    } cases[] = {
        { r.temp / "absent", "Copie de secours refusée : ce dossier n'existe pas" },
        { root, "Copie de secours refusée : c'est le dossier des enregistrements." },
        { m.tour->dir, "Copie de secours refusée : ce dossier est dans le dossier des enregistrements." },
        { r.temp.file(), "Copie de secours refusée : le dossier des enregistrements est dans ce dossier." },
    };
    for (const auto& c : cases)
    {
        // Counted recursively before the call, so a file or folder left behind by a refused choice
        // shows up in the second count.
        const auto before = c.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        EXPECT_FALSE (m.useMirrorFolder (c.folder));
        EXPECT_TRUE (m.alert.startsWith (u8 (c.start))) << m.alert;
        EXPECT_EQ (m.mirrorRoot(), juce::File());
        EXPECT_EQ (r.harness.properties->getValue (settings::copieSecours), "");
        EXPECT_EQ (c.folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << c.folder.getFullPathName();
    }
}

TEST (MainMirror, ATakeIsCopiedWithItsDateFilesAndTheComparisonSaysSo)
{
    Rig r;
    auto& m = r.m;
    r.copyRoot.createDirectory();
    ASSERT_TRUE (m.useMirrorFolder (r.copyRoot));
    // This is a warning, not a refusal: the folder was accepted and is stored in the settings.
    EXPECT_EQ (m.alert, u8 ("Copie de secours sur le même disque que les enregistrements : elle ne protège que d'un fichier effacé."));
    EXPECT_EQ (r.harness.properties->getValue (settings::copieSecours), r.copyRoot.getFullPathName());
    EXPECT_TRUE (m.mirrorInfo (3, 24, 48000).contains ("COPIE"));

    r.record (400);
    ASSERT_TRUE (r.checked());
    EXPECT_EQ (m.status, u8 ("copie vérifiée"));
    const auto& take = m.show->takes.back();
    // Read after the comparison has reported. For a take without incident, the failure position
    // stays at -1 and no frame is lost.
    EXPECT_EQ (take.copyChecked, 1);
    EXPECT_EQ (take.mainFailedAt, -1);
    EXPECT_EQ (take.copyLost, 0);

    // The copy repeats the layout of the recordings, tour folder then date folder, under its own
    // root.
    const auto copyDate = m.mirrorFolderOf (m.show->dir);
    EXPECT_EQ (copyDate, r.copyRoot.getChildFile (m.tour->dir.getFileName()).getChildFile (m.show->dir.getFileName()));
    // The copy's date and tour files are written through its own save queue, so it is emptied
    // before they are read.
    m.copy->saves.flush();
    for (const auto& t : take.tracks)
    {
        EXPECT_EQ (bytesOf (copyDate.getChildFile (t.file)), bytesOf (m.show->dir.getChildFile (t.file))) << t.file;
        // 400 blocks of 256 frames at 3 bytes make 307,200 bytes of audio. The file must be larger
        // because of its header, which also rules out two empty files comparing equal.
        EXPECT_GT (copyDate.getChildFile (t.file).getSize(), 400 * 256 * 3);
    }
    EXPECT_EQ (bytesOf (peaksFile (copyDate, take)), bytesOf (peaksFile (m.show->dir, take)));
    // The copy's date and tour files are the main's, and open as a storage folder of their own.
    EXPECT_EQ (bytesOf (copyDate.getChildFile ("date.json")), bytesOf (m.show->dir.getChildFile ("date.json")));
    EXPECT_EQ (bytesOf (copyDate.getParentDirectory().getChildFile ("tournee.json")), bytesOf (m.tour->dir.getChildFile ("tournee.json")));
    juce::StringArray problems;
    const auto copyTour = Tour::load (copyDate.getParentDirectory(), problems);
    ASSERT_EQ (copyTour->shows.size(), 1u);
    EXPECT_EQ (copyTour->shows[0]->takes.back(), take);

    // A byte changed in the copy after the stop: the comparison names that file.
    const auto changed = copyDate.getChildFile (take.tracks[1].file);
    {
        // Overwrites one byte in place, so the length stays the same and only a comparison of
        // contents can find it. The inner scope closes the stream, and so flushes it, before the
        // check reads the file.
        juce::FileOutputStream out (changed);
        out.setPosition (changed.getSize() - 5);
        out.writeByte (0x55);
    }
    MirrorCheck check;
    juce::StringArray files;
    for (const auto& t : take.tracks)
        files.add (t.file);
    // Runs a comparison apart from the component's own. It works in the background, hence the wait
    // on ready(), and names files by the same relative paths it was given.
    check.begin (m.show->dir, copyDate, files);
    ASSERT_TRUE (waitUntil ([&] { return check.ready(); }, 20000));
    EXPECT_EQ (check.differing(), juce::StringArray { take.tracks[1].file });
}

TEST (MainMirror, AMissingCopyRecordsToTheMainAndSaysSo)
{
    Rig r;
    auto& m = r.m;
    r.copyRoot.createDirectory();
    ASSERT_TRUE (m.useMirrorFolder (r.copyRoot));
    // Emptied before the folder is deleted, so that no pending save is still writing there or
    // brings it back.
    m.copy->saves.flush();
    r.copyRoot.deleteRecursively();

    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    EXPECT_EQ (m.alert, u8 ("Copie de secours introuvable : cette prise est enregistrée dans le dossier principal seulement."));
    EXPECT_EQ (m.mirrorInfo (3, 24, 48000), "   COPIE absente");
    r.feed (100);
    m.stopClicked();
    m.stopClicked();
    // Recording without the copy must not recreate its folder.
    EXPECT_FALSE (r.copyRoot.exists());
    ASSERT_EQ (m.show->takes.size(), 1u);
    EXPECT_GT (m.show->takes[0].length, 0);
}

TEST (MainMirror, TheCopysFailureIsBanneredAndFiledWhileTheMainGoesOn)
{
    Rig r;
    auto& m = r.m;
    r.copyRoot.createDirectory();
    ASSERT_TRUE (m.useMirrorFolder (r.copyRoot));
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    r.feed (200);
    const auto copyDate = m.mirrorFolderOf (m.show->dir);
    // 51,200 frames are on disk before the folder goes, which is what makes the lower bound on
    // copyFailedAt below hold.
    ASSERT_TRUE (waitUntil ([&] { return m.copy->mirror.framesOnDisk.load() >= 200 * 256; }, 20000));
    copyDate.getChildFile ("Audio").deleteRecursively();
    // The loss is noticed only while audio keeps coming, so each try feeds 20 more blocks until
    // the copy reports its failure.
    ASSERT_TRUE (waitUntil ([&] {
        r.feed (20);
        return m.copy->mirror.failed();
    }, 20000));
    m.timerCallback();
    EXPECT_EQ (m.alert, u8 ("Copie de secours en échec (dossier disparu) : l'enregistrement continue dans le dossier principal."));
    EXPECT_GE (m.show->takes[0].copyFailedAt, 200 * 256);
    // The main's date file has its own save queue, separate from the copy's.
    m.saves.flush();
    EXPECT_EQ (jsonValues (m.show->dir.getChildFile ("date.json"), { "prises.0.copie_echec" })[0],
               juce::String (m.show->takes[0].copyFailedAt));
    m.stopClicked();
    m.stopClicked();
    EXPECT_FALSE (m.show->takes[0].inProgress);
}

TEST (MainMirror, ATakeLeftInProgressIsRepairedInTheCopyToo)
{
    Rig r;
    auto& m = r.m;
    r.copyRoot.createDirectory();
    // As the settings file gives it at a start: the copy holds nothing of the tour yet.
    r.harness.properties->setValue (settings::copieSecours, r.copyRoot.getFullPathName());
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    r.feed (100);
    m.copy->saves.flush();
    const auto copyDate = m.mirrorFolderOf (m.show->dir);
    // What a crash leaves: the copy's date file with the take in progress.
    ASSERT_EQ (jsonValues (copyDate.getChildFile ("date.json"), { "prises.0.en_cours" })[0], "true");
    // Kept as text while the take is in progress, then put back after a normal stop: the audio is
    // complete but the date file is the one a crash would leave.
    const auto dateFile = copyDate.getChildFile ("date.json").loadFileAsString();
    m.stopClicked();
    m.stopClicked();
    ASSERT_TRUE (r.checked());
    // A save still queued here could overwrite the old date file put back on the next line.
    m.copy->saves.flush();
    copyDate.getChildFile ("date.json").replaceWithText (dateFile);

    const auto tourDir = m.tour->dir; // openTour replaces the tour
    m.openTour (tourDir);
    // Read with no flush, so the repair has to be on disk by the time openTour returns. The length
    // is that of the 25,600 frames fed.
    const auto values = jsonValues (copyDate.getChildFile ("date.json"), { "prises.0.en_cours", "prises.0.recuperee", "prises.0.longueur" });
    EXPECT_EQ (values[0], "false");
    EXPECT_EQ (values[1], "true");
    EXPECT_EQ (values[2], juce::String (100 * 256));
}

TEST (MainMirror, AfterTheMainFailedTheTakeOpensFromTheCopy)
{
    Rig r;
    auto& m = r.m;
    r.copyRoot.createDirectory();
    ASSERT_TRUE (m.useMirrorFolder (r.copyRoot));
    m.recordClicked();
    ASSERT_TRUE (m.isRecording());
    r.feed (100);
    // The copy holds the first 25,600 frames before the main is made to fail.
    ASSERT_TRUE (waitUntil ([&] { return m.copy->mirror.framesOnDisk.load() >= 100 * 256; }, 20000));
    r.harness.engine.recorder.writeError = true; // what a failed write of the main sets
    r.feed (100);
    m.timerCallback();
    EXPECT_EQ (m.alert, u8 ("Dossier principal en échec (écriture impossible) : l'enregistrement continue dans la copie de secours."));
    m.stopClicked();
    m.stopClicked();
    const auto& take = m.show->takes[0];
    // The failure is placed at the 25,600 frames recorded before it, while the length counts all
    // 51,200, since the copy went on.
    EXPECT_EQ (take.mainFailedAt, 100 * 256);
    EXPECT_EQ (take.length, 200 * 256);

    // The main's files are gone: the take still opens, from the copy, once the copy is closed.
    m.show->dir.getChildFile ("Audio").deleteRecursively();
    // The take can open from the copy only once its files are closed, so this comes before the
    // folder and player checks.
    ASSERT_TRUE (r.checked());
    const auto copyDate = m.mirrorFolderOf (m.show->dir);
    EXPECT_EQ (m.takeFolder (take), copyDate);
    EXPECT_TRUE (m.playerLoaded());
    m.copy->saves.flush();
    const auto values = jsonValues (copyDate.getChildFile ("date.json"), { "prises.0.principal_echec", "prises.0.longueur" });
    EXPECT_EQ (values[0], juce::String (100 * 256));
    EXPECT_EQ (values[1], juce::String (200 * 256));
}
