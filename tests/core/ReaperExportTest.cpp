/*
 * Writes Reaper projects from recorded takes and checks the text, the file on disk and what is
 * read back from it. Fixture builds a date folder with real WAV files; write() saves the show and
 * the project side by side, and check() hands both to a Python script that compares them. One test
 * damages a good project on purpose, to prove that the script does report faults. The others call
 * the text functions directly with small shows, for quoting, paths, loops, positions and loss
 * markers.
 */
#include "audio/Recorder.h"
#include "model/ReaperExport.h"
#include "model/TrackNames.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using orv::test::TempDir;

// A mono 24-bit WAV file of `frames` frames of a ramp.
void writeWav (const juce::File& file, int frames, double rate)
{
    // An output stream creates its file but not the folders above it.
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    // The writer owns the stream from here on; its destruction on return completes the header and
    // closes the file. A failed ASSERT leaves this helper alone, not the test that called it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, (float) (i % 1000) / 2000.0f);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
}

// Shared by tracks, markers and titles. Each quote character appears alone or combined with
// others, next to the empty name, outer spaces, line breaks, tabs and text outside ASCII.
const char* const awkward[] = {
    "Kick \"in\"", "Snare 'top'", "Guitare `Élodie`", "Basse\nDI", "Chœur\tà gauche",
    "Voix \"lead\" d'Amélie", "\"", "'", "tous \" ' ` trois", "", "  espacés  ", "日本語",
    "Clic\r\n", "Nappe\xc2\x85pad", // a C1 control (NEL)
};

// A date of 128 tracks recorded at 96 kHz with awkward names in the files the recorder would
// name, 300 markers in take 2 and others in take 1, 12 titles (one before the take's end, one
// past it, one in take 1), some tracks muted or soloed and a loop.
struct Fixture
{
    TempDir dir;
    orv::Show show;
    orv::Take take;
    std::vector<orv::Channel> channels;
    orv::Listening listening;
    // 0.05 s at 96 kHz, short enough to write 128 files for each fixture.
    static constexpr int frames = 4800;

    Fixture()
    {
        show.dir = dir.file().getChildFile ("2026-12-21");
        show.date = "2026-12-21";
        show.venue = juce::String::fromUTF8 ("Salle \"Pleyel\"\nParis");
        take.id = 2;
        take.length = frames;
        take.sampleRate = 96000.0;
        for (int i = 0; i < orv::maxTracks; ++i)
        {
            const auto name = i < (int) std::size (awkward) ? juce::String::fromUTF8 (awkward[i])
                                                            : juce::String::fromUTF8 ("Piste é") + juce::String (i);
            // Inputs in reverse order: the export keeps them, not the file order.
            const int input = orv::maxTracks - 1 - i;
            const auto file = orv::trackFilePath (take.id, input, name);
            take.tracks.push_back ({ input, name, file });
            writeWav (orv::fileInside (show.dir, file), frames, take.sampleRate);
            // Every third channel has colour 0, the others a distinct opaque-looking value, so
            // both kinds go through the export.
            channels.push_back ({ name, true, i % 3 == 0 ? 0u : 0xFF123456u + (std::uint32_t) i });
        }
        // Take 1 comes first, so take 2 sits at index 1 of show.takes. Its markers and titles
        // share the show's lists with those of take 2.
        show.takes.push_back ({ 1, 0, 100, 0, 48000.0, 24, false, false, {} });
        show.takes.push_back (take);
        for (int i = 0; i < 300; ++i)
        {
            orv::Marker m;
            m.id = juce::String::toHexString (i).paddedLeft ('0', 32);
            m.name = juce::String::fromUTF8 (awkward[i % std::size (awkward)]) + " " + juce::String (i);
            m.take = 2;
            // Out of order, with ties, at sample 0 and at the last sample.
            m.position = (std::int64_t) ((i * 7919) % frames);
            show.markers.push_back (m);
        }
        show.markers.push_back ({ "ff", "autre prise", {}, {}, 1, 10, 0, 0, false });
        // Positions run backwards, from 4000 for the first title to 0 for the eleventh, so the
        // list order is not the time order.
        for (int i = 0; i < 11; ++i)
            show.songs.push_back ({ juce::String::fromUTF8 (awkward[i]) + juce::String (i), 2, (std::int64_t) ((10 - i) * 400) });
        show.songs.push_back ({ "trop tard", 2, frames + 5 });
        show.songs.push_back ({ "autre prise", 1, 3 });
        show.setlist.add ("x");
        for (int slot : { 127, 120, 3 })
            listening.mute[(size_t) slot] = true;
        for (int slot : { 120, 64 }) // muted and soloed: both are written
            listening.solo[(size_t) slot] = true;
        listening.loopOn = true;
        listening.loopStart = 1200;
        listening.loopEnd = 3601;
    }

