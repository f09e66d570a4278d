/*
 * Checks the record of lost audio and input faults kept with each take, and the forecast of
 * remaining disk time. The first tests work on ledgers in memory: adding spans, clamping them to a
 * take's length and reading them from JSON. The next ones send takes through a real date file,
 * saving it, altering it on disk and loading it into a second tour, so what is compared comes from
 * the file and not from memory. Throughout, a bad or oversized ledger may cost its own entries but
 * not the take, its tracks or its songs. The last test covers disk levels and when their banner
 * shows.
 */
#include "model/Health.h"
#include "model/Json.h"
#include "model/Tour.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace orv;
using orv::test::TempDir;

namespace
{
// `gone` is the odd one out: clamping moves its span to the end of the take instead of cutting or
// dropping it.
constexpr auto disk = LossCause::disk, overrun = LossCause::overrun, mirror = LossCause::mirror, gone = LossCause::interface;

// Writes a ledger as "position+length cause", in ledger order, so one string comparison checks
// order, merging and cause together. The cause words are the same keys the JSON uses; an empty
// ledger gives "".
juce::String show (const std::vector<LossSpan>& ledger)
{
    juce::StringArray parts;
    for (const auto& s : ledger)
        parts.add (juce::String (s.position) + "+" + juce::String (s.length) + " " + health::causeKey (s.cause));
    return parts.joinIntoString (", ");
}

TEST (LossLedger, AddKeepsOrderAndMergesTouchingSpansOfOneCause)
{
    struct Case
    {
        const char* what;
        std::vector<LossSpan> before;
        LossSpan added;
        const char* after;
    };
    // Spans end just before position + length, so 100+50 touches one starting at 150 and they
    // merge to 100+70 if the cause is the same. The overlapping 120+10 ends at 130, before 150,
    // and changes nothing.
    const Case cases[] = {
        { "the first span", {}, { 100, 50, disk }, "100+50 disque" },
        { "after the last one", { { 100, 50, disk } }, { 400, 10, disk }, "100+50 disque, 400+10 disque" },
        { "touching one of the same cause grows it", { { 100, 50, disk } }, { 150, 20, disk }, "100+70 disque" },
        { "overlapping, the longer end wins", { { 100, 50, disk } }, { 120, 10, disk }, "100+50 disque" },
        { "touching one of another cause stays apart", { { 100, 50, disk } }, { 150, 20, mirror }, "100+50 disque, 150+20 copie" },
        { "a late one goes in its place", { { 100, 50, disk }, { 900, 5, overrun } }, { 400, 1, overrun },
          "100+50 disque, 400+1 surcharge, 900+5 surcharge" },
        { "before every other", { { 100, 50, disk } }, { 0, 10, overrun }, "0+10 surcharge, 100+50 disque" },
        { "a negative position is refused", { { 100, 50, disk } }, { -5, 10, disk }, "100+50 disque" },
        { "a negative length is refused", {}, { 5, -10, disk }, "" },
    };
    for (const auto& c : cases)
    {
        auto ledger = c.before;
        health::addLoss (ledger, c.added);
        EXPECT_EQ (show (ledger), c.after) << c.what;
    }
}

TEST (LossLedger, AFullLedgerWidensItsLastSpanSoNoLossGoesUncounted)
{
    std::vector<LossSpan> ledger;
    // Spans 1000 apart and 10 long never touch, so each takes up an entry of its own and the
    // ledger fills exactly.
    for (size_t i = 0; i < health::maxEntries; ++i)
        health::addLoss (ledger, { (std::int64_t) i * 1000, 10, overrun });
    health::addLoss (ledger, { 20'000'000, 64, overrun });
    ASSERT_EQ (ledger.size(), health::maxEntries);
    EXPECT_EQ (ledger.back().position, (std::int64_t) (health::maxEntries - 1) * 1000);
    // The last span keeps its start and stretches to the new loss's end, 20,000,000 + 64. It now
    // also covers the sound gap between the two: a full ledger may overstate a loss but not omit
    // it.
    EXPECT_EQ (ledger.back().position + ledger.back().length, 20'000'064);
}

TEST (LossLedger, ClampedToTheTake)
{
    struct Case
    {
        const char* what;
        std::vector<LossSpan> before;
        std::int64_t length;
        const char* after;
    };
    // A span starting exactly at the take's length is already outside, so 100+5 goes from a take
    // of 100. The interface's span is moved to the end with its length intact, 400+72000 becoming
    // 100+72000, and therefore survives even an empty take.
    const Case cases[] = {
        { "inside stays", { { 10, 5, disk } }, 100, "10+5 disque" },
        { "running over is cut", { { 90, 50, disk } }, 100, "90+10 disque" },
        { "past the end is dropped", { { 100, 5, disk }, { 500, 5, overrun } }, 100, "" },
        { "the interface's span sits at the end", { { 400, 72000, gone } }, 100, "100+72000 interface" },
        { "an empty take keeps only that", { { 0, 5, disk }, { 0, 9, gone } }, 0, "0+9 interface" },
    };
    for (const auto& c : cases)
    {
        auto ledger = c.before;
        std::vector<InputAlert> none;
        health::clampToTake (ledger, none, c.length);
        EXPECT_EQ (show (ledger), c.after) << c.what;
    }

    std::vector<LossSpan> noLoss;
    // An end of -1 marks an alert still open. With a length of 100, the open one from 60 and the
    // one ending at 400 both end at 100, while the one starting at 150 is dropped although it is
    // open.
    std::vector<InputAlert> alerts { { 3, InputFault::silence, 10, 50 }, { 4, InputFault::stuck, 60, -1 },
                                     { 5, InputFault::clipping, 90, 400 }, { 6, InputFault::silence, 150, -1 } };
    health::clampToTake (noLoss, alerts, 100);
    const std::vector<InputAlert> expected { { 3, InputFault::silence, 10, 50 }, { 4, InputFault::stuck, 60, 100 },
                                             { 5, InputFault::clipping, 90, 100 } };
    EXPECT_EQ (alerts, expected) << "open alerts close at the end, those after it go";
}

TEST (LossLedger, MalformedEntriesAreDroppedTheRestKept)
{
    bool ok = false;
    // Only three entries are usable, and they are written out of order to show that reading sorts
    // them. A missing or textual number drops its entry instead of counting as 0.
    const auto v = parseJson (R"([
        {"position": 10, "longueur": 5, "cause": "disque"},
        "not an object", 12, null, [],
        {"position": "x", "longueur": 5, "cause": "disque"},
        {"longueur": 5, "cause": "disque"},
        {"position": 20, "cause": "disque"},
        {"position": 30, "longueur": 5, "cause": "meteo"},
        {"position": 40, "longueur": 5},
        {"position": -1, "longueur": 5, "cause": "disque"},
        {"position": 50, "longueur": -5, "cause": "disque"},
        {"position": 1e300, "longueur": 5, "cause": "surcharge"},
        {"position": 5, "longueur": 1, "cause": "copie"}
    ])", ok);
    ASSERT_TRUE (ok);
    const auto ledger = health::lossesFromVar (v);
    // 1e300 must be limited to the largest 64-bit value, since converting such a double directly
    // is undefined in C++. Adding the length 5 to that position would overflow too, so code
    // computing a span's end has to allow for it.
    EXPECT_EQ (show (ledger), "5+1 copie, 10+5 disque, 9223372036854775807+5 surcharge");
    EXPECT_TRUE (health::lossesFromVar (parseJson ("{\"position\": 1}", ok)).empty()) << "not a list";

