#include "tests/gui/MainComponentHarness.h"

#include "model/Json.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

const juce::String lyonFolder = "2024-06-22 Lyon";

// Pumps the message loop until the open take's peaks build has ended and been handed over.
bool buildEnded (MainComponent& m)
{
    return pumpUntil ([&] { return m.buildProgress.load() < 0.0f; });
}

// A store's columns so far, read under its lock: a builder may still be adding to it.
std::int64_t columnCount (const TrackPeaks& store)
{
    const juce::ScopedLock lock (store.lock);
    return store.count;
}

TEST (Opening, EmptyRootCreatesAFirstTourWithTodaysDate)
{
    TempDir temp;
    const auto root = temp / "Rangement"; // does not exist yet
    MainHarness h (root);
    auto& m = *h.main;

    ASSERT_NE (m.tour, nullptr);
    EXPECT_EQ (m.tour->dir, root.getChildFile (juce::String::fromUTF8 ("Ma tournée")));
    EXPECT_EQ (m.tour->name, juce::String::fromUTF8 ("Ma tournée"));
    EXPECT_TRUE (m.tour->dir.getChildFile ("tournee.json").existsAsFile());
    ASSERT_EQ (m.tour->shows.size(), 1u);
    ASSERT_NE (m.show, nullptr);
    EXPECT_EQ (m.show->date, juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    EXPECT_TRUE (m.show->dir.getChildFile ("date.json").existsAsFile());
    EXPECT_EQ (m.takeId, 0);
    EXPECT_TRUE (m.alert.isEmpty());
    EXPECT_EQ (h.properties->getValue ("derniereTournee"), m.tour->dir.getFullPathName());
    EXPECT_EQ (m.tourButton.getButtonText(), m.tour->name);
    EXPECT_EQ (m.showButton.getButtonText(), m.show->label());
}

TEST (Opening, UnreachableRootFallsBackToTheTemporaryFolder)
{
    TempDir temp;
    const auto blocker = temp / "fichier";
    ASSERT_TRUE (blocker.replaceWithText ("pas un dossier"));
    const auto tmp = temp / "tmp";
    ASSERT_TRUE (tmp.createDirectory().wasOk());
    const juce::String previous = std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "";
    setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);

    {
        MainHarness h (blocker.getChildFile ("racine"));
        EXPECT_EQ (h.main->alert, "Dossier de rangement inaccessible : " + blocker.getChildFile ("racine").getFullPathName());
        EXPECT_EQ (h.main->rootDir, tmp.getChildFile ("ORVO Ravelo"));
        ASSERT_NE (h.main->tour, nullptr);
        EXPECT_TRUE (h.main->tour->dir.isAChildOf (tmp.getChildFile ("ORVO Ravelo")));
        EXPECT_NE (h.main->show, nullptr);
    }

    if (previous.isEmpty())
        unsetenv ("TMPDIR");
    else
        setenv ("TMPDIR", previous.toRawUTF8(), 1);
}

TEST (Opening, LastTourIsReopenedIgnoringCaseAndADeletedOneGivesTheFirst)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");

    struct Case
    {
        juce::String last, expectedName;
    };
    const Case cases[] = {
        { root.getChildFile ("beta").getFullPathName(), "Beta" },     // case of the path ignored
        { root.getChildFile ("Disparue").getFullPathName(), "Alpha" }, // deleted tour: first in path order
        { {}, "Alpha" },                                               // never set
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.last.toStdString());
        MainHarness h (root, [&] (juce::PropertiesFile& p) {
            if (c.last.isNotEmpty())
                p.setValue ("derniereTournee", c.last);
        });
        ASSERT_NE (h.main->tour, nullptr);
        EXPECT_EQ (h.main->tour->name, c.expectedName);
        EXPECT_EQ (h.properties->getValue ("derniereTournee"), h.main->tour->dir.getFullPathName());
    }
}