    // Saves the show as well, because check() reads date.json beside the project. The checks are
    // EXPECT since a failed ASSERT cannot return from a function that has a result.
    juce::File write()
    {
        const auto file = orv::reaperProjectFile (show, take);
        EXPECT_TRUE (show.save());
        EXPECT_TRUE (orv::writeReaperProject (file, orv::reaperProject (show, take, channels, listening)));
        return file;
    }

    // The default for `listened` repeats the mutes, solos and loop set in the constructor; the two
    // must change together. A test passes its own text to describe other settings.
    orv::test::ProcessResult check (const juce::File& project, const juce::String& listened = "mute=127,120,3 solo=120,64 loop=1200:3601:1")
    {
        juce::StringArray args { project.getFullPathName(), show.dir.getChildFile ("date.json").getFullPathName(), "2" };
        // One argument per space-separated word, so an empty text adds none.
        args.addTokens (listened, " ", "");
        args.removeEmptyStrings();
        return orv::test::runPython (orv::test::supportFile ("rpp_check.py").getFullPathName(), args);
    }
};

TEST (ReaperExport, ATakeOf128TracksAndItsMarkersAndTitlesReadBackUnchanged)
{
    Fixture f;
    const auto file = f.write();
    EXPECT_EQ (file, f.show.dir.getChildFile ("Prise 2.RPP"));

    // The program's own importer finds every track with its name and input.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto tracks = orv::readProjectTracks (bytes);
    ASSERT_EQ (tracks.size(), f.take.tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = f.take.tracks[i];
        EXPECT_EQ (tracks[i].input, t.input) << i;
        // Reaper has no escape: a name holding all three quotes loses its backticks to '.
        const bool allQuotes = t.name.containsChar ('"') && t.name.containsChar ('\'') && t.name.containsChar ('`');
        // Cleaning applies on the expected side too, since line breaks and tabs do not survive the
        // trip. For the name with all three quotes, the backtick is first turned into ', giving:
        // tous " ' ' trois.
        EXPECT_EQ (tracks[i].name, orv::cleanName (allQuotes ? t.name.replaceCharacter ('`', '\'') : t.name)) << i;
    }

    // Structure, rate, items, files, positions, mute, solo and loop, read the way Reaper splits
    // lines. Every item's file is the recorder's file, though the names hold tabs and newlines.
    const auto r = f.check (file);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.output.trim(), "ok");
    // Names with tabs and line breaks are in the fixture, so this shows that trackFilePath takes
    // them out of the path.
    for (const auto& t : f.take.tracks)
        EXPECT_FALSE (t.file.containsAnyOf ("\t\r\n")) << t.file;

    const auto text = file.loadFileAsString();
    // Samples become seconds with ten decimals: 1200 / 96000 = 0.0125 and 3601 / 96000 =
    // 0.0375104167. The newlines at both ends pin the whole line with its indent.
    for (const char* line : { "\n  SAMPLERATE 96000 1 0\n", "\n  LOOP 1\n", "\n  SELECTION 0.0125000000 0.0375104167\n",
                              "\n  SELECTION2 0.0125000000 0.0375104167\n" })
        EXPECT_TRUE (text.contains (line)) << line;
}