    const auto alerts = health::alertsFromVar (parseJson (R"([
        {"piste": 11, "type": "silence", "debut": 100, "fin": 300},
        {"piste": 19, "type": "fige", "debut": 200},
        {"piste": 500, "type": "fige", "debut": 200},
        {"piste": 2, "type": "autre", "debut": 200},
        {"piste": 2, "type": "saturation", "debut": 200, "fin": 100},
        {"type": "silence", "debut": 1}
    ])", ok));
    // A missing "fin" leaves the alert open, and an end before the start is raised to it, 100
    // becoming 200. Track 500, the unknown type and the entry without a track are dropped.
    const std::vector<InputAlert> expected { { 11, InputFault::silence, 100, 300 }, { 19, InputFault::stuck, 200, -1 },
                                             { 2, InputFault::clipping, 200, 200 } };
    EXPECT_EQ (alerts, expected);
}

//==============================================================================
// Through the date file: beside the take, older files read as no loss, bad ledgers cost nothing else.

struct DateFile
{
    // The order of these members matters: each initialiser uses the one before it, and destruction
    // in reverse order keeps the folder object alive until the tours are gone.
    TempDir root;
    std::unique_ptr<Tour> tour = Tour::create (root.file(), "Tour");
    Show* date = tour->addShow ("2024-06-21", "Lyon");