TEST (Opening, MostRecentDateOnItsLastTakeWithTwoMissingFilesReported)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;

    ASSERT_EQ (m.tour->name, "Alpha");
    ASSERT_NE (m.show, nullptr);
    EXPECT_EQ (m.show->date, "2024-06-22");
    EXPECT_EQ (m.show->dir.getFileName(), lyonFolder);
    EXPECT_EQ (m.takeId, 2);
    EXPECT_EQ (m.takeButton.getButtonText(), "Prise 2");
    EXPECT_TRUE (m.takeButton.isEnabled());

    // Files 2 and 4 of the take are missing: it opens all the same and says which.
    EXPECT_EQ (m.status, "2 piste(s) introuvable(s) : 02 Snare.wav, 04 Voix.wav");
    EXPECT_EQ (m.statusTicks, 150);
    EXPECT_EQ (h.engine.player.numChannels.load(), 4);
    EXPECT_EQ (h.engine.playTracks, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (m.playButton.isEnabled());
    EXPECT_TRUE (m.homeButton.isEnabled());
    EXPECT_TRUE (m.stopButton.isEnabled());
    EXPECT_EQ (m.takeLength(), 24000);

    // No file opens at all: the other message.
    m.openTake (1);
    EXPECT_EQ (m.status, "Fichiers audio introuvables dans " + lyonFolder);
    EXPECT_EQ (h.engine.player.numChannels.load(), 0);
    EXPECT_FALSE (m.playButton.isEnabled());
    EXPECT_EQ (m.takeLength(), 48000);

    // An id that names no take leaves nothing open.
    m.openTake (9);
    EXPECT_EQ (m.openTakeRecord(), nullptr);
    EXPECT_EQ (m.takeButton.getButtonText(), "Aucune prise");
    EXPECT_TRUE (h.engine.playTracks.empty());
}

TEST (Opening, DateWithoutTakesDisablesTheTransport)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root, [&] (juce::PropertiesFile& p) {
        p.setValue ("derniereTournee", root.getChildFile ("Beta").getFullPathName());
    });
    auto& m = *h.main;

    ASSERT_EQ (m.tour->name, "Beta");
    ASSERT_NE (m.show, nullptr);
    EXPECT_EQ (m.show->date, "2024-07-01");
    EXPECT_EQ (m.takeId, 0);
    EXPECT_EQ (m.takeButton.getButtonText(), "Aucune prise");
    EXPECT_FALSE (m.takeButton.isEnabled());
    EXPECT_EQ (h.engine.player.numChannels.load(), 0);
    for (auto* b : { (juce::Button*) &m.playButton, (juce::Button*) &m.pauseButton, (juce::Button*) &m.homeButton,
                     (juce::Button*) &m.stopButton })
        EXPECT_FALSE (b->isEnabled()) << b->getTooltip();
    EXPECT_TRUE (m.recordButton.isEnabled());
    EXPECT_TRUE (m.loopButton.isEnabled());
    EXPECT_TRUE (m.status.isEmpty());

    // M with no take open does nothing but is used.
    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('m')));
}

TEST (Opening, RecoveredTakeOfLessThanADayIsAnnounced)
{
    struct Case
    {
        std::int64_t age;
        bool announced;
    };
    for (const auto& c : { Case { 3600 * 1000, true }, Case { 25 * 3600 * 1000LL, false } })
    {
        SCOPED_TRACE (c.age);
        TempDir temp;
        const auto root = copyFixture (temp, "recovered");
        const auto dateFile = root.getChildFile ("Gamma/2024-08-01/date.json");
        juce::String error;
        auto date = readJson (dateFile, error);
        ASSERT_TRUE (date.isObject());
        date["prises"][0].getDynamicObject()->setProperty ("debut", juce::Time::currentTimeMillis() - c.age);
        ASSERT_TRUE (writeJson (dateFile, date));

        MainHarness h (root);
        auto& m = *h.main;
        ASSERT_NE (m.show, nullptr);
        ASSERT_EQ (m.show->takes.size(), 1u);
        EXPECT_TRUE (m.show->takes[0].recovered);
        EXPECT_EQ (m.show->takes[0].length, 24000); // repaired from its WAV file
        if (c.announced)
        {
            EXPECT_EQ (m.status, juce::String::fromUTF8 ("Enregistrement récupéré après un arrêt imprévu : ") + m.show->label());
            EXPECT_EQ (m.statusTicks, 150);
        }
        else
        {
            EXPECT_TRUE (m.status.isEmpty()) << m.status;
        }
    }
}