TEST (ReaperExport, NoLoopOrALoopLeftOffOrOutsideTheTake)
{
    Fixture f;
    f.take.tracks.resize (2);
    // Captures the fixture by reference, so each call exports the listening state as it has just
    // been changed.
    auto project = [&f] { return juce::StringArray::fromLines (orv::reaperProject (f.show, f.take, f.channels, f.listening)); };
    // Compares whole lines, indent included: "LOOP 0" does not match a longer line that starts the
    // same way.
    auto has = [] (const juce::StringArray& lines, const char* line) { return lines.contains (juce::String ("  ") + line); };

    f.listening.loopOn = false; // the range stays drawn in the ruler, the loop button off
    auto lines = project();
    EXPECT_TRUE (has (lines, "LOOP 0"));
    EXPECT_TRUE (has (lines, "SELECTION 0.0125000000 0.0375104167"));

    // Clamped to the take; an empty or reversed range is no loop at all.
    f.listening.loopOn = true;
    // -50 becomes 0, and 4900 becomes the take's end: 4800 / 96000 = 0.05 s.
    f.listening.loopStart = -50;
    f.listening.loopEnd = Fixture::frames + 100;
    lines = project();
    EXPECT_TRUE (has (lines, "LOOP 1"));
    EXPECT_TRUE (has (lines, "SELECTION2 0.0000000000 0.0500000000"));
    // Empty, reversed, and wholly past the end: 4801 to 4809 has nothing left once both ends are
    // held to 4800.
    for (auto [a, b] : { std::pair<std::int64_t, std::int64_t> { 900, 900 }, { 900, 100 }, { Fixture::frames + 1, Fixture::frames + 9 } })
    {
        f.listening.loopStart = a;
        f.listening.loopEnd = b;
        lines = project();
        EXPECT_TRUE (has (lines, "LOOP 0")) << a << " " << b;
        // The bare word also matches SELECTION2, so neither line may be present.
        EXPECT_FALSE (lines.joinIntoString ("\n").contains ("SELECTION")) << a << " " << b;
    }
}

// Guards against a checker that says ok to everything: a sound project is written first, then each
// fault is introduced separately.
TEST (ReaperExport, TheCheckerCatchesAWrongItemLengthAMissingFileTheRateFlagAndTheListening)
{
    Fixture f;
    const auto file = f.write();
    orv::fileInside (f.show.dir, f.take.tracks[5].file).deleteFile();
    // The project on disk keeps 4800 frames while the saved date now says 4799, so the two
    // disagree by one sample. show.takes holds its own copy of the take, and that copy is what
    // save() writes.
    f.take.length -= 1;
    f.show.takes[1].length -= 1;
    f.show.save();
    ASSERT_TRUE (file.replaceWithText (file.loadFileAsString().replace ("SAMPLERATE 96000 1 0", "SAMPLERATE 96000 0 0")));
    // Leaves out mute 120 and both solos, and ends the loop one sample early, at 3600 instead of
    // 3601.
    const auto r = f.check (file, "mute=127,3 loop=1200:3600:1");
    EXPECT_EQ (r.exitCode, 1);
    // All five must show up in one run, so the script has to go on after the first fault it finds.
    for (const char* fault : { "missing", "item length", "SAMPLERATE", "MUTESOLO", "SELECTION" })
        EXPECT_TRUE (r.output.contains (fault)) << fault << "\n" << r.output;
}