    // Describes a take with one track but neither adds it to the date nor writes the WAV it names;
    // a test that needs the audio must create it at that path.
    Take take (int id, std::int64_t length) const
    {
        Take t;
        t.id = id;
        t.length = length;
        t.tracks.push_back ({ 0, "Kick", "Audio/Prise " + juce::String (id) + "/Kick.wav" });
        return t;
    }

    // Loads the tour from disk into `loaded`, leaving `tour` as it was. Each call replaces the
    // previous result, so a reference returned earlier must not be used afterwards.
    const Show& reload()
    {
        juce::StringArray problems;
        loaded = Tour::load (tour->dir, problems);
        EXPECT_EQ (loaded->shows.size(), 1u);
        return *loaded->shows[0];
    }

    // The date file with each take's JSON object changed by `edit`.
    void editTakes (const std::function<void (juce::DynamicObject&)>& edit)
    {
        // Starts from the date in memory, not from the file, so edits of earlier calls are not
        // carried over, and `date` itself stays unchanged. JUCE vars share their objects by
        // reference count, which is why changing `t` changes `v`.
        auto v = date->toJson();
        for (auto& t : *v["prises"].getArray())
            edit (*t.getDynamicObject());
        ASSERT_TRUE (writeJson (date->dir.getChildFile ("date.json"), v));
    }

    std::unique_ptr<Tour> loaded;
};

TEST (LossLedger, KeptBesideTheTakeAndReadBack)
{
    DateFile f;
    auto take = f.take (1, 480000);
    // The spans already fit the take, and the interface's one starts at its exact end, 480000.
    // Clamping on load therefore has nothing to alter and the lists must come back equal.
    take.losses = { { 1000, 96000, disk }, { 200000, 128, overrun }, { 300000, 4800, mirror }, { 480000, 72000, gone } };
    take.alerts = { { 11, InputFault::silence, 240000, 470000 }, { 19, InputFault::stuck, 5000, 6000 } };
    f.date->takes.push_back (take);
    f.date->markers.push_back ({ "m", "M", "", "", 1, 10, 0, 0, false });
    ASSERT_TRUE (f.date->save());
    const auto& back = f.reload();
    ASSERT_EQ (back.takes.size(), 1u);
    EXPECT_EQ (back.takes[0].losses, take.losses);
    EXPECT_EQ (back.takes[0].alerts, take.alerts);
    EXPECT_EQ (back.takes[0].tracks, take.tracks);
    EXPECT_EQ (back.markers.size(), 1u);

    // Takes out both keys, rather than emptying their lists, to imitate a file that never had
    // them.
    f.editTakes ([] (juce::DynamicObject& t) {
        t.removeProperty ("pertes");
        t.removeProperty ("alertes_entrees");
    });
    const auto& older = f.reload();
    EXPECT_TRUE (older.takes[0].losses.empty()) << "a file from before the ledger: no loss";
    EXPECT_TRUE (older.takes[0].alerts.empty());
    EXPECT_EQ (older.takes[0].length, 480000);
}

