/*
 * Checks how a recording is planned before it starts: TakePlan::make reads an input made of the
 * tour, the show and the device's state, and gives either a refusal text or the take to record.
 * The rig starts from an input that is accepted, so a test changes just what it is about and plans
 * again. Failures met later, when folders and files are created, are turned into messages by
 * startRefusal, which is checked separately at the end.
 */
#include "controller/TakePlan.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace orv;

// The input points at the tour and show of this same object, so a copied rig would still plan from
// the original's. Tests build each rig in place.
struct Rig
{
    Rig()
    {
        tour.trackCount = 4;
        in.tour = &tour;
        in.show = &show;
        in.deviceRunning = true;
        // Every possible track is patched to the input of the same number, and all inputs are
        // active. Only trackCount then limits the plan to four tracks.
        for (size_t i = 0; i < (size_t) maxTracks; ++i)
        {
            in.patchIn[i] = (int) i;
            in.inputActive[i] = true;
        }
    }

    // Plans afresh on each call, so changes made to the rig in between are taken into account. The
    // numbers returned are track indexes, from 0.
    std::vector<int> recorded() const
    {
        std::vector<int> r;
        for (const auto& t : TakePlan::make (in).take.tracks)
            r.push_back (t.input);
        return r;
    }

    Tour tour;
    Show show;
    TakePlan::Input in;
};

TEST (TakePlan, RefusalsInTheirOrder)
{
    const juce::String noDevice = "Aucune interface audio active : OPTIONS > Interface audio.";
    const auto noTrack = juce::String::fromUTF8 ("Aucune piste : créez-en avec + PISTES.");
    const auto noArmed = juce::String::fromUTF8 ("Aucune piste armée et reliée à une entrée active : voir PATCH.");
    const juce::String noRoom = "Moins de 5 minutes d'espace disque.";

    struct Case
    {
        const char* what;
        std::function<void (Rig&)> change;
        juce::String refusal;
    };
    // An empty refusal means the plan is accepted. Where two causes apply, the first in order
    // wins: without a device, the missing tracks are not mentioned. Zero free bytes counts as
    // unknown, not as a full disk, and refuses nothing.
    const Case cases[] = {
        { "all fine", [] (Rig&) {}, {} },
        { "no device", [] (Rig& r) { r.in.deviceRunning = false; }, noDevice },
        { "no device wins over no track", [] (Rig& r) { r.in.deviceRunning = false; r.tour.trackCount = 0; }, noDevice },
        { "no track", [] (Rig& r) { r.tour.trackCount = 0; }, noTrack },
        { "every track disarmed", [] (Rig& r) { for (auto& c : r.tour.channels) c.armed = false; }, noArmed },
        { "no input active", [] (Rig& r) { r.in.inputActive.fill (false); }, noArmed },
        { "patched nowhere", [] (Rig& r) { r.in.patchIn.fill (-1); }, noArmed },
        { "patched beyond the last input", [] (Rig& r) { r.in.patchIn.fill (128); }, noArmed },
        // 4 tracks, 24 bits, 48 kHz, 5 minutes: 4 * 24 * 48000 / 8 * 300 = 172800000 bytes
        { "one byte short", [] (Rig& r) { r.in.freeBytes = 172799999; }, noRoom },
        { "just enough", [] (Rig& r) { r.in.freeBytes = 172800000; }, {} },
        { "free space unknown", [] (Rig& r) { r.in.freeBytes = 0; }, {} },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so that no change carries over to the next.
        Rig r;
        c.change (r);
        EXPECT_EQ (TakePlan::make (r.in).refusal, c.refusal) << c.what;
    }
}

TEST (TakePlan, DiskSpaceIsComputedWithoutOverflow)
{
    // 32 tracks * 3 bytes * 48000 * 300 s = 1382400000 bytes; at 2 bytes a sample, 921600000.
    EXPECT_EQ (TakePlan::fiveMinutes (32, 24, 48000.0), 1382400000.0);
    EXPECT_EQ (TakePlan::fiveMinutes (32, 16, 48000.0), 921600000.0);
    // An int would wrap here: 128 tracks at 96 kHz and 24 bits need 11 GB.
    EXPECT_EQ (TakePlan::fiveMinutes (128, 24, 96000.0), 11059200000.0);

    // The comparison inside make has to hold beyond 32 bits too: one byte under the need is
    // refused, the exact amount is accepted.
    Rig r;
    r.tour.trackCount = 128;
    r.in.sampleRate = 96000.0;
    r.in.freeBytes = 11059200000LL - 1;
    EXPECT_EQ (TakePlan::make (r.in).refusal, "Moins de 5 minutes d'espace disque.");
    r.in.freeBytes = 11059200000LL;
    EXPECT_TRUE (TakePlan::make (r.in).ok());
}

TEST (TakePlan, NumberFollowsTheHighestTakeAndSkipsFoldersOnDisk)
{
    Rig r;
    // The gap at 3 and 4 is not filled: the number is the highest id plus one, 6.
    for (int id : { 1, 2, 5 })
    {
        Take t;
        t.id = id;
        r.show.takes.push_back (t);
    }
    EXPECT_EQ (TakePlan::make (r.in).take.id, 6);

    // Counting starts at 6, finds 6 and 7 on disk and stops at 8. The folder 9 further on does not
    // matter. The check is optional, as the call above ran without it.
    std::set<int> onDisk { 6, 7, 9 };
    r.in.takeFolderExists = [&] (int id) { return onDisk.count (id) > 0; };
    EXPECT_EQ (TakePlan::make (r.in).take.id, 8);

    Rig empty;
    EXPECT_EQ (TakePlan::make (empty.in).take.id, 1);
}