// Takes recorded before file names were cleaned have tabs in their files: the path is written
// as it stands, which a quoted token holds; one with a line break cannot be and gets no item.
TEST (ReaperExport, EveryItemPointsAtTheTakesOwnFile)
{
    // A null `out` means no path can be written. Unlike a name, a path may not have its characters
    // replaced, or it would point at another file; with all three quotes in it there is no quote
    // left to wrap it in.
    const struct { const char* in; const char* out; } paths[] = {
        { "Audio/Prise 1/01 Kick.wav", "\"Audio/Prise 1/01 Kick.wav\"" },
        { "Audio/Prise 1/02 Ch\tx.wav", "\"Audio/Prise 1/02 Ch\tx.wav\"" },
        { "Audio/Prise 1/03 l'`a`.wav", "\"Audio/Prise 1/03 l'`a`.wav\"" },
        { "a\"b'c.wav", "`a\"b'c.wav`" },
        { "a\"b'c`d.wav", nullptr },
        { "Audio/Prise 1/04 a\nb.wav", nullptr },
        { "Audio/Prise 1/05 a\rb.wav", nullptr },
    };
    for (const auto& p : paths)
    {
        const auto got = orv::reaperPath (juce::String::fromUTF8 (p.in));
        EXPECT_EQ (got.has_value(), p.out != nullptr) << p.in;
        // The second condition keeps a wrongly accepted path from building a string out of null;
        // the line above has already reported it.
        if (got && p.out != nullptr)
            EXPECT_EQ (*got, juce::String::fromUTF8 (p.out)) << p.in;
    }

    Fixture f;
    // Track 0 gets a tab in its path, track 1 a line break, and track 2 keeps the name the
    // recorder gave it.
    f.take.tracks.resize (3);
    f.take.tracks[0].file = juce::String::fromUTF8 ("Audio/Prise 2/01 Ch\xc5\x93ur\t\xc3\xa0 gauche.wav");
    f.take.tracks[1].file = "Audio/Prise 2/02 Basse\nDI.wav";
    // The renamed paths need files too. The one with the line break also exists, so its missing
    // item comes from the path and not from an absent file.
    for (const auto& t : f.take.tracks)
        writeWav (orv::fileInside (f.show.dir, t.file), Fixture::frames, f.take.sampleRate);
    int items = 0;
    for (const auto& l : juce::StringArray::fromLines (orv::reaperProject (f.show, f.take, f.channels)))
        if (l.trim().startsWith ("FILE "))
        {
            ++items;
            // Six characters are FILE, the space and the opening quote; the last one dropped is
            // the closing quote.
            const auto path = l.trim().substring (6).dropLastCharacters (1);
            EXPECT_TRUE (orv::fileInside (f.show.dir, path).existsAsFile()) << path;
        }
    // Tracks 0 and 2.
    EXPECT_EQ (items, 2);
}