TEST (Opening, UnreadableTourFileRaisesTheAlert)
{
    TempDir temp;
    const auto root = temp / "racine";
    const auto tourDir = root.getChildFile ("Cassee");
    ASSERT_TRUE (tourDir.createDirectory().wasOk());
    ASSERT_TRUE (tourDir.getChildFile ("tournee.json").replaceWithText ("[1, 2]"));

    MainHarness h (root);
    EXPECT_EQ (h.main->alert, juce::String::fromUTF8 ("Fichier illisible, une copie a été gardée à côté : ")
                                  + tourDir.getChildFile ("tournee.json").getFullPathName());
    EXPECT_EQ (h.main->tour->name, "Cassee");
    // The tour had no date: one for today was added and opened.
    ASSERT_NE (h.main->show, nullptr);
    EXPECT_EQ (h.main->show->date, juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    EXPECT_FALSE (h.main->bannerArea.isEmpty());
}

TEST (Opening, PatchesReachTheEngineOnlyWithinTheCounts)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root); // Alpha: 4 tracks, 2 outputs, patch_entrees 3 2 1 0, patch_sorties 5 1

    const int expectedIn[] = { 3, 2, 1, 0, -1, -1 };
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (h.engine.patchIn[t].load(), expectedIn[t]) << "track " << t;
    EXPECT_EQ (h.engine.patchOut[0].load(), -1); // track 5 is beyond the 4 tracks
    EXPECT_EQ (h.engine.patchOut[1].load(), 1);
    for (int o = 2; o < 128; ++o)
        ASSERT_EQ (h.engine.patchOut[o].load(), -1) << "output " << o;
}

TEST (Opening, NextTitleFollowsTheLastSongStart)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    ASSERT_NE (m.show, nullptr);
    ASSERT_EQ (m.show->setlist, juce::StringArray ("A", "B", "C"));

    struct Case
    {
        const char* lastStart; // nullptr: no song start
        const char* expected;
    };
    const Case cases[] = { { nullptr, "A" }, { "A", "B" }, { "B", "C" }, { "C", "" }, { "X", "A" } };
    for (const auto& c : cases)
    {
        m.show->songs.clear();
        if (c.lastStart != nullptr)
        {
            m.show->songs.push_back ({ "C", 1, 0 }); // an earlier start in another take does not count
            m.show->songs.push_back ({ c.lastStart, 2, 50 });
        }
        EXPECT_EQ (m.nextTitle(), c.expected) << (c.lastStart ? c.lastStart : "(none)");
    }

    m.show->setlist.clear();
    EXPECT_EQ (m.nextTitle(), "");
    m.openShow (nullptr);
    EXPECT_EQ (m.nextTitle(), "");
    EXPECT_EQ (m.showButton.getButtonText(), "Aucune date");
    EXPECT_EQ (m.takeLength(), 0);
}

TEST (Opening, PeaksAreBuiltOnceThenReadFromTheCache)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    ASSERT_EQ (m.takeId, 2);

    // No peaks file yet: the builder runs and hands its store over on the message thread.
    EXPECT_GE (m.buildProgress.load(), 0.0f);
    const auto building = m.buildGeneration;
    ASSERT_TRUE (buildEnded (m));
    EXPECT_EQ (m.buildGeneration, building);
    {
        const juce::ScopedLock lock (m.peaks->lock);
        EXPECT_EQ (m.peaks->tracks, 4);
        EXPECT_EQ (m.peaks->count, 24000 / 960);
        EXPECT_GT (m.peaks->maxIn (0, 0, 25), 0);  // the kick file
        EXPECT_EQ (m.peaks->maxIn (1, 0, 25), 0);  // its file is missing: silent peaks
    }
    const auto cache = m.show->dir.getChildFile ("Audio/Prise 2/ondes.bin");
    ASSERT_TRUE (cache.existsAsFile());
    EXPECT_EQ (cache.getSize(), 8 + 4 * 25);

    // Opened again, the cache is read and nothing is built.
    m.openTake (2);
    EXPECT_LT (m.buildProgress.load(), 0.0f);
    EXPECT_EQ (m.buildGeneration, building);
    EXPECT_EQ (columnCount (*m.peaks), 25);
}

