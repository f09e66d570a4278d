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
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, (float) (i % 1000) / 2000.0f);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
}

const char* const awkward[] = {
    "Kick \"in\"", "Snare 'top'", "Guitare `Élodie`", "Basse\nDI", "Chœur\tà gauche",
    "Voix \"lead\" d'Amélie", "\"", "'", "tous \" ' ` trois", "", "  espacés  ", "日本語",
};

// A date of 128 recorded tracks with awkward names, 300 markers in take 2 and others in take 1,
// and 12 titles (one before the take's end, one past it, one in take 1).
struct Fixture
{
    TempDir dir;
    orv::Show show;
    orv::Take take;
    std::vector<orv::Channel> channels;
    static constexpr int frames = 4800;

    Fixture()
    {
        show.dir = dir.file().getChildFile ("2026-12-21");
        show.date = "2026-12-21";
        show.venue = juce::String::fromUTF8 ("Salle \"Pleyel\"\nParis");
        take.id = 2;
        take.length = frames;
        take.sampleRate = 48000.0;
        for (int i = 0; i < orv::maxTracks; ++i)
        {
            const auto name = i < (int) std::size (awkward) ? juce::String::fromUTF8 (awkward[i])
                                                            : juce::String::fromUTF8 ("Piste é") + juce::String (i);
            // Inputs in reverse order: the export keeps them, not the file order.
            const int input = orv::maxTracks - 1 - i;
            const auto file = "Audio/Prise 2/" + juce::String (i + 1).paddedLeft ('0', 3) + ".wav";
            take.tracks.push_back ({ input, name, file });
            writeWav (orv::fileInside (show.dir, file), frames, take.sampleRate);
            channels.push_back ({ name, true, i % 3 == 0 ? 0u : 0xFF123456u + (std::uint32_t) i });
        }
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
        for (int i = 0; i < 11; ++i)
            show.songs.push_back ({ juce::String::fromUTF8 (awkward[i]) + juce::String (i), 2, (std::int64_t) ((10 - i) * 400) });
        show.songs.push_back ({ "trop tard", 2, frames + 5 });
        show.songs.push_back ({ "autre prise", 1, 3 });
        show.setlist.add ("x");
    }

    juce::File write()
    {
        const auto file = orv::reaperProjectFile (show, take);
        EXPECT_TRUE (show.save());
        EXPECT_TRUE (orv::writeReaperProject (file, orv::reaperProject (show, take, channels)));
        return file;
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
        EXPECT_EQ (tracks[i].name, orv::cleanName (allQuotes ? t.name.replaceCharacter ('`', '\'') : t.name)) << i;
    }

    // Structure, items, files and positions, read the way Reaper splits lines.
    const auto r = orv::test::runPython (orv::test::supportFile ("rpp_check.py").getFullPathName(),
                                         { file.getFullPathName(), f.show.dir.getChildFile ("date.json").getFullPathName(), "2" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.output.trim(), "ok");
}

TEST (ReaperExport, TheCheckerCatchesAWrongItemLengthAndAMissingFile)
{
    Fixture f;
    const auto file = f.write();
    orv::fileInside (f.show.dir, f.take.tracks[5].file).deleteFile();
    f.take.length -= 1;
    f.show.takes[1].length -= 1;
    f.show.save();
    const auto r = orv::test::runPython (orv::test::supportFile ("rpp_check.py").getFullPathName(),
                                         { file.getFullPathName(), f.show.dir.getChildFile ("date.json").getFullPathName(), "2" });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_TRUE (r.output.contains ("missing")) << r.output;
    EXPECT_TRUE (r.output.contains ("item length")) << r.output;
}

TEST (ReaperExport, QuotingFollowsReaper)
{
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
    f.take.tracks[1].file = "../../etc/passwd";
    f.take.tracks[2].file = "/etc/passwd";
    const auto text = orv::reaperProject (f.show, f.take, f.channels);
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
    EXPECT_TRUE (text.contains ("MARKER 1 1.0001587302 \"m\" 0")) << text;
    EXPECT_TRUE (text.contains ("SAMPLERATE 44100 0 0"));
}

TEST (ReaperExport, AFailedWriteLeavesTheOldProjectWhole)
{
    TempDir dir;
    const auto file = dir / "Prise 1.RPP";
    ASSERT_TRUE (orv::writeReaperProject (file, "<REAPER_PROJECT\n>\n"));
    EXPECT_EQ (file.loadFileAsString(), "<REAPER_PROJECT\n>\n");
    ASSERT_TRUE (orv::writeReaperProject (file, "<REAPER_PROJECT 0.1\n>\n"));
    EXPECT_EQ (file.loadFileAsString(), "<REAPER_PROJECT 0.1\n>\n");

    EXPECT_FALSE (orv::writeReaperProject (dir / "absent/Prise 1.RPP", "x"));
    EXPECT_FALSE ((dir / "absent").exists());
    EXPECT_FALSE (orv::writeReaperProject (juce::File(), "x"));

    // A folder that can't be written: the old file stays, no temporary left behind.
    ASSERT_EQ (::chmod (dir.file().getFullPathName().toRawUTF8(), 0555), 0);
    if (::access (dir.file().getFullPathName().toRawUTF8(), W_OK) != 0) // root writes anyway
    {
        EXPECT_FALSE (orv::writeReaperProject (file, "nouveau"));
        EXPECT_EQ (file.loadFileAsString(), "<REAPER_PROJECT 0.1\n>\n");
        EXPECT_EQ (dir.file().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
    ::chmod (dir.file().getFullPathName().toRawUTF8(), 0755);
}
} // namespace
