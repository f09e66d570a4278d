// The alert boxes as the look and feel draws them: each icon whole inside the box, clear of the
// title and the message. The box measures the screen as it is built: needs a display (xvfb-run).
#include "tests/gui/MainComponentHarness.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;
using Icon = juce::MessageBoxIconType;

struct Shot
{
    juce::Image image;
    juce::Colour text;
};

// The box as the program builds it, inside a parent of a window's size (the box sizes itself
// from its parent), painted into an image.
Shot render (OrvoLookAndFeel& lnf, Icon icon, const juce::String& title, const juce::String& message,
             const juce::StringArray& buttons)
{
    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    parent.setSize (1440, 860);
    juce::AlertWindow box (title, message, icon);
    parent.addChildComponent (box);
    for (int i = 0; i < buttons.size(); ++i)
        box.addButton (buttons[i], i);
    Shot shot { box.createComponentSnapshot (box.getLocalBounds()), box.findColour (juce::AlertWindow::textColourId) };
    parent.removeChildComponent (&box);
    parent.setLookAndFeel (nullptr);
    return shot;
}

bool close (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

TEST (DisplayAlertBox, EachIconLiesWholeInsideTheBoxAndClearOfTheText)
{
    struct Case
    {
        const char* what;
        juce::String title, message;
        juce::StringArray buttons;
    };
    const Case cases[] = {
        { "quit question", "Enregistrement en cours", juce::String::fromUTF8 ("Arrêter l'enregistrement et quitter ?"),
          { "Continuer l'enregistrement", juce::String::fromUTF8 ("Arrêter et quitter") } },
        { "delete confirmation", "Supprimer la piste 3 (Voix) ?",
          juce::String::fromUTF8 ("Les enregistrements déjà faits ne sont pas touchés."), { "SUPPRIMER", "ANNULER" } },
    };
    orv::test::openDisplayWithoutWindowManager();
    for (bool light : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + (light ? " light" : " dark"));
            Palette::applyTheme (light);
            OrvoLookAndFeel lnf;
            // The same box with either icon: the pixels that differ are the two icons' own.
            const auto warning = render (lnf, Icon::WarningIcon, c.title, c.message, c.buttons);
            const auto question = render (lnf, Icon::QuestionIcon, c.title, c.message, c.buttons);
            const auto& a = warning.image;
            ASSERT_EQ (a.getBounds(), question.image.getBounds());
            const int w = a.getWidth(), h = a.getHeight();
            ASSERT_GT (w, 200);

            juce::Rectangle<int> icons, text;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto p = a.getPixelAt (x, y), q = question.image.getPixelAt (x, y);
                    if (! close (p, q, 24))
                        icons = icons.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icons.getUnion ({ x, y, 1, 1 });
                    else if (y < h - 60 && close (p, warning.text, 40)) // title and message ink, above the buttons
                        text = text.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : text.getUnion ({ x, y, 1, 1 });
                }
            ASSERT_FALSE (icons.isEmpty());
            ASSERT_FALSE (text.isEmpty());
            EXPECT_GE (icons.getWidth(), 32) << "an icon large enough to read";
            // Whole: a margin from every edge, so nothing of it is cut off by the box.
            EXPECT_TRUE (a.getBounds().reduced (6).contains (icons)) << icons.toString() << " in " << w << "x" << h;
            EXPECT_FALSE (icons.intersects (text)) << icons.toString() << " over the text at " << text.toString();
            EXPECT_LT (icons.getRight(), text.getX()) << "the icon stands left of the title";
        }
    Palette::applyTheme (false);
}
} // namespace
