/*
 * Checks how track names and markers are read from REAPER text, and how channel names turn into
 * pasteable lines and back. Small builders assemble the text, and the result is compared with
 * expected pairs of input and name. If every track has its own record input from 0 to 127, those
 * inputs are kept; one clash or unusable input sends the whole file to file order, numbered from
 * 0. Later tests apply the same rules to saved sessions, damaged text and very large files, then
 * cover markers and pasting.
 */
#include "model/Naming.h"
#include "model/TrackNames.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace orv
{
// GoogleTest finds this through argument-dependent lookup, so it has to sit in the namespace of
// ImportedTrack. Without it a failed comparison would not show the input and name in this readable
// form.
void PrintTo (const ImportedTrack& t, std::ostream* os)
{
    *os << "{" << t.input << ", \"" << t.name << "\"}";
}

void PrintTo (const ImportedMarker& m, std::ostream* os)
{
    *os << "{" << m.number << ", " << m.seconds << ", \"" << m.name << "\", " << m.region << "}";
}
} // namespace orv

namespace
{
using orv::ImportedTrack;
using Tracks = std::vector<ImportedTrack>;

// Passes the length along with the pointer, so text containing NUL bytes reaches the reader whole.
Tracks read (const std::string& text)
{
    return orv::readProjectTracks (text.data(), text.size());
}

// Builds one track block. An empty rec leaves the REC line out altogether, which the reader treats
// differently from a REC line with few pieces. Whatever is given as inside lands after NAME and
// REC, just before the closing line.
std::string track (const std::string& name, const std::string& rec, const std::string& inside = {})
{
    std::string t = "  <TRACK {5A1C}\n    NAME " + name + "\n    PEAKCOL 16576\n";
    if (! rec.empty())
        t += "    REC " + rec + "\n";
    return t + inside + "  >\n";
}

// Puts a setting and an empty NOTES block ahead of the tracks, so the reader must come back to
// project level after a closed block before it meets the first track.
std::string project (const std::string& tracks)
{
    return "<REAPER_PROJECT 0.1 \"7.0/linux64\" 1700000000\n  RIPPLE 0\n  <NOTES 0 2\n  >\n" + tracks + ">\n";
}

// Its NAME line sits one block below the track and its SOURCE block one deeper, so a reader that
// ignored nesting would rename the track "prise du soir".
const std::string item = "    <ITEM\n      POSITION 0\n      NAME \"prise du soir\"\n      <SOURCE WAVE\n        FILE \"a.wav\"\n      >\n    >\n";

// A TRACK block counts directly inside the project block, or at the top level outside one, as in a
// template. NAME and REC count only directly inside such a track, not in blocks nested in it.
TEST (TrackNames, ProjectTracksTakeTheirNamesAndRecordInputs)
{
    struct Case
    {
        const char* what;
        std::string text;
        Tracks expected;
    };
    // The input is the third piece of the REC line, split at single spaces: "REC 0 5 1" means
    // input 5. "REC 1  3" splits into REC, 1, an empty piece and 3, so it reads as input 0; the
    // next track also has 0, and the two fall back to file order, 0 and 1.
    const Case cases[] = {
        { "inputs 0, 1 and 5, names quoted or not, an item's NAME ignored",
          project (track ("\"Grosse caisse\"", "1 0 1 0 0 0 0 0", item) + track ("Caisse", "1 1 1 0 0 0 0 0")
                   + track ("'Voix lead'", "0 5 1 0 0 0 0 0")),
          { { 0, "Grosse caisse" }, { 1, "Caisse" }, { 5, "Voix lead" } } },
        { "a name holding both quotes comes back from backticks",
          project (track ("`Voix \"lead\" d'Anna`", "1 2 1")), { { 2, "Voix \"lead\" d'Anna" } } },
        { "a track without REC: file order",
          project (track ("A", "1 3 1") + track ("B", "") + track ("C", "1 7 1")), { { 0, "A" }, { 1, "B" }, { 2, "C" } } },
        { "a shared input: file order", project (track ("A", "1 4 1") + track ("B", "1 4 1")), { { 0, "A" }, { 1, "B" } } },
        { "a stereo or MIDI input (above 127): file order",
          project (track ("A", "1 1024 1") + track ("B", "1 6112 1")), { { 0, "A" }, { 1, "B" } } },
        { "a negative input: file order", project (track ("A", "1 -1 1") + track ("B", "1 2 1")), { { 0, "A" }, { 1, "B" } } },
        { "REC with two pieces reads input 0", project (track ("A", "1")), { { 0, "A" } } },
        { "REC split at single spaces: an empty third piece is 0, a second track on 0 clashes",
          project (track ("A", "1  3") + track ("B", "1 0 1")), { { 0, "A" }, { 1, "B" } } },
        { "leading number only, as atoi", project (track ("A", "1 12abc 1")), { { 12, "A" } } },
        { "no NAME line: empty name", "<TRACK\nREC 1 2 1\n>\n", { { 2, "" } } },
        { "NAME without its space is no name", "<TRACK\nNAME\nNAMEX y\nREC 1 0\n>\n", { { 0, "" } } },
        { "a track template (no project block)", "<TRACK\nNAME Basse\nREC 1 9 1\n>\n<TRACK\nNAME Guitare\nREC 1 10 1\n>\n",
          { { 9, "Basse" }, { 10, "Guitare" } } },
        { "track template file: the name is case sensitive", "<track\nNAME a\n>\n", {} },
        { "CR and CRLF line breaks, tabs and blanks around",
          "<TRACK\r\tNAME  \"Tom 1\"  \r\n\t REC 1 3 1\t\r>\r\n<TRACK\r\nNAME Tom 2\r\nREC 1 4 1\r\n>",
          { { 3, "Tom 1" }, { 4, "Tom 2" } } },
        { "truncated inside a track", "<REAPER_PROJECT\n<TRACK\nNAME Kick\nREC 1 2 1\n<ITEM\nNA", { { 2, "Kick" } } },
        { "stray closing lines before anything", ">\n>\n>\n<TRACK\nNAME A\nREC 1 1 1\n>\n", { { 1, "A" } } },
        { "a NAME after a nested block closes counts again", "<TRACK\n<FX\nNAME no\n>\nNAME yes\nREC 1 0\n>\n", { { 0, "yes" } } },
        { "a NAME after the track closed counts for nothing", "<TRACK\nREC 1 0\n>\nNAME later\n", { { 0, "" } } },
        { "a TRACK block inside another block of the project (an extension's copy) is not a track",
          project (track ("A", "1 0 1") + "  <EXTENSIONS\n  <SWSSNAPSHOT \"x\" 1\n" + track ("\"A\" 10", "1 0 1") + "  >\n  >\n"
                   + track ("B", "1 1 1")),
          { { 0, "A" }, { 1, "B" } } },
        { "nor one inside a track, or inside a top-level block of a template that is not a track",
          "<TRACK\nNAME A\nREC 1 4\n<TRACK\nNAME in\nREC 1 4\n>\n>\n<SWSSNAPSHOT\n<TRACK\nNAME x\n>\n>\n", { { 4, "A" } } },
        { "TRACK must be the whole block name; a tab may follow it",
          "<TRACKX\nNAME no\n>\n<TRACK\t{5A1C}\nNAME yes\nREC 1 3\n>\n", { { 3, "yes" } } },
        { "tracks after the project closes are a template's", project (track ("A", "1 0 1")) + "<TRACK\nNAME B\nREC 1 1\n>\n",
          { { 0, "A" }, { 1, "B" } } },
        { "nothing that looks like a track", "hello\nworld\n<NOTES\n>\n", {} },
        { "empty", "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (read (c.text), c.expected);
    }
}

// Sessions and templates in the shapes REAPER 5 to 7 and the SWS extension write: folders,
// snapshots holding copies of tracks (the band session has 35 "<TRACK" lines, the trio 23),
// stereo and MIDI inputs, CRLF files from Windows.
TEST (TrackNames, SessionsAndTemplatesFromReaperAndSws)
{
    // Builds the expected result of the file-order fallback: each name gets the number of tracks
    // already in the list, so the first is 0.
    auto inOrder = [] (std::initializer_list<const char*> names) {
        Tracks t;
        for (auto* n : names)
            t.push_back ({ (int) t.size(), juce::String::fromUTF8 (n) });
        return t;
    };
    const struct
    {
        const char* file;
        Tracks expected;
    } cases[] = {
        // The folders record input 0 as the kick does: file order.
        { "band-reaper7-win.RPP",
          inOrder ({ "Drums", "Kick In", "Kick Out", "Snare Top", "Snare Bottom", "Hi-Hat", "Tom 1", "Tom 2", "Floor Tom",
                     "OH L", "OH R", "Bass", "Bass DI", "Bass Amp", "Guitars", "Gtr L", "Gtr R", "Acoustic", "Keys L",
                     "Keys R", "Vocals", "Lead Vox", "BV 1", "BV 2", "BV 3", "Talk \"MD\"", "Public" }) },
        { "trio-reaper5-mac.RPP", { { 0, "Voix" }, { 1, "Guitare" }, { 5, "Contrebasse" } } },
        // Stereo (1024 + n) and MIDI (6112) inputs, a video track without input: file order.
        { "film-reaper6-linux.RPP",
          inOrder ({ "Dialogue Boom", "Dialogue HF 1", "HF 2", "Ambiance", "Musique", "Timecode", "Image" }) },
        { "empty-reaper7-mac.RPP", {} },
        { "cuivres.RTrackTemplate",
          { { 16, "Trompette" }, { 17, "Trombone" }, { 18, "Sax Alto" }, { 19, juce::String::fromUTF8 ("Sax T\xc3\xa9nor") } } },
        { "batterie.RTrackTemplate", inOrder ({ "Batterie", "Kick", "Snare", "HH", "OH" }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (orv::test::fixture (juce::String ("rpp/") + c.file).loadFileAsData (bytes));
        // This goes through the MemoryBlock overload; the converted text below goes through the
        // pointer and length one.
        EXPECT_EQ (orv::readProjectTracks (bytes), c.expected);

        // The same file with the other line ends reads the same.
        std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize()), other;
        // A single CRLF anywhere is enough to treat the file as having Windows line ends, which
        // decides the direction of the conversion.
        const bool crlf = text.find ("\r\n") != std::string::npos;
        // With CRLF, every carriage return is dropped; otherwise one is inserted before each line
        // feed, so "a\nb" becomes "a\r\nb".
        for (char ch : text)
            if (crlf ? ch != '\r' : true)
            {
                if (! crlf && ch == '\n')
                    other += '\r';
                other += ch;
            }
        EXPECT_EQ (read (other), c.expected);
    }
}

TEST (TrackNames, NamesAreCleanedAndInvalidUtf8IsReadByteByByte)
{
    // The control bytes 0x01 and 0x7f each become a space, hence two spaces in "Voix  fa", while
    // U+FFFD is valid UTF-8 and stays. In "Batt\xe9rie" the byte 0xe9 has no continuation bytes,
    // so that name alone is read as Latin-1. The split before "fa" keeps those letters out of the
    // hex escape.
    const std::string text = "<TRACK\nNAME \"Voix\x01\x7f" "fa\xef\xbf\xbd\"\nREC 1 0\n>\n<TRACK\nNAME Batt\xe9rie\nREC 1 1\n>\n"
                             "<TRACK\nNAME \xc3\xa9t\xc3\xa9\nREC 1 2\n>\n";
    const auto tracks = read (text);
    ASSERT_EQ (tracks.size(), 3u);
    EXPECT_EQ (tracks[0].name, juce::String::fromUTF8 ("Voix  fa\xef\xbf\xbd"));
    EXPECT_EQ (tracks[1].name, juce::String::fromUTF8 ("Batt\xc3\xa9rie")); // Latin-1 é
    EXPECT_EQ (tracks[2].name, juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));

    // Forms the framework would take for UTF-8 but are not: an overlong NUL, a surrogate, past
    // U+10FFFF, a NUL byte, a sequence cut by the line's end. Read byte by byte too.
    const struct
    {
        // A std::string with an explicit length, since a plain C string would end at the NUL in
        // "Tom\0Tom".
        std::string name;
        // Read singly, 0xc0 becomes U+00C0, which is c3 80 in UTF-8, and 0x80 becomes a control
        // character that is lost at the end of the name. In "Sn\xed\xa0\x80" the 0xa0 survives as
        // a no-break space, c2 a0.
        const char* expected;
    } bad[] = {
        { "Kick\xc0\x80", "Kick\xc3\x80" },
        { "Sn\xed\xa0\x80", "Sn\xc3\xad\xc2\xa0" },
        { "Hat\xf5\x80\x80\x80", "Hat\xc3\xb5" },
        { std::string ("Tom\0Tom", 7), "Tom Tom" },
        { "Ride\xe2\x82", "Ride\xc3\xa2" },
    };
    for (const auto& b : bad)
    {
        const auto got = read ("<TRACK\nNAME " + b.name + "\nREC 1 0\n>\n");
        ASSERT_EQ (got.size(), 1u) << b.expected;
        EXPECT_EQ (got[0].name, juce::String::fromUTF8 (b.expected)) << b.expected;
    }
}

TEST (TrackNames, LargeOrHostileFilesGiveASoundResult)
{
    {
        SCOPED_TRACE ("1000 tracks on inputs 0..999: file order, the first 128");
        std::string t;
        // Inputs from 128 up are out of range, so the file falls back to file order and stops at
        // 128 entries, the last being T127.
        for (int i = 0; i < 1000; ++i)
            t += track ("T" + std::to_string (i), "1 " + std::to_string (i) + " 1");
        const auto tracks = read (project (t));
        ASSERT_EQ (tracks.size(), 128u);
        EXPECT_EQ (tracks.front(), (ImportedTrack { 0, "T0" }));
        EXPECT_EQ (tracks.back(), (ImportedTrack { 127, "T127" }));
    }
    {
        SCOPED_TRACE ("130 tracks with no usable inputs: the first 128");
        std::string t;
        for (int i = 0; i < 130; ++i)
            t += track ("N" + std::to_string (i), "");
        EXPECT_EQ (read (project (t)).size(), 128u);
    }
    {
        SCOPED_TRACE ("nested blocks 200000 deep holding a track, closed, then a track");
        std::string t;
        // Each bare "<" opens a block, so a reader that recursed per block could exhaust the stack
        // here. "Profond" lies inside them and is ignored; "Dehors" is found only if the depth is
        // back at zero after all the closing lines.
        for (int i = 0; i < 200000; ++i)
            t += "<\n";
        t += "<TRACK\nNAME Profond\nREC 1 6 1\n>\n";
        for (int i = 0; i < 200000; ++i)
            t += ">\n";
        t += "<TRACK\nNAME Dehors\nREC 1 7 1\n>\n";
        EXPECT_EQ (read (t), (Tracks { { 7, "Dehors" } }));
    }
    {
        SCOPED_TRACE ("binary noise with NUL bytes and stray markers");
        // The fixed seed gives the same noise on each run, so a failure can be repeated.
        std::mt19937 rng (12);
        std::string noise (1 << 20, '\0');
        for (auto& ch : noise)
            ch = (char) (rng() & 0xFF);
        // The noise may leave blocks open, so whether "Fin" counts is not checked, only that every
        // input returned is within 0 to 127.
        const auto tracks = read (noise + "\n<TRACK\nNAME Fin\nREC 1 3\n>\n");
        for (const auto& tr : tracks)
            EXPECT_TRUE (tr.input >= 0 && tr.input < 128);
    }
    {
        SCOPED_TRACE ("a 100 MB project: 96 tracks full of item lines");
        // One long run of SOURCE blocks, built once and reused in each track, makes each about 25
        // KB and brings the text to size quickly.
        std::string lines;
        for (int k = 0; k < 400; ++k)
            lines += "      <SOURCE WAVE\n        FILE \"Audio/prise_" + std::to_string (k) + ".wav\"\n      >\n";
        std::string big = "<REAPER_PROJECT 0.1\n";
        // The loop stops at the first track that passes 100 MiB; the spare 5 MiB takes that last
        // one without moving the buffer.
        big.reserve (105u << 20);
        // Size, not count, ends the loop. Names and inputs repeat every 96 tracks, so thousands of
        // tracks share inputs.
        for (int i = 0; big.size() < (100u << 20); ++i)
            big += track ("Voie " + std::to_string (i % 96), "1 " + std::to_string (i % 96) + " 1",
                          "    <ITEM\n      NAME nope\n" + lines + "    >\n");
        big += ">\n";
        const auto tracks = read (big);
        ASSERT_FALSE (tracks.empty());
        // Well over 96 tracks share inputs: the whole file goes to file order, 128 at most.
        EXPECT_EQ (tracks.size(), 128u);
        // Track 100 is called "Voie 4" because 100 % 96 is 4, yet its input is 100: the number
        // comes from its position in the file, not from its REC line.
        EXPECT_EQ (tracks[100], (ImportedTrack { 100, "Voie 4" }));
    }
}

// Markers as Reaper writes them (the band session) and as the export writes the loss ledger's.
TEST (TrackNames, ProjectMarkersAreReadWhereReaperKeepsThem)
{
    using Markers = std::vector<orv::ImportedMarker>;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (orv::test::fixture ("rpp/band-reaper7-win.RPP").loadFileAsData (bytes));
    EXPECT_EQ (orv::readProjectMarkers (bytes), (Markers { { 1, 0.0, "Intro", false }, { 2, 95.5, "Refrain 1", false } }));

    const struct
    {
        // After MARKER come the number, the position in seconds, the name and a flag that is 1 for
        // a region. Two lines may share a number, as the two region lines numbered 2 do, and both
        // are returned, even with an empty name.
        std::string text;
        // A line without a name, such as "MARKER 1 6", is dropped and reading goes on to the next.
        // Unlike tracks, markers need the project block: the one at the top level after a lone
        // track gives nothing.
        Markers expected;
    } cases[] = {
        { project ("  MARKER 1 20.0000000000 \"Perte disque 2.000 s\" 0\n  MARKER 2 21.5 'Dit \"stop\"' 1\n  MARKER 2 30 \"\" 1\n"),
          { { 1, 20.0, "Perte disque 2.000 s", false }, { 2, 21.5, "Dit \"stop\"", true }, { 2, 30.0, "", true } } },
        // Inside a track or another block, a line of another word, numbers that are not: none.
        { project (track ("Kick", "0 0 0", "    MARKER 1 2 in 0\n") + "  <PROJBAY\n    MARKER 1 3 bay 0\n  >\n"
                   + "  MARKERS 1 4 x 0\n  MARKER one 5 x 0\n  MARKER 1 five x 0\n  MARKER 1 6\n  MARKER 7 8 `a b` 0\n"),
          { { 7, 8.0, "a b", false } } },
        { "<TRACK\n>\nMARKER 1 2 top 0\n", {} },
        { "<REAPER_PROJECT\r\n  MARKER 3 1.25 \"CR LF\" 0\r\n>\r\n", { { 3, 1.25, "CR LF", false } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orv::readProjectMarkers (c.text.data(), c.text.size()), c.expected) << c.text;
}

TEST (TrackNames, PasteTextRoundTripsTheCustomNames)
{
    std::vector<orv::Channel> channels;
    for (int i = 0; i < orv::maxTracks; ++i)
        channels.push_back ({ orv::defaultName (i), true, 0 });
    // Default names are left out, so untouched channels give empty text and not a list of "INPUT"
    // lines.
    EXPECT_EQ (orv::namesAsText (channels), "");

    channels[1].name = "Caisse";
    channels[3].name = "Voix";
    // The line position is the channel index: channels 0 and 2 keep empty lines so that "Caisse"
    // lands on 1 and "Voix" on 3. The text stops at the last custom name, with no line break after
    // it.
    EXPECT_EQ (orv::namesAsText (channels), "\nCaisse\n\nVoix");

    struct Case
    {
        juce::String text;
        juce::StringArray lines;
    };
    // Blank lines at the end are dropped, but one in the middle stays because it holds a channel's
    // place. Tabs within a line are kept here.
    const Case cases[] = {
        { "a\nb\n\n  \n", juce::StringArray ("a", "b") },
        { "a\r\n\r\nb\r\n", juce::StringArray ("a", "", "b") },
        { "\ta\t\n", juce::StringArray ("\ta\t") },
        { "\n\n", {} },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (orv::pastedLines (c.text), c.lines) << c.text;

    // Cleaning a single name is a separate step: tabs become spaces and the ends are trimmed.
    EXPECT_EQ (orv::cleanName ("\tGuitare\t1 "), "Guitare 1");
}
} // namespace
