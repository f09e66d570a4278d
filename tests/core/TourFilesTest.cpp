/*
 * Checks how tours and their dated shows travel to and from JSON files: what save writes, what
 * load gives back, and what happens to damaged, mistyped or old files. Work happens in a TempDir;
 * Tour::load returns the model and adds the full path of each file it couldn't read to the list it
 * is handed. richTour and fillShow build awkward values, and Expected lists from them what a
 * Python reader should print, so the writer is also judged by a parser other than its own. The
 * folder has to exist before save, which is why tests create it first.
 */
#include "model/Json.h"
#include "model/Naming.h"
#include "model/Tour.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace orv;
using orv::test::TempDir;

namespace
{
// The extremes show up a 64-bit value that went through a double on its way: 2^63 - 1 has no exact
// double and would come back rounded.
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// A juce::String built straight from a char pointer expects plain ASCII, so text with accents or
// emoji has to come through here.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Takes juce::String items, so one list can mix plain literals with utf8() text and file paths.
juce::StringArray listOf (std::initializer_list<juce::String> items)
{
    juce::StringArray list;
    for (const auto& s : items)
        list.add (s);
    return list;
}

// Fixtures are copied first: loading writes copies of unreadable files and repaired dates.
juce::File copyOf (const char* fixtureName, const TempDir& temp)
{
    // The copy keeps the fixture's name as its folder name. Tests rely on this: a tour whose file
    // can't be read is named after its folder, such as "array" or "truncated".
    const auto dir = temp / fixtureName;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void. A
    // failed copy is reported and the test goes on.
    EXPECT_TRUE (orv::test::fixture ("storage").getChildFile (fixtureName).copyDirectoryTo (dir));
    return dir;
}

// Finds the copies that loading keeps beside a file it couldn't parse. For tournee.json the
// pattern is "tournee (illisible *).json", looked for in the same folder only, so the original
// itself never matches.
juce::Array<juce::File> unreadableCopies (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                      file.getFileNameWithoutExtension() + " (illisible *).json");
}

