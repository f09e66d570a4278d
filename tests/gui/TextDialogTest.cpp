/*
 * Checks the text dialog without opening a window, first alone for its layout, its keys and an
 * empty text, then through the main component's askText and newShowDialog. For the second group a
 * catcher replaces the presentDialog hook and keeps each dialog with its title, so that a test can
 * fill in the newest one and confirm it. A call to confirm runs the callback before it returns,
 * whereas keys and button clicks are posted and need the message loop pumped.
 */
#include "controller/TextDialog.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;
using K = juce::KeyPress;

// Catches the dialogs the main component shows instead of opening windows.
struct CaughtDialogs
{
    explicit CaughtDialogs (MainComponent& m)
    {
        // The hook captures this, so the catcher must stay where it is and live as long as the
        // component may still show a dialog.
        m.presentDialog = [this] (const juce::String& title, juce::Component* dialog) {
            titles.add (title);
            // Takes ownership of the raw pointer: a confirmed dialog stays alive, and can be
            // confirmed again, until the catcher goes.
            dialogs.emplace_back (dialog);
        };
    }

    // Null when nothing was caught, and also when the newest dialog is of another type.
    TextDialog* lastText() const
    {
        return dialogs.empty() ? nullptr : dynamic_cast<TextDialog*> (dialogs.back().get());
    }

    juce::StringArray titles;
    std::vector<std::unique_ptr<juce::Component>> dialogs;
};

TEST (TextDialog, SizeAndLayoutFollowTheKindAndThePrompt)
{
    struct Case
    {
        bool multiLine;
        juce::String prompt;
        int height, editorTop;
    };
    const Case cases[] = { { false, "", 120, 12 }, { false, "Une question", 150, 50 }, { true, "Liste", 480, 50 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        TextDialog d (c.prompt, {}, c.multiLine, "x");
        EXPECT_EQ (d.getWidth(), 440);
        EXPECT_EQ (d.getHeight(), c.height);
        // With a height of 150, OK sits at x = 440 - 16 - 110 = 314 and y = 150 - 12 - 32 = 106;
        // the cancel button ends 8 pixels to its left, at x = 196.
        EXPECT_EQ (d.okButton.getBounds(), juce::Rectangle<int> (440 - 16 - 110, c.height - 12 - 32, 110, 32));
        EXPECT_EQ (d.cancelButton.getBounds(), juce::Rectangle<int> (440 - 16 - 110 - 8 - 110, c.height - 12 - 32, 110, 32));
        // The editor fills what is left above the buttons: 120 - 56 - 12 = 52 pixels high without
        // a prompt, 150 - 56 - 50 = 44 with one.
        EXPECT_EQ (d.editor.getBounds(), juce::Rectangle<int> (16, c.editorTop, 408, c.height - 12 - 32 - 12 - c.editorTop));
        EXPECT_EQ (d.editor.isMultiLine(), c.multiLine);
        EXPECT_EQ (d.okButton.getButtonText(), "OK");
        EXPECT_EQ (d.cancelButton.getButtonText(), "ANNULER");
    }
}

TEST (TextDialog, ReturnConfirmsOnlySingleLineAndEscapeCancelsBoth)
{
    for (bool multiLine : { false, true })
    {
        SCOPED_TRACE (multiLine);
        juce::StringArray got;
        TextDialog d ({}, [&] (juce::String t) { got.add (t); }, multiLine, "ab");
        d.editor.moveCaretToEnd();
        d.editor.keyPressed (K (K::returnKey));
        pumpFor (50); // the editor posts its Return and Escape keys
        if (multiLine)
        {
            EXPECT_TRUE (got.isEmpty());
            // In a multi-line editor Return is text, and the new line at the end is handed over
            // untrimmed.
            EXPECT_EQ (d.editor.getText(), "ab\n");
            d.okButton.triggerClick();
            pumpUntil ([&] { return ! got.isEmpty(); }, 2000); // button clicks are posted too
            EXPECT_EQ (got, juce::StringArray ("ab\n"));
        }
        else
            EXPECT_EQ (got, juce::StringArray ("ab"));

        // Emptied first, so that an empty list afterwards proves that neither Escape nor the
        // cancel button delivered the text.
        got.clear();
        d.editor.keyPressed (K (K::escapeKey));
        d.cancelButton.triggerClick();
        pumpFor (50);
        EXPECT_TRUE (got.isEmpty());
    }
}

TEST (TextDialog, AnEmptyTextIsHandedOverToo)
{
    int calls = 0;
    juce::String got = "unchanged";
    TextDialog d ({}, [&] (juce::String t) { ++calls; got = t; }, false, "");
    d.confirm();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (got, "");
}

TEST (TextDialog, AskTextDropsTheAnswerOnceTheComponentIsGone)
{
    TempDir temp;
    // Declared before the inner scope, as is the counter, because the dialog and its callback have
    // to outlive the harness.
    std::unique_ptr<juce::Component> kept;
    int calls = 0;
    {
        MainHarness h (temp / "racine");
        CaughtDialogs caught (*h.main);
        h.main->askText ("Titre", "Question", "initial", [&] (juce::String) { ++calls; });
        ASSERT_EQ (caught.titles, juce::StringArray ("Titre"));
        auto* d = caught.lastText();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->editor.getText(), "initial");
        EXPECT_EQ (d->prompt, "Question");
        EXPECT_FALSE (d->editor.isMultiLine());

        d->confirm();
        EXPECT_EQ (calls, 1);
        // Moved out of the catcher, which would otherwise delete the dialog at the closing brace.
        kept = std::move (caught.dialogs.back());
    }
    static_cast<TextDialog*> (kept.get())->confirm();
    EXPECT_EQ (calls, 1);
}

