/*
 * Exercises the tour model first in memory, then on disk. The in-memory tests fill a Tour by hand
 * and check its starting values and the order its shows take after sorting. The storage tests call
 * create, list and addShow in a temporary root, then compare the returned objects with the folders
 * and JSON files found there. Shows are held through unique_ptr, so two tests keep raw Show
 * pointers across sorts and check that they still reach the same objects.
 */
#include "model/Naming.h"
#include "model/Tour.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv;
using orv::test::TempDir;

namespace
{
// Decodes explicitly because juce::String built straight from a char pointer expects plain ASCII,
// and the accented names here are UTF-8 bytes.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Only builds a path under /tmp/orv and creates nothing there, so the sort tests work on dates and
// folder names alone.
std::unique_ptr<Show> makeShow (const char* date, const char* folder)
{
    auto show = std::make_unique<Show>();
    show->date = date;
    show->dir = juce::File ("/tmp/orv").getChildFile (folder);
    return show;
}
} // namespace

TEST (TourModel, DefaultTour)
{
    Tour tour;
    EXPECT_EQ (tour.dir, juce::File());
    EXPECT_TRUE (tour.name.isEmpty());
    EXPECT_TRUE (tour.setlist.isEmpty());
    EXPECT_TRUE (tour.scenes.isEmpty());
    EXPECT_EQ (tour.labels, juce::StringArray ({ "Voix", "Batterie", "Basse", "Guitares", "Claviers", "Machines", "Effets", "Retours" }));
    ASSERT_EQ (tour.channels.size(), 128u);
    ASSERT_EQ (tour.patchIn.size(), 128u);
    ASSERT_EQ (tour.patchOut.size(), 128u);
    // The patch starts as the identity: channel i takes input i and feeds output i, and both
    // tables cover all 128 channels.
    for (int i = 0; i < 128; ++i)
    {
        const auto& c = tour.channels[(size_t) i];
        EXPECT_EQ (c.name, defaultName (i));
        EXPECT_TRUE (c.armed);
        EXPECT_EQ (c.colour, 0u);
        EXPECT_EQ (tour.patchIn[(size_t) i], i);
        EXPECT_EQ (tour.patchOut[(size_t) i], i);
    }
    // Names count from 1 and pad to two digits: index 0 gives "INPUT 01", index 127 gives "INPUT
    // 128".
    EXPECT_EQ (tour.channels.front().name, "INPUT 01");
    EXPECT_EQ (tour.channels.back().name, "INPUT 128");
    EXPECT_EQ (tour.trackCount, 0);
    EXPECT_EQ (tour.outputCount, 0);
    EXPECT_TRUE (tour.shows.empty());

    const Take take;
    EXPECT_EQ (take.id, 1);
    EXPECT_EQ (take.sampleRate, 48000.0);
    EXPECT_EQ (take.bits, 24);
    EXPECT_FALSE (take.inProgress || take.recovered);
}

// Both keys run downwards. Within 2024-06-21, "Nantes 10" precedes "Nantes 2" because digits
// compare as numbers; a descending comparison by character would put 2 first. An empty date goes
// last.
TEST (TourModel, ShowsSortNewestFirstThenByFolderInNaturalOrder)
{
    Tour tour;
    tour.shows.push_back (makeShow ("2024-06-20", "2024-06-20"));
    tour.shows.push_back (makeShow ("2024-06-22", "2024-06-22"));
    tour.shows.push_back (makeShow ("2024-06-21", "2024-06-21 Nantes 2"));
    tour.shows.push_back (makeShow ("2024-06-21", "2024-06-21 Lyon"));
    tour.shows.push_back (makeShow ("2024-06-21", "2024-06-21 Nantes 10"));
    tour.shows.push_back (makeShow ("2024-06-21", "2024-06-21 Lyon (2)"));
    tour.shows.push_back (makeShow ("", "sans date"));

    // Kept in insertion order, so before[0] is the show of 06-20 and before[1] the one of 06-22,
    // wherever sorting puts their owners.
    std::vector<Show*> before;
    for (auto& s : tour.shows)
        before.push_back (s.get());

    tour.sortShows();

    juce::StringArray folders;
    for (auto& s : tour.shows)
        folders.add (s->dir.getFileName());
    EXPECT_EQ (folders.joinIntoString ("|"), "2024-06-22|2024-06-21 Nantes 10|2024-06-21 Nantes 2|2024-06-21 Lyon (2)"
                                             "|2024-06-21 Lyon|2024-06-20|sans date");

    // The shows themselves never move: pointers taken before the sort still name the same dates.
    EXPECT_EQ (before[1]->date, "2024-06-22");
    EXPECT_EQ (before[0]->dir.getFileName(), "2024-06-20");
    EXPECT_EQ (tour.shows.front().get(), before[1]);
}

TEST (TourModel, SortIsStableForEqualKeys)
{
    Tour tour;
    for (int i = 0; i < 5; ++i)
    {
        tour.shows.push_back (makeShow ("2024-06-21", "same"));
        // Date and folder are identical for all five, so the venue records the insertion order and
        // reveals any swap.
        tour.shows.back()->venue = juce::String (i);
    }
    tour.sortShows();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (tour.shows[(size_t) i]->venue, juce::String (i));
}

