// Drill: the console dialog in a real window under an X server, driven with xdotool as a user
// would: the kind chosen from its list, the address and port typed, CONNECTER clicked. The
// setting reads back as typed from the file on disk, and the status line follows an HD96 peer
// through linking and losing it. With ORV_CONSOLE_SHOT set, a screenshot of the linked dialog
// is written there.
#include "console/ConsoleDialog.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// Runs a command to its end while the message thread keeps serving the window.
bool run (const juce::StringArray& args)
{
    juce::ChildProcess p;
    if (! p.start (args, 0))
        return false;
    pumpUntil ([&] { return ! p.isRunning(); }, 10000);
    pumpFor (150);
    return p.getExitCode() == 0;
}

bool clickOn (const juce::Component& c)
{
    const auto centre = c.getScreenBounds().getCentre();
    return run ({ "xdotool", "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y), "click", "1" });
}

bool keys (const juce::StringArray& names)
{
    juce::StringArray args { "xdotool", "key", "--delay", "60" };
    args.addArray (names);
    return run (args);
}

bool type (const juce::String& text)
{
    return run ({ "xdotool", "type", "--delay", "40", text });
}

ConsoleDialog* shownDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (window->getName() == "Synchro console" && window->isShowing())
                return dynamic_cast<ConsoleDialog*> (window->getContentComponent());
    return nullptr;
}

TEST (DrillConsoleDialog, DrivenWithXdotoolItConnectsAndFollowsThePeer)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()) << "needs an X display";
    openDisplayWithoutWindowManager();
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    FakePeer peer ("e2e_console.py", "hd96", { "--at", "4", "--scenes", "Intro", "--until", "8" });
    ASSERT_TRUE (peer.started);

    m.consoleDialog(); // a real window, through orv::launch
    ConsoleDialog* d = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (d = shownDialog()) != nullptr; }, 5000));
    pumpFor (300);

    ASSERT_TRUE (clickOn (d->kindBox)); // the list opens on "Aucune"
    ASSERT_TRUE (keys ({ "Down", "Return" }));
    ASSERT_EQ (d->kindBox.getSelectedId(), 2) << "Midas HD96";
    EXPECT_EQ (d->portEditor.getText(), "9990");

    ASSERT_TRUE (clickOn (d->hostEditor));
    ASSERT_TRUE (type ("127.0.0.1|"));
    EXPECT_EQ (d->hostEditor.getText(), "127.0.0.1") << "an address holds no |";
    ASSERT_TRUE (clickOn (d->portEditor));
    ASSERT_TRUE (keys ({ "ctrl+a", "BackSpace" }));
    ASSERT_TRUE (type (juce::String (peer.port) + "x"));
    EXPECT_EQ (d->portEditor.getText(), juce::String (peer.port));
    ASSERT_TRUE (clickOn (d->connectButton));

    // The setting on disk reads back as typed.
    juce::PropertiesFile stored (h.properties->getFile(), settings::options());
    EXPECT_EQ (stored.getValue ("console"), "1|127.0.0.1|" + juce::String (peer.port) + "|0|1");

    // The status line follows the peer: linked, its scene, then lost when it goes.
    EXPECT_TRUE (pumpUntil ([&] { return d->linkState == 2; }, 10000)) << d->linkStatus;
    EXPECT_EQ (d->linkStatus, "Midas HD96");
    EXPECT_TRUE (pumpUntil ([&] { return d->sceneText == "Intro"; }, 10000)) << d->sceneText;
    EXPECT_EQ (d->namesButton.getButtonText(), "REPRENDRE LES 128 NOMS");

    const auto shot = juce::SystemStats::getEnvironmentVariable ("ORV_CONSOLE_SHOT", {});
    if (shot.isNotEmpty())
    {
        pumpFor (400); // the repaint of what the poll read
        const auto area = d->getTopLevelComponent()->getScreenBounds();
        EXPECT_TRUE (run ({ "import", "-window", "root", "-crop",
                            juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                                + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                            shot }));
    }

    EXPECT_EQ (peer.finish (15000), "");
    EXPECT_TRUE (pumpUntil ([&] { return d->linkState == 3; }, 10000)) << d->linkStatus;
    EXPECT_EQ (d->linkStatus, juce::String::fromUTF8 ("Liaison perdue, nouvelle tentative..."));

    m.console.start ({});
    if (auto* window = d->findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
    pumpFor (100);
}
} // namespace