TEST (Opening, AnotherTakeWithoutCacheNeverShowsThePreviousWaveform)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    ASSERT_TRUE (buildEnded (m));
    ASSERT_EQ (columnCount (*m.peaks), 25);

    // Take 1 of the same date: no peaks file, so a build starts on an empty store of its size.
    m.openTake (1);
    EXPECT_GE (m.buildProgress.load(), 0.0f);
    {
        const juce::ScopedLock lock (m.peaks->lock);
        EXPECT_EQ (m.peaks->tracks, 1);
        EXPECT_EQ (m.peaks->count, 0);
    }
    ASSERT_TRUE (buildEnded (m));
    const juce::ScopedLock lock (m.peaks->lock);
    EXPECT_EQ (m.peaks->tracks, 1);
    EXPECT_EQ (m.peaks->count, 0); // its file is missing: no sample to draw, whatever its length says
    EXPECT_EQ (m.peaks->maxIn (0, 0, 50), 0);
}

TEST (Opening, SupersededBuildNeverReplacesTheNewPeaks)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    ASSERT_GE (m.buildProgress.load(), 0.0f);

    // Another date (its take has length 0: no build) before the first build is delivered.
    Show* older = m.tour->shows.back().get();
    ASSERT_EQ (older->date, "2024-06-20");
    m.openShow (older);
    const auto fresh = m.peaks;
    pumpFor (300);
    EXPECT_EQ (m.peaks, fresh);
    EXPECT_LT (m.buildProgress.load(), 0.0f);
    EXPECT_EQ (columnCount (*m.peaks), 0);
}

TEST (Opening, RecordersStoreIsKeptOnlyForTheTakeItWrote)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    buildEnded (m);

    // As after a recording of take 2: the live store is the one drawn.
    auto live = std::make_shared<TrackPeaks>();
    live->reset (4);
    const std::uint8_t column[4] = { 9, 9, 9, 9 };
    live->append (column);
    h.engine.recorder.peaks = live;
    m.peaks = live;

    m.openTake (2);
    EXPECT_EQ (m.peaks, live);
    EXPECT_LT (m.buildProgress.load(), 0.0f);

    // Another take gets a store of its own; the recorder's is left as it was.
    m.openTake (1);
    EXPECT_NE (m.peaks, live);
    EXPECT_EQ (columnCount (*live), 1);
}

TEST (Opening, FailedSavesShowUntilTheFileIsSavedOrAnotherFolderIsChosen)
{
    TempDir temp;
    const auto root = copyFixture (temp, "tours");
    MainHarness h (root);
    auto& m = *h.main;
    ASSERT_NE (m.show, nullptr);

    m.saveShow();
    m.saveTour();
    EXPECT_TRUE (m.alert.isEmpty());

    // Folders replaced by plain files: nothing can be written there any more.
    const auto showDir = m.show->dir, tourDir = m.tour->dir;
    m.show->dir = temp / "absent-date";
    ASSERT_TRUE (m.show->dir.replaceWithText ("x"));
    m.saveShow();
    EXPECT_EQ (m.bannerText(), "Impossible d'enregistrer les notes sur le disque : " + m.show->dir.getFullPathName());

    m.tour->dir = temp / "absent-tour";
    ASSERT_TRUE (m.tour->dir.replaceWithText ("x"));
    m.saveTour();
    EXPECT_EQ (m.bannerText(), juce::String::fromUTF8 ("Impossible d'écrire dans ") + m.tour->dir.getFullPathName());
    // The banner goes with its cause: the same file saved.
    ASSERT_TRUE (m.tour->dir.deleteFile() && m.tour->dir.createDirectory());
    m.saveTour();
    EXPECT_TRUE (m.bannerText().isEmpty()) << m.bannerText();
    m.tour->dir = tourDir;

    // Or another storage folder chosen, even while the date still can't be written.
    m.saveShow();
    ASSERT_TRUE (m.bannerText().isNotEmpty());
    m.show->dir = showDir;
    const auto other = temp / "autre racine";
    ASSERT_TRUE (other.createDirectory());
    m.useStorageFolder (other);
    EXPECT_TRUE (m.bannerText().isEmpty());
}
} // namespace