// Gives one line for each JSON value, as the Python reader sees the file. A failing script is
// reported with its output, and whatever lines it printed are still returned.
juce::StringArray flatten (const juce::File& file)
{
    const auto result = orv::test::runPython (orv::test::supportFile ("json_flatten.py").getFullPathName(),
                                              { file.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // The trim removes the final line break, which would otherwise add an empty last line. It
    // would also take the tab before an empty last value, but both files compared in full end with
    // an integer.
    return juce::StringArray::fromLines (result.output.trimEnd());
}

// What the Python reader must print for a file: built from the model, not from our writer.
struct Expected
{
    // Order matters, since the lines are joined and compared as one text: a container comes first,
    // then its members in the order they are written.
    juce::StringArray lines;

    // Path, type and value are separated by tabs: integer ("/pistes", 12) gives "/pistes", "int"
    // and "12".
    void add (const juce::String& path, const char* type, const juce::String& value) { lines.add (path + "\t" + type + "\t" + value); }
    void obj (const juce::String& path, int size) { add (path, "obj", juce::String (size)); }
    void arr (const juce::String& path, int size) { add (path, "arr", juce::String (size)); }
    void integer (const juce::String& path, std::int64_t v) { add (path, "int", juce::String ((juce::int64) v)); }
    void boolean (const juce::String& path, bool v) { add (path, "bool", v ? "true" : "false"); }
    void str (const juce::String& path, const juce::String& s)
    {
        // Text is compared as the hex of its UTF-8 bytes, without spaces (group size 0), so "A"
        // becomes 41. Tabs and line breaks inside a name therefore can't break the line format.
        add (path, "str", juce::String::toHexString (s.toRawUTF8(), (int) s.getNumBytesAsUTF8(), 0));
    }
    void strings (const juce::String& path, const juce::StringArray& list)
    {
        // An empty list still gives its "arr" line with size 0, so a missing key and an empty
        // array stay different.
        arr (path, list.size());
        for (int i = 0; i < list.size(); ++i)
            str (path + "/" + juce::String (i), list[i]);
    }
    // An array of `count` objects of `size` members each; `members (path, i)` adds object i's.
    template <typename Members>
    void objects (const juce::String& path, size_t count, int size, Members&& members)
    {
        // Lines go depth first: the array, then object 0 with its members, then object 1.
        // `members` may call objects again with the path it receives, which is how
        // "/prises/1/pertes/0/cause" comes about.
        arr (path, (int) count);
        for (size_t i = 0; i < count; ++i)
        {
            const auto p = path + "/" + juce::String ((int) i);
            obj (p, size);
            members (p, i);
        }
    }
};

// Builds a tour in memory only, without creating `dir`. Its values sit at the edges of what the
// format holds: empty entries, control characters, four-byte UTF-8 and both ends of the patch
// range.
Tour richTour (const juce::File& dir)
{
    Tour tour;
    tour.dir = dir;
    // The literal is split after \xa9 because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it.
    tour.name = utf8 ("Tourn\xc3\xa9" "e \"2024\" \xf0\x9f\x8e\xb8 \\ fin\t");
    // The empty middle entry must keep its place; dropping it would shift the ones after it.
    tour.setlist = { "Intro", "", utf8 ("Caf\xc3\xa9 \xe2\x80\x94 live") };
    tour.labels = { "A", utf8 ("\xc3\x89tiquette") };
    tour.scenes = { "1 Intro", "12-14 Final" };
    tour.channels[0] = { "Kick", false, 0xff22d27c };
    // JSON doesn't allow characters below 0x20 bare inside a string, so the writer has to escape
    // the first two.
    tour.channels[1].name = "Snare\x01\x07\x7f";
    // Small colours test the hex text: it is written without leading zeros, so this one becomes
    // "1" and the next "a0b0c0d".
    tour.channels[2].colour = 0x00000001;
    tour.channels[3].colour = 0x0a0b0c0d;
    tour.channels[127].name = utf8 ("Derni\xc3\xa8re");
    // -1 and 127 are the limits that loading clamps to. 0 is a real channel and must not be
    // mistaken for an unset one.
    tour.patchIn[0] = -1;
    tour.patchIn[127] = 0;
    tour.patchOut[5] = -1;
    tour.patchOut[6] = 127;
    tour.trackCount = 12;
    tour.outputCount = 128;
    return tour;
}

// Fills a show with three takes: one with extreme numbers, one with losses, alerts and a
// pre-record count, and one left at its defaults. Nothing is saved here.
void fillShow (Show& show)
{
    Take first;
    first.id = 1;
    first.startTime = int64Max;
    first.length = int64Min;
    // 2^32: kept in 32 bits, it would come back as 0.
    first.lost = 4294967296LL;
    first.sampleRate = 44100.0;
    first.bits = 16;
    first.recovered = true;
    first.tracks = { { 0, utf8 ("Kick \xf0\x9f\xa5\x81"), "Audio/Prise 1/01 Kick.wav" },
                     { 127, "Voix \"lead\"", utf8 ("Audio/Prise 1/128 Voix \"lead\".wav") } };
    Take second;
    second.id = 2;
    second.startTime = 1718990000123LL;
    second.length = 96000;
    // A fractional rate shows that rates aren't rounded to whole numbers.
    second.sampleRate = 96000.5;
    second.bits = 32;
    second.losses = { { 100, 50, LossCause::disk }, { 96000, 4800, LossCause::interface } };
    second.alerts = { { 3, InputFault::stuck, 10, 20 } };
    second.preRecord = 960000; // 10 s kept before Record
    // The default Take at the end checks that untouched fields also come back equal.
    show.takes = { first, second, Take() };
    show.songs = { { "Intro", 1, 123456789012LL }, { utf8 ("Caf\xc3\xa9"), 2, 0 } };

    Marker named;
    named.id = "1718990000123-1";
    named.name = "Larsen\nretour 3";
    named.label = "Voix";
    named.note = "trop fort";
    named.take = 2;
    // A negative position has to come back as it is, without being raised to 0.
    named.position = -5;
    named.created = 1718990000123LL;
    named.resolvedAt = int64Max;
    named.resolved = true;
    Marker plain;
    plain.id = "m2";
    // Not left empty, since loading replaces an empty marker name and the comparison with the
    // saved marker would fail.
    plain.name = "M";
    show.markers = { named, plain };
}
} // namespace

TEST (TourFiles, SaveAndLoadGiveBackEveryField)
{
    TempDir root;
    auto tour = richTour (root / "Tour");
    // Set before addShow because a new show starts with the tour's setlist; the check on
    // back.setlist depends on it.
    tour.setlist = { "A", "B" };
    ASSERT_TRUE (tour.dir.createDirectory());
    ASSERT_TRUE (tour.save());
    auto* show = tour.addShow ("2024-06-21", utf8 ("Z\xc3\xa9nith"));
    ASSERT_NE (show, nullptr);
    fillShow (*show);
    ASSERT_TRUE (show->save());
    // No save call follows for this show, yet it is expected among the loaded ones: addShow itself
    // leaves it on disk.
    auto* other = tour.addShow ("2024-06-20", "");
    ASSERT_NE (other, nullptr);

    juce::StringArray problems;
    const auto loaded = Tour::load (tour.dir, problems);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");

    EXPECT_EQ (loaded->dir, tour.dir);
    EXPECT_EQ (loaded->name, tour.name);
    EXPECT_EQ (loaded->setlist, tour.setlist);
    EXPECT_EQ (loaded->labels, tour.labels);
    EXPECT_EQ (loaded->scenes, tour.scenes);
    EXPECT_EQ (loaded->patchIn, tour.patchIn);
    EXPECT_EQ (loaded->patchOut, tour.patchOut);
    EXPECT_EQ (loaded->trackCount, 12);
    EXPECT_EQ (loaded->outputCount, 128);
    for (size_t i = 0; i < 128; ++i)
        EXPECT_TRUE (loaded->channels[i] == tour.channels[i]) << i;

    ASSERT_EQ (loaded->shows.size(), 2u);
    // The later date is expected first: 2024-06-21 at index 0, 2024-06-20 at index 1.
    const auto& back = *loaded->shows[0];
    EXPECT_EQ (back.dir, show->dir);
    EXPECT_EQ (back.date, "2024-06-21");
    EXPECT_EQ (back.venue, show->venue);
    EXPECT_EQ (back.setlist, juce::StringArray ({ "A", "B" }));
    ASSERT_EQ (back.takes.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (back.takes[i] == show->takes[i]) << i;
    EXPECT_TRUE (back.songs == show->songs);
    EXPECT_TRUE (back.markers == show->markers);
    EXPECT_EQ (loaded->shows[1]->dir, other->dir);
    EXPECT_TRUE (loaded->shows[1]->takes.empty());

    // The documented exceptions: an empty channel name and an empty marker name are rebuilt.
    tour.channels[4].name = "";
    ASSERT_TRUE (tour.save());
    show->markers[1].name = "";
    show->markers[1].label = "Basse";
    ASSERT_TRUE (show->save());
    problems.clear();
    const auto again = Tour::load (tour.dir, problems);
    // Default names count from one, with two digits: index 4 gives "INPUT 05".
    EXPECT_EQ (again->channels[4].name, "INPUT 05");
    // The label stands in for the missing name.
    EXPECT_EQ (again->shows[0]->markers[1].name, "Basse");
}

// Compares both files line by line with a list built from the model, so an extra, missing,
// reordered or differently typed member fails the test. A new key in either format needs its line
// here and a higher member count.
TEST (TourFiles, PythonReadsExactlyWhatWeWrite)
{
    TempDir root;
    auto tour = richTour (root / "Tour");
    ASSERT_TRUE (tour.dir.createDirectory());
    ASSERT_TRUE (tour.save());
    auto* show = tour.addShow ("2024-06-21", utf8 ("Z\xc3\xa9nith"));
    ASSERT_NE (show, nullptr);
    fillShow (*show);
    // The pre-record count is written only when a take has one, as Python reads it.
    ASSERT_TRUE (show->save());
    EXPECT_EQ (test::jsonValues (show->dir.getChildFile ("date.json"), { "prises.1.preenregistrement" })[0], "960000");
    // Back at 0, the key disappears and all three takes have the same 11 members, the size given
    // to the objects call for "/prises" below.
    show->takes[1].preRecord = 0;
    ASSERT_TRUE (show->save());

    Expected t;
    t.obj ("", 10);
    t.integer ("/format", 1);
    t.str ("/nom", tour.name);
    t.strings ("/setlist", tour.setlist);
    t.strings ("/etiquettes", tour.labels);
    t.strings ("/scenes", tour.scenes);
    t.arr ("/voies", 128);
    for (int i = 0; i < 128; ++i)
    {
        const auto& c = tour.channels[(size_t) i];
        const auto p = "/voies/" + juce::String (i);
        // Colour 0 means none and its key is left out, so such a channel has two members instead
        // of three.
        t.obj (p, c.colour != 0 ? 3 : 2);
        t.str (p + "/nom", c.name);
        t.boolean (p + "/arme", c.armed);
        // Only channels 0, 2 and 3 have a colour in richTour, which is why this choice needs no
        // further case.
        if (c.colour != 0)
            t.str (p + "/couleur", i == 0 ? "ff22d27c" : i == 2 ? "1" : "a0b0c0d");
    }
    // Pointers avoid copying the two patch tables. The braced list compiles only as long as both
    // have the same type.
    for (auto [key, patch] : { std::pair ("/patch_entrees", &tour.patchIn), std::pair ("/patch_sorties", &tour.patchOut) })
    {
        t.arr (key, 128);
        for (int i = 0; i < 128; ++i)
            t.integer (juce::String (key) + "/" + juce::String (i), (*patch)[(size_t) i]);
    }
    t.integer ("/pistes", 12);
    t.integer ("/sorties", 128);
    EXPECT_EQ (flatten (tour.dir.getChildFile ("tournee.json")).joinIntoString ("\n"), t.lines.joinIntoString ("\n"));

    Expected d;
    // Written as text because the decimal point is part of the check: Python reads 44100 as an int
    // and 44100.0 as a float. The last rate is that of the default Take.
    const char* rates[] = { "44100.0", "96000.5", "48000.0" };
    d.obj ("", 7);
    d.integer ("/format", 1);
    d.str ("/date", "2024-06-21");
    d.str ("/lieu", show->venue);
    d.strings ("/setlist", show->setlist);
    // The nested calls follow the order in which a take's members are written: plain values, then
    // tracks, losses and alerts. The default Take gives three empty arrays.
    d.objects ("/prises", 3, 11, [&] (const juce::String& p, size_t i) {
        const auto& take = show->takes[i];
        d.integer (p + "/id", take.id);
        d.integer (p + "/debut", take.startTime);
        d.integer (p + "/longueur", take.length);
        d.integer (p + "/perdus", take.lost);
        d.add (p + "/frequence", "float", rates[i]);
        d.integer (p + "/bits", take.bits);
        d.boolean (p + "/en_cours", take.inProgress);
        d.boolean (p + "/recuperee", take.recovered);
        d.objects (p + "/pistes", take.tracks.size(), 3, [&] (const juce::String& q, size_t k) {
            d.integer (q + "/entree", take.tracks[k].input);
            d.str (q + "/nom", take.tracks[k].name);
            d.str (q + "/fichier", take.tracks[k].file);
        });
        d.objects (p + "/pertes", take.losses.size(), 3, [&] (const juce::String& q, size_t k) {
            d.integer (q + "/position", take.losses[k].position);
            d.integer (q + "/longueur", take.losses[k].length);
            d.str (q + "/cause", health::causeKey (take.losses[k].cause));
        });
        d.objects (p + "/alertes_entrees", take.alerts.size(), 4, [&] (const juce::String& q, size_t k) {
            d.integer (q + "/piste", take.alerts[k].track);
            d.str (q + "/type", health::faultKey (take.alerts[k].fault));
            d.integer (q + "/debut", take.alerts[k].start);
            d.integer (q + "/fin", take.alerts[k].end);
        });
    });
    d.objects ("/titres", 2, 3, [&] (const juce::String& p, size_t i) {
        d.str (p + "/titre", show->songs[i].title);
        d.integer (p + "/prise", show->songs[i].take);
        d.integer (p + "/position", show->songs[i].position);
    });
    d.objects ("/marqueurs", 2, 9, [&] (const juce::String& p, size_t i) {
        const auto& m = show->markers[i];
        d.str (p + "/id", m.id);
        d.integer (p + "/prise", m.take);
        d.integer (p + "/position", m.position);
        d.str (p + "/nom", m.name);
        d.str (p + "/etiquette", m.label);
        d.str (p + "/note", m.note);
        d.boolean (p + "/regle", m.resolved);
        d.integer (p + "/cree", m.created);
        d.integer (p + "/regle_le", m.resolvedAt);
    });
    EXPECT_EQ (flatten (show->dir.getChildFile ("date.json")).joinIntoString ("\n"), d.lines.joinIntoString ("\n"));
}

// The opposite direction: a Python script writes the date file and our reader has to understand
// its way of spacing, ordering and escaping.
TEST (TourFiles, ReadsWhatAnotherProgramWrites)
{
    TempDir root;
    const auto dir = root / "Tour";
    const auto dateDir = dir.getChildFile ("2024-06-21");
    ASSERT_TRUE (dateDir.createDirectory());
    // A tour file without a format number, channels or patches is enough to load with no problem
    // reported.
    ASSERT_TRUE (dir.getChildFile ("tournee.json").replaceWithText ("{\"nom\":\"T\",\"pistes\":3}"));
    const auto r = orv::test::runPython (orv::test::supportFile ("json_write.py").getFullPathName(),
                                         { dateDir.getChildFile ("date.json").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    juce::StringArray problems;
    const auto tour = Tour::load (dir, problems);
    EXPECT_TRUE (problems.isEmpty());
    ASSERT_EQ (tour->shows.size(), 1u);
    const auto& show = *tour->shows[0];
    EXPECT_EQ (show.venue, utf8 ("Z\xc3\xa9nith \xf0\x9f\x8e\xb8 \"Nord\"\\"));
    EXPECT_EQ (show.setlist, listOf ({ "Intro", utf8 ("Caf\xc3\xa9 \xe2\x80\x94 live"), "" }));
    ASSERT_EQ (show.takes.size(), 1u);
    const auto& take = show.takes[0];
    EXPECT_EQ (take.id, 3);
    // Both 64-bit extremes must also survive our parser, which therefore can't read whole numbers
    // as doubles.
    EXPECT_EQ (take.startTime, int64Max);
    EXPECT_EQ (take.length, int64Min);
    EXPECT_EQ (take.lost, 4294967296LL);
    EXPECT_EQ (take.sampleRate, 44100.0);
    EXPECT_EQ (take.bits, 32);
    EXPECT_TRUE (take.recovered);
    ASSERT_EQ (take.tracks.size(), 1u);
    EXPECT_TRUE (take.tracks[0] == (TakeTrack { 127, utf8 ("Kick \xf0\x9f\xa5\x81"), "Audio/Prise 3/01 Kick.wav" }));
    ASSERT_EQ (show.songs.size(), 1u);
    EXPECT_EQ (show.songs[0].position, 123456789012LL);
    ASSERT_EQ (show.markers.size(), 1u);
    // The tab and line break are real characters by now; in JSON they can only stand as escapes.
    EXPECT_EQ (show.markers[0].name, "Tab\there\nnext");
    EXPECT_EQ (show.markers[0].resolvedAt, 1718990000999LL);
}

TEST (TourFiles, UnreadableTourFileLoadsDefaultsKeepsACopyAndStillReadsDates)
{
    TempDir temp;
    const auto dir = copyOf ("array", temp);
    const auto file = dir.getChildFile ("tournee.json");
    // Read before loading, so that both the copy and the file left in place can be compared with
    // what was there.
    const auto original = file.loadFileAsString();

    juce::StringArray problems;
    const auto tour = Tour::load (dir, problems);
    EXPECT_EQ (problems, juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (tour->name, "array");
    EXPECT_EQ (tour->labels, Tour().labels);
    EXPECT_EQ (tour->channels[0].name, "INPUT 01");
    // An unreadable file leaves the count at 0. A readable one without counts gets it from the
    // armed channels instead, as FilesOfTheFirstVersions shows.
    EXPECT_EQ (tour->trackCount, 0);
    ASSERT_EQ (tour->shows.size(), 1u);
    EXPECT_EQ (tour->shows[0]->venue, "Lyon");

    const auto copies = unreadableCopies (file);
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ (copies[0].loadFileAsString(), original);
    EXPECT_EQ (file.loadFileAsString(), original); // not touched until the next save

    // The next save replaces it; the copy stays.
    ASSERT_TRUE (tour->save());
    juce::String error;
    // The fixture's root isn't an object, for which getDynamicObject gives null. A non-null result
    // shows that the save wrote a proper tour file.
    EXPECT_NE (readJson (file, error).getDynamicObject(), nullptr);
    EXPECT_EQ (unreadableCopies (file)[0].loadFileAsString(), original);

    // A tour folder without any tour file: named after the folder, the missing file is a problem.
    TempDir other;
    problems.clear();
    const auto bare = Tour::load (other.file(), problems);
    EXPECT_EQ (bare->name, other.file().getFileName());
    EXPECT_EQ (problems, juce::StringArray ((other / "tournee.json").getFullPathName()));
    // With no file there is nothing to copy, so a missing file only counts as a problem.
    EXPECT_TRUE (unreadableCopies (other / "tournee.json").isEmpty());
}

// A disk too full for the copies of unreadable files (a file size limit stands for it): no partial
// copy is left, the files are named as not copied, and the tour file is never saved over.
TEST (TourFiles, UnreadableFilesThatCannotBeCopiedAreNeverWrittenOver)
{
    TempDir temp;
    const auto dir = temp / "Tour";
    const auto tourFile = dir.getChildFile ("tournee.json");
    const auto dateFile = dir.getChildFile ("2024-06-21/date.json");
    // The string is never closed, so parsing fails. At over 6000 bytes it is also well above the
    // 1000-byte limit set below, so a copy can't be completed.
    const auto garbage = "{ \"nom\": \"" + juce::String::repeatedString ("x", 6000); // cut short: unreadable
    ASSERT_TRUE (dateFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (tourFile.replaceWithText (garbage));
    // The added "date" makes the two files differ, so a copy made from the wrong one would be
    // noticed.
    ASSERT_TRUE (dateFile.replaceWithText (garbage + "date"));

    std::unique_ptr<Tour> tour;
    juce::StringArray problems;
    {
        rlimit old {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error that the code under test can handle.
        auto* previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        // Only the soft limit is lowered. A process without privileges can't raise its hard limit
        // again, and the rest of the test needs to write.
        tight.rlim_cur = 1000;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &tight), 0);
        tour = Tour::load (dir, problems);
        // The result is kept and checked only after the limit and the handler are restored, so
        // that a failure message can't run into the limit itself.
        const bool saved = tour->save();
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, previousHandler);
        EXPECT_FALSE (saved);
    }
    // Case-sensitive sorting makes the order predictable: the paths share the tour folder, and
    // "2024-06-21" comes before "tournee.json".
    problems.sort (false);
    const auto both = listOf ({ dateFile.getFullPathName(), tourFile.getFullPathName() });
    EXPECT_EQ (problems, both);
    // A copy, so that sorting leaves the tour's own list as it was for the save below.
    auto uncopied = tour->uncopied;
    uncopied.sort (false);
    EXPECT_EQ (uncopied, both);
    EXPECT_TRUE (unreadableCopies (tourFile).isEmpty());
    EXPECT_TRUE (unreadableCopies (dateFile).isEmpty());

    // With room on the disk again the save is still refused: this tour's file was never copied.
    EXPECT_FALSE (tour->save());
    EXPECT_EQ (tourFile.loadFileAsString(), garbage);
    EXPECT_EQ (dateFile.loadFileAsString(), garbage + "date");

    // The next opening, with room, keeps whole copies and saves again.
    problems.clear();
    // The refusal belongs to the loaded Tour, not to the folder: a new load tries the copies again
    // and, once they succeed, saving is allowed.
    const auto again = Tour::load (dir, problems);
    EXPECT_TRUE (again->uncopied.isEmpty());
    ASSERT_EQ (unreadableCopies (tourFile).size(), 1);
    EXPECT_EQ (unreadableCopies (tourFile)[0].loadFileAsString(), garbage);
    ASSERT_EQ (unreadableCopies (dateFile).size(), 1);
    EXPECT_EQ (unreadableCopies (dateFile)[0].loadFileAsString(), garbage + "date");
    EXPECT_TRUE (again->save());
}

TEST (TourFiles, TruncatedFilesAreCopiedAndTheRestLoads)
{
    TempDir temp;
    const auto dir = copyOf ("truncated", temp);
    const auto tourFile = dir.getChildFile ("tournee.json");
    const auto cutDate = dir.getChildFile ("2024-06-21/date.json");
    // Taken before loading, as the reference for both the copy and the untouched original.
    const auto cutBytes = cutDate.loadFileAsString();

    juce::StringArray problems;
    const auto tour = Tour::load (dir, problems);
    problems.sort (false);
    EXPECT_EQ (problems, listOf ({ cutDate.getFullPathName(), tourFile.getFullPathName() }));
    EXPECT_EQ (tour->name, "truncated");
    ASSERT_EQ (tour->shows.size(), 1u); // the cut date is left out, the folder of notes ignored
    EXPECT_EQ (tour->shows[0]->date, "2024-06-22");
    EXPECT_EQ (unreadableCopies (tourFile).size(), 1);
    ASSERT_EQ (unreadableCopies (cutDate).size(), 1);
    EXPECT_EQ (unreadableCopies (cutDate)[0].loadFileAsString(), cutBytes);
    EXPECT_EQ (cutDate.loadFileAsString(), cutBytes); // a date left out is never rewritten
}

TEST (TourFiles, ByteOrderMarksAndLatin1TextAreRead)
{
    TempDir temp;
    juce::StringArray problems;
    // A byte order mark stands before the opening brace, where JSON allows only white space, so it
    // has to be skipped before parsing.
    const auto bom = Tour::load (copyOf ("bom", temp), problems);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    EXPECT_EQ (bom->name, utf8 ("Tourn\xc3\xa9" "e BOM"));
    EXPECT_EQ (bom->trackCount, 2);
    ASSERT_EQ (bom->shows.size(), 1u);
    EXPECT_EQ (bom->shows[0]->venue, utf8 ("N\xc3\xaemes"));

    // Not UTF-8: read as Windows-1252, which is what a hand edit in Latin-1 meant.
    const auto latin = Tour::load (copyOf ("latin1", temp), problems);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");
    EXPECT_EQ (latin->name, utf8 ("Tourn\xc3\xa9" "e d'\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ (latin->setlist, juce::StringArray (utf8 ("Caf\xc3\xa9")));
    EXPECT_EQ (latin->trackCount, 1);
}

// Values of the wrong type are converted or replaced by defaults one by one. The file as a whole
// still counts as readable, so no problem is reported.
TEST (TourFiles, WrongTypesHugeNumbersAndExtraEntriesLoadAsConverted)
{
    TempDir temp;
    juce::StringArray problems;
    const auto tour = Tour::load (copyOf ("wrongtypes", temp), problems);
    EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n");

    EXPECT_EQ (tour->name, "1234");
    EXPECT_TRUE (tour->setlist.isEmpty());
    EXPECT_EQ (tour->labels, Tour().labels);
    // The expected text for a boolean is taken from juce::var itself, so the test follows JUCE's
    // own conversion.
    EXPECT_EQ (tour->scenes, listOf ({ "1 Intro", "7", "", juce::var (true).toString() }));

    EXPECT_TRUE (tour->channels[0] == (Channel { "INPUT 01", false, 0 }));
    EXPECT_TRUE (tour->channels[1] == (Channel { "INPUT 02", true, 0 }));
    EXPECT_TRUE (tour->channels[2] == (Channel { "Kick", false, 0xff22d27c }));
    EXPECT_TRUE (tour->channels[3] == (Channel { "12", true, 0 }));
    EXPECT_EQ (tour->channels[127].name, "extra 123");
    EXPECT_EQ (tour->channels.size(), 128u);

    // After these nine values the expected patch is 0, not the channel's own index, which is what
    // an entry left out of the file gives in CountsAndPatchesAreClamped.
    const std::vector<int> firstPatch { 5, -1, 127, 3, 1, 0, 127, -1, -1 };
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ (tour->patchIn[i], i < firstPatch.size() ? firstPatch[i] : 0) << i;
    EXPECT_EQ (tour->patchOut, Tour().patchOut);
    EXPECT_EQ (tour->patchIn.size(), 128u);
    EXPECT_EQ (tour->trackCount, 7);
    EXPECT_EQ (tour->outputCount, 1);

    ASSERT_EQ (tour->shows.size(), 1u);
    const auto& show = *tour->shows[0];
    EXPECT_EQ (show.date, "20240621");
    EXPECT_EQ (show.venue, "");
    EXPECT_EQ (show.setlist, juce::StringArray ({ "1", "Deux", "" }));
    ASSERT_EQ (show.takes.size(), 3u);
    const auto& t = show.takes[0];
    // The id stops at the largest int instead of wrapping to another number.
    EXPECT_EQ (t.id, std::numeric_limits<int>::max());
    EXPECT_EQ (t.startTime, int64Max);
    EXPECT_EQ (t.length, int64Min);
    EXPECT_EQ (t.lost, 42);
    EXPECT_EQ (t.sampleRate, 8000.0);
    EXPECT_EQ (t.bits, 16);
    EXPECT_FALSE (t.inProgress);
    EXPECT_TRUE (t.recovered);
    ASSERT_EQ (t.tracks.size(), 3u);
    EXPECT_TRUE (t.tracks[0] == (TakeTrack { 127, "Kick", "Audio/Prise 1/01 Kick.wav" }));
    // These two come back as plain defaults and still count in the size, so a track's place in the
    // list isn't lost.
    EXPECT_TRUE (t.tracks[1] == TakeTrack());
    EXPECT_TRUE (t.tracks[2] == TakeTrack());
    EXPECT_EQ (show.takes[1].id, 0);
    EXPECT_EQ (show.takes[1].sampleRate, 8000.0);
    EXPECT_EQ (show.takes[1].bits, 24);
    EXPECT_EQ (show.takes[2].sampleRate, 44100.5);
    EXPECT_EQ (show.takes[2].length, 1000000000000000000LL);
    EXPECT_TRUE (show.songs.empty());
    ASSERT_EQ (show.markers.size(), 1u);
    // With neither a name nor a label to use, a marker is called "Marqueur".
    EXPECT_TRUE (show.markers[0] == (Marker { "9", "Marqueur", "", "", 2, 1500, 0, 0, true }));
}

TEST (TourFiles, FilesOfTheFirstVersions)
{
    TempDir temp;
    const auto dir = copyOf ("legacy", temp);
    juce::StringArray problems;
    const auto tour = Tour::load (dir, problems);
    EXPECT_TRUE (problems.isEmpty());
    EXPECT_EQ (tour->trackCount, 128); // no counts and every channel armed by default
    EXPECT_EQ (tour->outputCount, 128);

    ASSERT_EQ (tour->shows.size(), 1u);
    auto& show = *tour->shows[0];
    EXPECT_EQ (show.takes[0].sampleRate, 8000.0);
    EXPECT_EQ (show.takes[0].bits, 24);
    EXPECT_EQ (show.takes[1].sampleRate, 44100.0);
    juce::StringArray names;
    for (const auto& m : show.markers)
        names.add (m.name);
    // Compared as a list, so the order of the markers is checked along with the names rebuilt for
    // them.
    EXPECT_EQ (names, juce::StringArray ({ "Voix : trop fort", "Voix", "larsen", "Marqueur", "Garde" }));

    // The next save writes the markers under the current key only.
    ASSERT_TRUE (show.save());
    juce::String error;
    const auto v = readJson (show.dir.getChildFile ("date.json"), error);
    EXPECT_EQ (v["marqueurs"].size(), 5);
    EXPECT_FALSE (v.hasProperty ("a_revoir"));

    // Counts derived from the armed channels when "pistes" is missing.
    juce::Array<juce::var> voies;
    for (int i = 0; i < 128; ++i)
    {
        // The var that receives a new DynamicObject holds a counted reference to it, so nothing
        // here is deleted by hand.
        auto* c = new juce::DynamicObject();
        // The count is the last armed channel plus one, not the number armed: with 0, 1 and 5
        // armed it is 6, because tracks up to channel 5 are needed.
        c->setProperty ("arme", i == 0 || i == 1 || i == 5);
        voies.add (juce::var (c));
    }
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("voies", voies);
    ASSERT_TRUE (writeJson (dir.getChildFile ("tournee.json"), juce::var (obj)));
    EXPECT_EQ (Tour::load (dir, problems)->trackCount, 6);
    EXPECT_EQ (Tour::load (dir, problems)->outputCount, 6);

    juce::Array<juce::var> firstThree;
    // Only channels 0 to 2 are given, all disarmed. The last armed one is then 127, which makes
    // 128 tracks.
    for (int i = 0; i < 3; ++i)
    {
        auto* c = new juce::DynamicObject();
        c->setProperty ("arme", false);
        firstThree.add (juce::var (c));
    }
    auto* fewer = new juce::DynamicObject();
    fewer->setProperty ("voies", firstThree);
    ASSERT_TRUE (writeJson (dir.getChildFile ("tournee.json"), juce::var (fewer)));
    EXPECT_EQ (Tour::load (dir, problems)->trackCount, 128); // channels 3 and on were not given: armed
}

TEST (TourFiles, CountsAndPatchesAreClamped)
{
    struct Case
    {
        const char* json;
        int trackCount, outputCount;
        // The first entries expected in patchIn. Those after them must hold their own index, the
        // default.
        std::vector<int> patchStart;
    };
    // Counts stay within 0 to 128 and patches within -1 to 127, so 300 gives 128 and [5, -7, 200]
    // gives 5, -1, 127. When "pistes" is there but "sorties" is not, outputs are 0. Null counts as
    // 0, the text "12" as 12, and an object in place of the patch array is ignored. 1e400 is too
    // large for a double and ends at the upper limit, as does an integer beyond 64 bits.
    const Case cases[] = {
        { R"({"pistes": 300, "sorties": -4})", 128, 0, { 0, 1, 2 } },
        { R"({"pistes": 3})", 3, 0, { 0, 1, 2 } },
        { R"({"pistes": null, "sorties": "12"})", 0, 12, { 0, 1, 2 } },
        { R"({"pistes": 1, "patch_entrees": [5, -7, 200]})", 1, 0, { 5, -1, 127, 3 } },
        { R"({"pistes": 1, "patch_entrees": {"0": 5}})", 1, 0, { 0, 1, 2 } },
        { R"({"pistes": 1e400, "sorties": -1e400, "patch_entrees": [1e400, -1e400, 99999999999999999999]})", 128, 0, { 127, -1, 127 } },
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        ASSERT_TRUE ((dir / "tournee.json").replaceWithText (c.json));
        juce::StringArray problems;
        const auto tour = Tour::load (dir.file(), problems);
        EXPECT_TRUE (problems.isEmpty()) << c.json;
        EXPECT_EQ (tour->trackCount, c.trackCount) << c.json;
        EXPECT_EQ (tour->outputCount, c.outputCount) << c.json;
        for (size_t i = 0; i < c.patchStart.size(); ++i)
            EXPECT_EQ (tour->patchIn[i], c.patchStart[i]) << c.json << " " << i;
        for (size_t i = c.patchStart.size(); i < 128; ++i)
            EXPECT_EQ (tour->patchIn[i], (int) i) << c.json;
    }
}

// Takes still marked as in progress get their length from their audio files at load. The result is
// written back, so the repair isn't left to a later save.
TEST (TourFiles, InterruptedTakesAreRepairedFromTheirFilesAndSaved)
{
    TempDir root;
    auto tour = Tour::create (root.file(), "Tour");
    ASSERT_NE (tour, nullptr);
    auto* show = tour->addShow ("2024-06-21", "Lyon");
    ASSERT_NE (show, nullptr);

    const auto folder = show->dir.getChildFile ("Audio/Prise 1");
    ASSERT_TRUE (folder.createDirectory());
    // The rate comes first, then pairs of a path and its length in frames. The two tracks differ
    // by 960 frames, and the third file lies outside the show's folder.
    const auto r = orv::test::runPython (orv::test::supportFile ("json_wav_write.py").getFullPathName(),
                                         { "48000", folder.getChildFile ("01 Kick.wav").getFullPathName(), "96000",
                                           folder.getChildFile ("02 Snare.wav").getFullPathName(), "95040",
                                           root.file().getChildFile ("outside.wav").getFullPathName(), "48000" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    folder.getChildFile ("03 Broken.wav").replaceWithText ("RIFF, but not a WAV file");

    // Makes a take as an interruption leaves it: in progress, with length 0. The 480 lost samples
    // are there to show that a repair keeps that count.
    auto makeTake = [] (int id, std::initializer_list<const char*> files) {
        Take take;
        take.id = id;
        take.inProgress = true;
        take.length = 0;
        take.lost = 480;
        take.sampleRate = 48000.0;
        int input = 0;
        for (auto f : files)
            take.tracks.push_back ({ input++, "t", f });
        return take;
    };
    // The shortest file sets the length, so take 1 gets 95040 and not 96000. One absent or broken
    // file makes the whole take 0, as does having no tracks. Take 5 also gets 0 although its file
    // exists. The path of take 6 has dots but stays inside the folder, so it gives 96000.
    show->takes = {
        makeTake (1, { "Audio/Prise 1/01 Kick.wav", "Audio/Prise 1/02 Snare.wav" }),
        makeTake (2, { "Audio/Prise 1/01 Kick.wav", "Audio/Prise 1/absent.wav" }),
        makeTake (3, { "Audio/Prise 1/01 Kick.wav", "Audio/Prise 1/03 Broken.wav" }),
        makeTake (4, {}),
        makeTake (5, { "../../outside.wav" }), // outside the date folder: never opened
        makeTake (6, { "Audio/./Prise 1/../Prise 1/01 Kick.wav" }),
    };
    Take finished;
    finished.id = 7;
    // A finished take keeps its stored length even though it has no files. Had it been repaired,
    // 123 would have become 0.
    finished.length = 123;
    show->takes.push_back (finished);
    show->markers.push_back ({ "m", "M", "", "", 1, 10, 0, 0, false });
    ASSERT_TRUE (show->save());

    juce::StringArray problems;
    const auto loaded = Tour::load (tour->dir, problems);
    ASSERT_EQ (loaded->shows.size(), 1u);
    const auto& takes = loaded->shows[0]->takes;
    ASSERT_EQ (takes.size(), 7u);
    const std::int64_t lengths[] = { 95040, 0, 0, 0, 0, 96000, 123 };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (takes[i].length, lengths[i]) << i;
        EXPECT_FALSE (takes[i].inProgress) << i;
        // The first six were interrupted and are marked as recovered; the finished one is not.
        EXPECT_EQ (takes[i].recovered, i < 6) << i;
        EXPECT_EQ (takes[i].lost, i < 6 ? 480 : 0) << i;
    }
    EXPECT_EQ (loaded->shows[0]->markers.size(), 1u);

    // Saved at once: the file says the same.
    const auto lines = flatten (show->dir.getChildFile ("date.json"));
    EXPECT_TRUE (lines.contains ("/prises/0/longueur\tint\t95040"));
    EXPECT_TRUE (lines.contains ("/prises/0/en_cours\tbool\tfalse"));
    EXPECT_TRUE (lines.contains ("/prises/0/recuperee\tbool\ttrue"));
    EXPECT_TRUE (lines.contains ("/prises/5/longueur\tint\t96000"));
}

TEST (TourFiles, SaveFailsWithoutAFolder)
{
    // A default Tour or Show has no folder, so save reports failure through its result.
    Tour tour;
    EXPECT_FALSE (tour.save());
    Show show;
    EXPECT_FALSE (show.save());

    TempDir root;
    // The tour's folder is a plain file here, so no tour file can be created inside it, and the
    // failed save must leave its content alone.
    tour.dir = root / "file";
    ASSERT_TRUE (tour.dir.replaceWithText ("x"));
    EXPECT_FALSE (tour.save());
    EXPECT_EQ (tour.dir.loadFileAsString(), "x");
}

// Works on paths alone: these folders needn't exist. A refused path gives an empty juce::File,
// which callers have to check for.
TEST (TourFiles, FileInsideRefusesPathsThatLeaveTheDateFolder)
{
    const juce::File date ("/music/Tour/2024-06-21 Lyon");
    // Parts are followed one by one: "." and empty parts change nothing, and ".." goes up a level.
    // "Audio/../Audio/x.wav" goes 1, 0, 1, 2 levels deep and passes, while "Audio/../../x.wav"
    // would go above the date folder and is refused. Absolute paths and a leading "~" are refused
    // too, but "..x" and "a/~b" are ordinary names. A path that ends at the date folder itself,
    // such as "Audio/..", names no file and is refused.
    const std::pair<const char*, const char*> cases[] = {
        { "Audio/Prise 1/01 Kick.wav", "/music/Tour/2024-06-21 Lyon/Audio/Prise 1/01 Kick.wav" },
        { "./Audio//Prise 1/./x.wav", "/music/Tour/2024-06-21 Lyon/Audio/Prise 1/x.wav" },
        { "Audio/../Audio/x.wav", "/music/Tour/2024-06-21 Lyon/Audio/x.wav" },
        { "Audio/..x/y.wav", "/music/Tour/2024-06-21 Lyon/Audio/..x/y.wav" },
        { "Audio\\..\\x.wav", "/music/Tour/2024-06-21 Lyon/Audio\\..\\x.wav" }, // a backslash is a plain character here
        { "a/~b", "/music/Tour/2024-06-21 Lyon/a/~b" },
        { "/etc/passwd", nullptr },
        { "//etc/passwd", nullptr },
        { "~/x.wav", nullptr },
        { "../2024-06-22/x.wav", nullptr },
        { "Audio/../../x.wav", nullptr },
        { "Audio/Prise 1/../../../x.wav", nullptr },
        { "..", nullptr },
        { ".", nullptr },
        { "", nullptr },
        { "Audio/..", nullptr },
    };
    for (const auto& [path, expected] : cases)
    {
        const auto f = fileInside (date, path);
        if (expected == nullptr)
            EXPECT_EQ (f, juce::File()) << path;
        else
            EXPECT_EQ (f.getFullPathName(), expected) << path;
    }
    // Without a date folder there is nothing to be inside of, so even a harmless name is refused.
    EXPECT_EQ (fileInside (juce::File(), "x.wav"), juce::File());
}
