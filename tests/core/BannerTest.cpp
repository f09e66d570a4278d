/*
 * Checks the banner as a plain value: after() takes an event and returns the next banner, and
 * lines() turns a banner into the text to show. A banner holds a message, a save error and the
 * file that could not be saved. The table gives each transition as a banner before, an event and
 * the banner expected after it.
 */
#include "model/Banner.h"

#include <gtest/gtest.h>

namespace
{
using orv::Banner;
using Event = Banner::Event;

TEST (Banner, EachFactGoesWhenItsCauseNoLongerHolds)
{
    const juce::File date ("/concerts/2024-09-14/date.json"), tour ("/concerts/tournee.json");
    const juce::String refused = "Enregistrement impossible. Aucune piste armée et reliée à une entrée active : voir PATCH.";
    const juce::String written = juce::String::fromUTF8 ("Erreur d'écriture pendant cette prise : vérifiez le disque et les fichiers.");
    const juce::String failingNow = juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable.");
    const juce::String notes = "Impossible d'enregistrer les notes sur le disque : /concerts/2024-09-14";

    struct Case
    {
        const char* what;
        Banner before;
        Event event;
        // Whether the recording is failing at the time of the event; a click then leaves all three
        // fields as they were.
        bool failing;
        // The file that was saved or could not be. A save clears the error only if this equals the
        // banner's unsaved file.
        juce::File file;
        juce::String text;
        Banner after;
    };
    // The message and the save error clear separately: a new take drops only the message, another
    // folder only the save error and its file. One failed file is remembered at a time, the
    // latest.
    const Case cases[] = {
        { "a take that starts clears a refusal", { refused, {}, {} }, Event::recordStarted, false, {}, {}, { {}, {}, {} } },
        { "and the last take's write error, not a save that failed", { written, notes, date }, Event::recordStarted, false, {}, {},
          { {}, notes, date } },
        { "a save that fails shows beside the write error", { written, {}, {} }, Event::saveFailed, false, date, notes,
          { written, notes, date } },
        { "the same file saved clears it", { written, notes, date }, Event::saved, false, date, {}, { written, {}, {} } },
        { "another file saved does not", { {}, notes, date }, Event::saved, false, tour, {}, { {}, notes, date } },
        { "another storage folder clears it", { refused, notes, date }, Event::folderChosen, false, {}, {}, { refused, {}, {} } },
        { "a click dismisses every fact", { written, notes, date }, Event::clicked, false, {}, {}, { {}, {}, {} } },
        { "but not while the recording it warns about still fails", { failingNow, notes, date }, Event::clicked, true, {}, {},
          { failingNow, notes, date } },
        { "a later failure of another file takes the save line", { {}, notes, date }, Event::saveFailed, false, tour,
          "Impossible d'écrire dans /concerts", { {}, "Impossible d'écrire dans /concerts", tour } },
    };
    for (const auto& c : cases)
    {
        const auto got = c.before.after (c.event, c.failing, c.file, c.text);
        EXPECT_EQ (got.message, c.after.message) << c.what;
        EXPECT_EQ (got.saveError, c.after.saveError) << c.what;
        EXPECT_EQ (got.unsaved, c.after.unsaved) << c.what;
    }
}

TEST (Banner, ShowsTheMessageThenTheSaveErrorOneLineEach)
{
    // The parentheses around each Banner keep the commas in its braces from splitting the macro's
    // arguments.
    EXPECT_TRUE ((Banner {}).lines().isEmpty());
    EXPECT_EQ ((Banner { "A", {}, {} }).lines().joinIntoString ("|"), "A");
    EXPECT_EQ ((Banner { {}, "B", {} }).lines().joinIntoString ("|"), "B");
    EXPECT_EQ ((Banner { "A", "B", {} }).lines().joinIntoString ("|"), "A|B");
    // Equal texts in both fields give a single line.
    EXPECT_EQ ((Banner { "B", "B", {} }).lines().joinIntoString ("|"), "B") << "one fact said once";
}
} // namespace