TEST (ReaperExport, QuotingFollowsReaper)
{
    // The first quote character absent from the text wraps it, tried in the order ", ', `. With
    // all three present the backtick wraps and inner backticks become '. Each line break character
    // turns into one space, so the final \r\n leaves two.
    const struct { const char* in; const char* out; } cases[] = {
        { "Kick", "\"Kick\"" },
        { "", "\"\"" },
        { "say \"hi\"", "'say \"hi\"'" },
        { "l'été \"x\"", "`l'été \"x\"`" },
        { "a\"b'c`d", "`a\"b'c'd`" },
        { "deux\nlignes\r\n", "\"deux lignes  \"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orv::reaperQuoted (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;
}

TEST (ReaperExport, APathOutsideTheDateFolderGetsNoItem)
{
    Fixture f;
    f.take.tracks.resize (3);
    // One path climbs out with .., the other is absolute; track 0 stays valid, so exactly one item
    // is left.
    f.take.tracks[1].file = "../../etc/passwd";
    f.take.tracks[2].file = "/etc/passwd";
    const auto text = orv::reaperProject (f.show, f.take, f.channels);
    // Searches the whole project and not just its FILE lines: the refused path may not turn up
    // anywhere.
    EXPECT_EQ (juce::StringArray::fromLines (text).joinIntoString ("\n").indexOf ("passwd"), -1);
    int items = 0;
    for (auto& l : juce::StringArray::fromLines (text))
        items += l.trim() == "<ITEM" ? 1 : 0;
    EXPECT_EQ (items, 1);
}

TEST (ReaperExport, PositionsAreWrittenWithoutTheLocale)
{
    orv::Show show;
    show.dir = juce::File ("/tmp/x");
    orv::Take take;
    take.length = 48000 * 3 + 1;
    take.sampleRate = 44100.0;
    show.markers.push_back ({ "a", "m", {}, {}, 1, 44100 + 7, 0, 0, false });
    const auto text = orv::reaperProject (show, take, {});
    // 44107 / 44100 = 1.00015873..., rounded to ten decimals and written with a point, where some
    // locales would put a comma.
    EXPECT_TRUE (text.contains ("MARKER 1 1.0001587302 \"m\" 0")) << text;
    EXPECT_TRUE (text.contains ("SAMPLERATE 44100 1 0"));
    EXPECT_TRUE (text.contains ("LOOP 0"));
}

TEST (ReaperExport, AFailedWriteLeavesTheOldProjectWhole)
{
    TempDir dir;
    const auto file = dir / "Prise 1.RPP";
    ASSERT_TRUE (orv::writeReaperProject (file, "<REAPER_PROJECT\n>\n"));
    EXPECT_EQ (file.loadFileAsString(), "<REAPER_PROJECT\n>\n");
    // Writing over an existing project must replace all of it; the longer first line shows that
    // the new text is in place.
    ASSERT_TRUE (orv::writeReaperProject (file, "<REAPER_PROJECT 0.1\n>\n"));
    EXPECT_EQ (file.loadFileAsString(), "<REAPER_PROJECT 0.1\n>\n");

    // A missing folder is a failure, and the attempt must not create it.
    EXPECT_FALSE (orv::writeReaperProject (dir / "absent/Prise 1.RPP", "x"));
    EXPECT_FALSE ((dir / "absent").exists());
    EXPECT_FALSE (orv::writeReaperProject (juce::File(), "x"));

    // A folder that can't be written: the old file stays, no temporary left behind.
    ASSERT_EQ (::chmod (dir.file().getFullPathName().toRawUTF8(), 0555), 0);
    if (::access (dir.file().getFullPathName().toRawUTF8(), W_OK) != 0) // root writes anyway
    {
        // The old file keeps its own write permission, so code that opened it in place would
        // succeed here. Failure shows that the write needs a new entry in the folder, which mode
        // 0555 forbids.
        EXPECT_FALSE (orv::writeReaperProject (file, "nouveau"));
        EXPECT_EQ (file.loadFileAsString(), "<REAPER_PROJECT 0.1\n>\n");
        // One entry, the project itself. EXPECT rather than ASSERT in this block lets the test
        // reach the line that gives the folder its write permission back.
        EXPECT_EQ (dir.file().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
    ::chmod (dir.file().getFullPathName().toRawUTF8(), 0755);
}
} // namespace

// Losses and the user's markers share one numbering in time order, so the marker at 5 s comes
// between the losses at 0.5 s and 10 s.
TEST (ReaperExport, LossSpansAreMarkersNamedWithTheirCauseAndLengthInOrder)
{
    orv::Show show;
    show.dir = juce::File ("/tmp/x");
    orv::Take take;
    take.length = 48000 * 60;
    take.sampleRate = 48000.0;
    // Start, length and cause, in samples at 48 kHz: 96000 is 2.000 s and 128 is 0.00267 s, shown
    // as 0.003. The last one starts exactly at the take's end and must still be written.
    take.losses = { { 24000, 96000, orv::LossCause::disk }, { 480000, 128, orv::LossCause::overrun },
                    { 48000 * 60, 72000, orv::LossCause::interface } };
    show.markers.push_back ({ "a", "Larsen", {}, {}, 1, 240000, 0, 0, false });
    const auto text = orv::reaperProject (show, take, {});
    const auto at = [&] (const char* line) { return text.indexOf (line); };
    EXPECT_GE (at ("MARKER 1 0.5000000000 \"Perte disque 2.000 s\" 0"), 0) << text;
    // indexOf gives -1 for a missing line, so being greater than the previous position proves both
    // presence and order.
    EXPECT_GT (at ("MARKER 2 5.0000000000 \"Larsen\" 0"), at ("MARKER 1 "));
    EXPECT_GT (at ("MARKER 3 10.0000000000 \"Perte surcharge 0.003 s\" 0"), at ("MARKER 2 "));
    EXPECT_GT (at ("MARKER 4 60.0000000000 \"Perte interface 1.500 s\" 0"), at ("MARKER 3 "));
}