TEST (TakePlan, OnlyArmedTracksPatchedToActiveInputsRecord)
{
    Rig r;
    // Each of these tracks drops out for its own reason: 1 is disarmed, 2 has no input, 3 is
    // patched to an inactive one. Only track 0 is left.
    r.tour.channels[1].armed = false;
    r.in.patchIn[2] = -1;
    r.in.patchIn[3] = 40;
    r.in.inputActive[40] = false;
    EXPECT_EQ (r.recorded(), std::vector<int> { 0 });

    // Back on an active input, track 3 records again.
    r.in.patchIn[3] = 3;
    EXPECT_EQ (r.recorded(), (std::vector<int> { 0, 3 }));

    // Inputs can cross: track 0 recording input 7.
    r.in.patchIn[0] = 7;
    const auto take = TakePlan::make (r.in).take;
    ASSERT_EQ (take.tracks.size(), 2u);
    EXPECT_EQ (take.tracks[0].input, 0); // the track, not the device input
}

TEST (TakePlan, TakeFieldsAndFileNames)
{
    Rig r;
    r.tour.trackCount = 5;
    r.tour.channels[0].name = "Kick";
    // Nothing in this name can go into a file name, so track 2's file is its number alone, 03.wav.
    // A channel left unnamed, like track 4, gets INPUT 05 instead. Numbers in names count from 1.
    r.tour.channels[2].name = "///";
    r.in.bits = 16;
    r.in.sampleRate = 44100.0;
    r.in.startTime = 1700000000123;
    // The highest take is 2, so the new one is 3, in its id and in its folder "Prise 3" alike.
    r.show.takes.emplace_back().id = 2;
    const auto take = TakePlan::make (r.in).take;

    EXPECT_EQ (take.id, 3);
    EXPECT_EQ (take.bits, 16);
    EXPECT_EQ (take.sampleRate, 44100.0);
    EXPECT_EQ (take.startTime, 1700000000123);
    EXPECT_TRUE (take.inProgress);
    EXPECT_FALSE (take.recovered);
    EXPECT_EQ (take.length, 0);
    ASSERT_EQ (take.tracks.size(), 5u);
    EXPECT_EQ (take.tracks[0].file, "Audio/Prise 3/01 Kick.wav");
    EXPECT_EQ (take.tracks[2].file, "Audio/Prise 3/03.wav");
    EXPECT_EQ (take.tracks[4].file, "Audio/Prise 3/INPUT 05.wav");

    r.in.bits = 20; // anything but 16 records 24-bit
    EXPECT_EQ (TakePlan::make (r.in).take.bits, 24);
}

TEST (TakePlan, NamesOfThePlayingTakeWinWhenNotEmpty)
{
    Rig r;
    r.tour.trackCount = 3;
    Take playing;
    // Track 0 has a name in the playing take, track 1 an empty one, and track 2 is not in it. The
    // last two fall back to the default name, and the file name follows the chosen name.
    playing.tracks = { { 0, "Grosse caisse", "a.wav" }, { 1, "", "b.wav" } };
    r.in.playingTake = &playing;
    const auto take = TakePlan::make (r.in).take;
    ASSERT_EQ (take.tracks.size(), 3u);
    EXPECT_EQ (take.tracks[0].name, "Grosse caisse");
    EXPECT_EQ (take.tracks[0].file, "Audio/Prise 1/01 Grosse caisse.wav");
    EXPECT_EQ (take.tracks[1].name, "INPUT 02");
    EXPECT_EQ (take.tracks[2].name, "INPUT 03");
}

TEST (TakePlan, FileStageRefusals)
{
    using P = Recorder::StartResult::Problem;
    // The file is never created: only the wording is tested. The folder problem carries the
    // folder, the others the file, and the sample rate appears only in the format message, without
    // decimals.
    const juce::File f ("/tmp/d/Audio/Prise 1/01 Kick.wav");
    EXPECT_EQ (TakePlan::startRefusal ({ P::none, {} }, 48000.0), "");
    EXPECT_EQ (TakePlan::startRefusal ({ P::folder, f.getParentDirectory() }, 48000.0),
               juce::String::fromUTF8 ("Impossible de créer le dossier : /tmp/d/Audio/Prise 1"));
    EXPECT_EQ (TakePlan::startRefusal ({ P::exists, f }, 48000.0),
               juce::String::fromUTF8 ("Le fichier existe déjà : /tmp/d/Audio/Prise 1/01 Kick.wav"));
    EXPECT_EQ (TakePlan::startRefusal ({ P::open, f }, 48000.0),
               juce::String::fromUTF8 ("Écriture impossible : /tmp/d/Audio/Prise 1/01 Kick.wav"));
    EXPECT_EQ (TakePlan::startRefusal ({ P::format, f }, 48000.0), juce::String::fromUTF8 ("Format refusé : 48000 Hz"));
    EXPECT_EQ (TakePlan::startRefusal ({ P::format, f }, 44100.0), juce::String::fromUTF8 ("Format refusé : 44100 Hz"));
}
} // namespace
