/*
 * Opens the text dialog in a real window on a display and answers it twice, once with the OK
 * button and once with Escape. Each round finds its window by title and pumps the message loop
 * until the posted event has taken effect. Both rounds add to one list of answers, so its final
 * size tells whether Escape delivered anything.
 */
#include "controller/TextDialog.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

juce::DialogWindow* windowNamed (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (w->getName() == title && w->isVisible())
                return w;
    return nullptr;
}

// Needs a display: run under xvfb-run (label display).
TEST (DisplayTextDialog, OkClosesTheWindowBeforeTheAnswerAndEscapeClosesItWithout)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    openDisplayWithoutWindowManager();

    juce::StringArray answers;
    bool windowGoneFirst = false;
    h.main->askText ("Nom", "Une ligne", "avant", [&] (juce::String text) {
        // Looked up inside the callback: a check after the pump could not tell whether the window
        // went before or after the answer.
        windowGoneFirst = windowNamed ("Nom") == nullptr;
        answers.add (text);
    });
    auto* window = windowNamed ("Nom");
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());
    auto* dialog = dynamic_cast<TextDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    // The caret in the field and its text selected, with no click: typing replaces it.
    ASSERT_TRUE (pumpUntil ([&] { return dialog->editor.hasKeyboardFocus (true); }, 3000));
    EXPECT_EQ (dialog->editor.getHighlightedText(), "avant");

    dialog->editor.setText ("après");
    dialog->okButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! answers.isEmpty(); }, 3000));
    EXPECT_EQ (answers, juce::StringArray ("après"));
    EXPECT_TRUE (windowGoneFirst);

    h.main->askText ("Autre", {}, {}, [&] (juce::String text) { answers.add (text); });
    window = windowNamed ("Autre");
    ASSERT_NE (window, nullptr);
    // A SafePointer turns null when its component is deleted, so the wait below can watch the
    // content go without holding a dangling pointer.
    juce::Component::SafePointer<juce::Component> content (window->getContentComponent());
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return content == nullptr; }, 3000));
    // Gives an answer posted late the time to arrive before the count is checked.
    pumpFor (100);
    EXPECT_EQ (answers.size(), 1);
}
} // namespace