TEST (TourStorage, CreateNamesAndNumbersTourFolders)
{
    TempDir root;
    auto first = Tour::create (root.file(), "   ");
    ASSERT_NE (first, nullptr);
    // The literal is split after \xa9 because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it.
    EXPECT_EQ (first->name, utf8 ("Ma tourn\xc3\xa9" "e"));
    EXPECT_EQ (first->dir, root / utf8 ("Ma tourn\xc3\xa9" "e"));
    EXPECT_TRUE (first->dir.getChildFile ("tournee.json").existsAsFile());
    EXPECT_EQ (first->trackCount, 0);
    EXPECT_TRUE (first->shows.empty());

    // Asking for a name already in use makes a new numbered folder instead of reopening the first
    // tour.
    auto second = Tour::create (root.file(), utf8 ("Ma tourn\xc3\xa9" "e"));
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->dir, root / utf8 ("Ma tourn\xc3\xa9" "e 2"));

    // A file in the way counts as taken too.
    (root / "Tour 3").replaceWithText ("x");
    (root / "Tour").createDirectory();
    (root / "Tour 2").createDirectory();
    // "Tour", "Tour 2" and "Tour 3" are all occupied, so the first free number is 4. The tour's
    // own name is trimmed but gets no number.
    auto third = Tour::create (root.file(), "  Tour ");
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->name, "Tour");
    EXPECT_EQ (third->dir, root / "Tour 4");

    // The displayed name keeps its punctuation, but the folder cannot use it and falls back to
    // "Tournee", directly inside the root.
    auto unsafe = Tour::create (root.file(), " ../:/ ");
    ASSERT_NE (unsafe, nullptr);
    EXPECT_EQ (unsafe->name, "../:/");
    EXPECT_EQ (unsafe->dir, root / "Tournee");

    // The root cannot hold a folder: nothing is made.
    (root / "plain").replaceWithText ("x");
    EXPECT_EQ (Tour::create (root / "plain", "X"), nullptr);
}

TEST (TourStorage, ListKeepsOnlyTourFoldersSortedIgnoringCase)
{
    TempDir root;
    for (auto name : { "b", "A", "c", "dossier vide", "faux" })
        (root / name).createDirectory();
    // An empty JSON object is enough: a folder is listed because the file exists, whatever it
    // holds.
    for (auto name : { "b", "A", "c" })
        (root / name).getChildFile ("tournee.json").replaceWithText ("{}");
    (root / "faux").getChildFile ("tournee.json").createDirectory(); // a folder, not a file
    (root / "tournee.json").replaceWithText ("{}");                  // a file beside the tours
    (root / "A").getChildFile ("inner").createDirectory();
    (root / "A").getChildFile ("inner").getChildFile ("tournee.json").replaceWithText ("{}");

    // Only direct children of the root count, so "inner" is left out although it has its own
    // tournee.json.
    const auto tours = Tour::list (root.file());
    ASSERT_EQ (tours.size(), 3);
    EXPECT_EQ (tours[0], root / "A");
    EXPECT_EQ (tours[1], root / "b");
    EXPECT_EQ (tours[2], root / "c");
    EXPECT_TRUE (Tour::list (root / "absent").isEmpty());
}

TEST (TourStorage, AddShowNamesDateFoldersAndSorts)
{
    TempDir root;
    auto tour = Tour::create (root.file(), "Tour");
    ASSERT_NE (tour, nullptr);
    tour->setlist = { "Intro", "Final" };

    // The folder is named from the venue as typed; the stored venue is trimmed.
    const struct
    {
        const char* date;
        const char* venue;
        // For "Caen: ../x" the colon and slash drop out, giving "Caen ..x". For "  Nice" the
        // joining space adds to the two typed ones, hence three. A blank venue leaves the date
        // alone.
        const char* folder;
        const char* kept;
    } cases[] = {
        { "2024-06-21", "Lyon  ", "2024-06-21 Lyon", "Lyon" },
        { "2024-06-21", "Lyon", "2024-06-21 Lyon (2)", "Lyon" },
        { "2024-06-21", "Lyon", "2024-06-21 Lyon (3)", "Lyon" },
        { "2024-06-22", "   ", "2024-06-22", "" },
        { "2024-06-20", "Caen: ../x", "2024-06-20 Caen ..x", "Caen: ../x" },
        { "2024-06-19", "  Nice", "2024-06-19   Nice", "Nice" },
    };
    // Holds the shows in the order of the rows, while tour->shows is sorted again as dates are
    // added.
    std::vector<Show*> added;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        auto* show = tour->addShow (c.date, c.venue);
        ASSERT_NE (show, nullptr);
        EXPECT_EQ (show->dir.getFileName(), c.folder);
        EXPECT_EQ (show->venue, c.kept);
        EXPECT_EQ (show->setlist, tour->setlist);
        EXPECT_TRUE (show->dir.getChildFile ("date.json").existsAsFile());
        added.push_back (show);
    }

    ASSERT_EQ (tour->shows.size(), 6u);
    EXPECT_EQ (tour->shows[0].get(), added[3]); // 2024-06-22
    EXPECT_EQ (tour->shows[1].get(), added[2]); // Lyon (3)
    EXPECT_EQ (tour->shows[4].get(), added[4]); // 2024-06-20
    for (size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ (added[i]->date, cases[i].date) << "still valid after the sorts";

    // A tour whose folder has become a file cannot take a date.
    Tour broken;
    // The folder is set by hand, without create, so that it can point at a plain file. The failed
    // call must also leave no show behind in the list.
    broken.dir = root / "file";
    broken.dir.replaceWithText ("x");
    EXPECT_EQ (broken.addShow ("2024-06-21", "Lyon"), nullptr);
    EXPECT_TRUE (broken.shows.empty());
    EXPECT_EQ (Tour().addShow ("2024-06-21", "Lyon"), nullptr); // no folder at all
}