TEST (TextDialog, NewDateDialogCreatesTheTypedDateOrRefusesAnImpossibleOne)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    CaughtDialogs caught (m);
    const auto before = m.tour->shows.size();

    m.newShowDialog();
    ASSERT_NE (caught.lastText(), nullptr);
    EXPECT_EQ (caught.titles[0], "Nouvelle date");
    EXPECT_EQ (caught.lastText()->prompt,
               juce::String::fromUTF8 ("Ville ou salle. La date du jour est ajoutée ; pour une autre, commencez par JJ/MM/AAAA."));
    // The day and month have no leading zeros here; the date and the folder name must get them,
    // and the rest of the text becomes the venue.
    caught.lastText()->editor.setText (juce::String::fromUTF8 ("5/7/2024 Zénith"));
    caught.lastText()->confirm();

    ASSERT_EQ (m.tour->shows.size(), before + 1);
    ASSERT_NE (m.show, nullptr);
    EXPECT_EQ (m.show->date, "2024-07-05");
    EXPECT_EQ (m.show->venue, juce::String::fromUTF8 ("Zénith"));
    EXPECT_TRUE (m.show->dir.getChildFile ("date.json").existsAsFile());
    EXPECT_EQ (m.show->dir.getFileName(), juce::String::fromUTF8 ("2024-07-05 Zénith"));
    Show* opened = m.show;

    m.newShowDialog();
    caught.lastText()->editor.setText ("99/99/2024 Lyon");
    caught.lastText()->confirm();
    EXPECT_EQ (m.tour->shows.size(), before + 1);
    EXPECT_EQ (m.show, opened);
    EXPECT_TRUE (m.alert.startsWith ("Date impossible : 99/99/2024")) << m.alert;
    EXPECT_FALSE (m.tour->dir.getChildFile ("2024-99-99 Lyon").exists());

    m.newShowDialog();
    caught.lastText()->confirm(); // empty: today, no venue
    ASSERT_EQ (m.tour->shows.size(), before + 2);
    EXPECT_EQ (m.show->date, juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    EXPECT_EQ (m.show->venue, "");
    // The alert left by the refused date must not survive a successful creation.
    EXPECT_TRUE (m.alert.isEmpty());
}
} // namespace