TEST (LossLedger, BadLedgersOpenTheTakeWithNothingElseLost)
{
    struct Case
    {
        const char* what;
        juce::var ledger;
        const char* kept;
    };
    bool ok = false;
    // In the last case the first take is 1000 long, so 10+999999 is cut to 10+990 and the span at
    // 5000 is dropped.
    const Case cases[] = {
        { "a text", "garbage", "" },
        { "an object", parseJson (R"({"position": 1, "longueur": 2, "cause": "disque"})", ok), "" },
        { "outside the take", parseJson (R"([{"position": 10, "longueur": 999999, "cause": "disque"},
                                              {"position": 5000, "longueur": 9, "cause": "surcharge"}])", ok),
          "10+990 disque" },
    };
    for (const auto& c : cases)
    {
        DateFile f;
        f.date->takes.push_back (f.take (1, 1000));
        f.date->takes.push_back (f.take (2, 2000));
        f.date->songs.push_back ({ "Intro", 1, 5 });
        ASSERT_TRUE (f.date->save());
        // The edit reaches both takes, so the second must also load with its length and track
        // despite the same bad ledger.
        f.editTakes ([&] (juce::DynamicObject& t) { t.setProperty ("pertes", c.ledger); });
        const auto& back = f.reload();
        ASSERT_EQ (back.takes.size(), 2u) << c.what;
        EXPECT_EQ (show (back.takes[0].losses), c.kept) << c.what;
        EXPECT_EQ (back.takes[1].length, 2000) << c.what;
        EXPECT_EQ (back.takes[1].tracks.size(), 1u) << c.what;
        EXPECT_EQ (back.songs.size(), 1u) << c.what;
    }
}

TEST (LossLedger, AMillionEntriesAreCutToTheLedgersSize)
{
    DateFile f;
    f.date->takes.push_back (f.take (1, 100'000'000));
    ASSERT_TRUE (f.date->save());
    // Written as text: the program's own writer is not what a hostile file comes from.
    std::string entries;
    // An entry takes at most 56 characters with its comma, so a million fit in this reserve
    // without the string being copied as it grows.
    entries.reserve (60'000'000);
    // Positions 50 apart with a length of 10 leave gaps, so nothing merges, and the last span ends
    // before 50 million, well inside the take. The limit on entries alone must bring the count
    // down.
    for (int i = 0; i < 1'000'000; ++i)
        entries += (i > 0 ? "," : "") + std::string ("{\"position\":") + std::to_string (i * 50)
                   + ",\"longueur\":10,\"cause\":\"surcharge\"}";
    const auto text = f.date->dir.getChildFile ("date.json").loadFileAsString().toStdString();
    // Depends on how the program writes an empty ledger, and the 12 skipped below are the length
    // of this very text. If the spacing or the key changes, the assertion stops the test before a
    // wrong splice.
    const auto at = text.find ("\"pertes\": []");
    ASSERT_NE (at, std::string::npos);
    const auto edited = text.substr (0, at) + "\"pertes\": [" + entries + "]" + text.substr (at + 12);
    {
        // JUCE opens an existing file for appending, hence the return to 0 and the truncation. The
        // inner block closes the stream, so its buffer is written out before the reload.
        juce::FileOutputStream out (f.date->dir.getChildFile ("date.json"));
        out.setPosition (0);
        out.truncate();
        out.write (edited.data(), edited.size());
    }

    const auto& back = f.reload();
    ASSERT_EQ (back.takes.size(), 1u);
    EXPECT_EQ (back.takes[0].losses.size(), health::maxEntries);
    EXPECT_EQ (back.takes[0].losses.front(), (LossSpan { 0, 10, overrun }));
    EXPECT_EQ (back.takes[0].length, 100'000'000);
}

