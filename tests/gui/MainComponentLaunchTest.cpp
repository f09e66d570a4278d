/*
 * Opens a real modal window through launch(), then closes it with Escape and waits until its
 * content is gone.
 */
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// Reports its own destruction through a flag that belongs to the test, since the pointer can't be
// used once the window has deleted it.
struct Probe : juce::Component
{
    explicit Probe (bool& d) : deleted (d) { setSize (320, 180); }
    ~Probe() override { deleted = true; }
    bool& deleted;
};

// Needs a display: run under xvfb-run (label display).
TEST (DisplayLaunch, ModalWindowOwnsItsContentAndClosesWithEscape)
{
    orvo::ui::Palette::applyTheme (false);
    openDisplayWithoutWindowManager();
    bool deleted = false;
    auto* content = new Probe (deleted);
    launch (juce::String::fromUTF8 ("Synchro console"), content);

    // It returns at once; the window is there, modal, with the content inside.
    auto* window = content->findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Synchro console");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), orvo::ui::Palette::metal);
    EXPECT_TRUE (window->isCurrentlyModal());
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (display->userArea.getCentre()), 60);
    }

    // Called through the base type, where keyPressed is public; the call is virtual, so the
    // window's own handler runs. The deletion may come later, hence the pumping.
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return deleted; }, 3000));
}
} // namespace