TEST (LossLedger, CrashRepairKeepsTheLedgerWithinTheRepairedLength)
{
    DateFile f;
    auto take = f.take (1, 0);
    take.inProgress = true; // the file says 0 samples until the repair counts them
    // Against 48000 samples the first span fits, the second is cut to 1000 and the third lies
    // outside. Clamping to the saved length of 0 before the repair would lose all three, so the
    // samples have to be counted first.
    take.losses = { { 24000, 4800, disk }, { 47000, 4000, overrun }, { 60000, 10, overrun } };
    take.alerts = { { 0, InputFault::stuck, 1000, -1 } };
    f.date->takes.push_back (take);
    ASSERT_TRUE (f.date->save());
    // The same path as the track entry made by `take (1, ...)`; the repair takes the length from
    // the audio found there.
    const auto folder = f.date->dir.getChildFile ("Audio/Prise 1");
    ASSERT_TRUE (folder.createDirectory());
    const auto r = orv::test::runPython (orv::test::supportFile ("json_wav_write.py").getFullPathName(),
                                         { "48000", folder.getChildFile ("Kick.wav").getFullPathName(), "48000" });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    const auto& back = f.reload();
    ASSERT_EQ (back.takes.size(), 1u);
    EXPECT_EQ (back.takes[0].length, 48000);
    EXPECT_EQ (show (back.takes[0].losses), "24000+4800 disque, 47000+1000 surcharge");
    EXPECT_EQ (back.takes[0].alerts, (std::vector<InputAlert> { { 0, InputFault::stuck, 1000, 48000 } }));
    // and the repaired file says so
    const auto& again = f.reload();
    // This second load starts from a take already repaired, and clamping it again to the same
    // length must change nothing.
    EXPECT_EQ (show (again.takes[0].losses), "24000+4800 disque, 47000+1000 surcharge");
}
} // namespace

namespace
{
TEST (DiskForecast, LevelsAndTheBannerOnce)
{
    using L = health::DiskLevel;
    // 128 tracks of 24-bit at 48 kHz: 18.432 MB a second
    const double perSecond = 128 * 3 * 48000.0;
    struct Case
    {
        double minutes;
        L level;
    };
    // The limits, 30 and 10 minutes, are approached from both sides by a hundredth of a minute;
    // the exact values are not pinned.
    const Case cases[] = { { 120, L::fine }, { 30.01, L::fine }, { 29.99, L::low }, { 10.01, L::low }, { 9.99, L::critical }, { 0, L::critical } };
    for (const auto& c : cases)
    {
        // Turns minutes into free bytes at the rate above. 120 minutes come to about 133 GB, which
        // is why the size is a 64-bit integer.
        const auto seconds = health::secondsLeft ((std::int64_t) (c.minutes * 60 * perSecond), 128, 24, 48000.0);
        EXPECT_EQ (health::diskLevel (seconds), c.level) << c.minutes << " min";
    }
    // With no tracks or no sample size the byte rate is zero and there is nothing to divide by.
    // The result must read as fine, although only 1000 bytes are free.
    EXPECT_EQ (health::diskLevel (health::secondsLeft (1000, 0, 24, 48000.0)), L::fine) << "no armed track: nothing to tell";
    EXPECT_EQ (health::diskLevel (health::secondsLeft (1000, 2, 0, 48000.0)), L::fine);

    struct Banner
    {
        L level;
        bool warned, other, shown;
    };
    // The banner needs the critical level with both flags down: `warned` keeps it from coming
    // back, and `other` holds it off. The low level shows none even with both flags down.
    const Banner banners[] = {
        { L::critical, false, false, true }, { L::critical, true, false, false }, { L::critical, false, true, false },
        { L::low, false, false, false },     { L::fine, false, false, false },
    };
    for (const auto& b : banners)
        EXPECT_EQ (health::forecastBanner (b.level, b.warned, b.other), b.shown) << (int) b.level << b.warned << b.other;
}
} // namespace
