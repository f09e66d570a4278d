/*
 * Checks the arithmetic of MainLayout and the key table of KeyCommand as plain functions from
 * input to result, then the same rules on a live MainComponent. The component tests build a
 * MainHarness, which stops the timer, so a test that needs a tick calls timerCallback() itself.
 * State changes go through key presses, toggles and setters, and are then read back from three
 * places: the component's flags, its current layout and the settings file.
 */
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;
using R = juce::Rectangle<int>;

// Leaves the other inputs at their defaults, which show the timeline and the side panel.
MainLayout layoutFor (int w, int h, bool banner = false)
{
    MainLayout::Input in;
    in.width = w;
    in.height = h;
    in.banner = banner;
    return MainLayout::compute (in);
}

// Collects the rectangles for the size sweep below, hidden ones included. The list is kept by
// hand, so an area added to MainLayout is only checked once it is added here.
std::vector<R> everyArea (const MainLayout& l)
{
    std::vector<R> all { l.status, l.banner, l.clock, l.transport, l.info, l.tour, l.show, l.take, l.meter,
                         l.patch, l.console, l.options, l.main, l.timeline, l.sidePanel, l.meters, l.patchView };
    all.insert (all.end(), l.icons.begin(), l.icons.end());
    return all;
}

TEST (MainLayout, InitialSize)
{
    const auto l = layoutFor (1440, 860);
    EXPECT_EQ (l.status, R (0, 836, 1440, 24));
    EXPECT_TRUE (l.banner.isEmpty());

    // From the right: OPTIONS, gap 8, info, gap 12, CONSOLE, 6, PATCH, 6, VU-METRES, 12, transport, 10, clock.
    EXPECT_EQ (l.options, R (1346, 14, 84, 38));
    EXPECT_EQ (l.info, R (1102, 10, 236, 46));
    EXPECT_EQ (l.console, R (1006, 14, 84, 38));
    EXPECT_EQ (l.patch, R (930, 14, 70, 38));
    EXPECT_EQ (l.meter, R (832, 14, 92, 38));
    EXPECT_EQ (l.transport, R (536, 10, 284, 46));
    EXPECT_EQ (l.clock, R (366, 10, 160, 46));

    // Six icons of 42 with gaps of 4 from transport x + 6: 272 pixels.
    for (size_t i = 0; i < l.icons.size(); ++i)
        EXPECT_EQ (l.icons[i], R (542 + 46 * (int) i, 15, 42, 36)) << i;
    // Six icons and five gaps make 6 * 42 + 5 * 4 = 272. The transport is 284 wide, which leaves 6
    // pixels on either side.
    EXPECT_EQ (l.icons.back().getRight() - l.icons.front().getX(), 272);

    // K = 1420 - 1076 = 344: P = 116, Q = 75, R = 75.
    EXPECT_EQ (l.tour, R (10, 14, 110, 38));
    EXPECT_EQ (l.take, R (10 + 344 - 75, 14, 75, 38));
    EXPECT_EQ (l.show, R (126, 14, 344 - 116 - 75 - 6, 38));

    // The main area ends at 72 + 758 = 830, 6 pixels above the status bar.
    EXPECT_EQ (l.main, R (10, 72, 1420, 758));
    EXPECT_TRUE (l.timelineVisible && l.sidePanelVisible);
    EXPECT_EQ (l.sidePanel, R (1430 - 284, 72, 284, 758));
    EXPECT_EQ (l.timeline, R (10, 72, 1420 - 284 - 8, 758));
}

TEST (MainLayout, SidePanelWidthFollowsTheWindow)
{
    struct Case
    {
        int width, panel;
    };
    // The expected widths are a fifth of the window less 20, rounded down and kept between 260 and
    // 340: (1440 - 20) / 5 = 284, and 1699 / 5 gives 339. At 200 wide only 180 are available, so
    // the panel takes them all.
    for (const auto c : { Case { 1000, 260 }, Case { 1319, 260 }, Case { 1320, 260 }, Case { 1440, 284 },
                          Case { 1719, 339 }, Case { 1720, 340 }, Case { 2600, 340 }, Case { 200, 180 } })
    {
        const auto l = layoutFor (c.width, 760);
        EXPECT_EQ (l.sidePanel.getWidth(), c.panel) << c.width;
        EXPECT_EQ (l.sidePanel.getRight(), c.width - 10) << c.width;
        // For a width of 200 this would be 180 - 180 - 8 = -8, so the timeline collapses to 0
        // instead.
        EXPECT_EQ (l.timeline.getWidth(), std::max (c.width - 20 - c.panel - 8, 0)) << c.width;
    }

    const auto l = layoutFor (1320, 760);
    EXPECT_EQ (l.main, R (10, 72, 1300, 658));
}

TEST (MainLayout, BannerMovesTheMainAreaDown)
{
    const auto plain = layoutFor (1440, 860);
    const auto withBanner = layoutFor (1440, 860, true);
    EXPECT_EQ (withBanner.banner, R (0, 66, 1440, 36));
    // The area moves down and loses the same 36 pixels, so its bottom edge stays at 830. The
    // header doesn't move.
    EXPECT_EQ (withBanner.main.getY(), plain.main.getY() + 36);
    EXPECT_EQ (withBanner.main.getHeight(), plain.main.getHeight() - 36);
    EXPECT_EQ (withBanner.clock, plain.clock);
}

TEST (MainLayout, NarrowWindowsTakeWidthsFromTheRightAndNeverGoNegative)
{
    // 1000 wide: the header needs 1076 + the menu buttons; the left end runs out first.
    const auto l = layoutFor (1000, 700);
    EXPECT_EQ (l.options.getWidth(), 84);
    EXPECT_EQ (l.info.getWidth(), 236);
    EXPECT_EQ (l.console.getWidth(), 84);
    EXPECT_EQ (l.transport.getWidth(), 284);
    // The parts right of the clock and their gaps take 904 of the 980 usable pixels, so the clock
    // gets 76 of its 160 and nothing remains for the three buttons on the left.
    EXPECT_EQ (l.clock.getWidth(), 980 - (1076 - 12 - 160)); // what was left
    EXPECT_EQ (l.tour.getWidth(), 0);
    EXPECT_EQ (l.show.getWidth(), 0);
    EXPECT_EQ (l.take.getWidth(), 0);

    // The sizes go down to nothing, and one is wide but only 50 high, less than header and status
    // bar need together.
    for (const auto& size : { std::pair { 1000, 700 }, std::pair { 400, 300 }, std::pair { 25, 40 }, std::pair { 5, 5 },
                             std::pair { 0, 0 }, std::pair { 1500, 50 } })
    {
        for (bool banner : { false, true })
        {
            const auto n = layoutFor (size.first, size.second, banner);
            for (const auto& r : everyArea (n))
            {
                EXPECT_GE (r.getWidth(), 0) << size.first << "x" << size.second;
                EXPECT_GE (r.getHeight(), 0) << size.first << "x" << size.second;
                // An area without size may keep a position beyond the edge, so only those that can
                // be seen are held to the window.
                if (! r.isEmpty())
                {
                    // For windows narrower than the left margin the limit is that margin, 10,
                    // instead of the width.
                    EXPECT_LE (r.getRight(), std::max (size.first, 10)) << size.first << "x" << size.second;
                }
            }
        }
    }
}

TEST (MainLayout, ViewModesDecideWhatTheMainAreaHolds)
{
    MainLayout::Input in;
    in.width = 1440;
    in.height = 860;

    in.meterMode = true;
    auto l = MainLayout::compute (in);
    EXPECT_TRUE (l.metersVisible);
    EXPECT_FALSE (l.timelineVisible || l.sidePanelVisible || l.patchVisible);
    EXPECT_EQ (l.meters, l.main);

    in.patchMode = true; // the patch wins
    l = MainLayout::compute (in);
    EXPECT_TRUE (l.patchVisible);
    EXPECT_FALSE (l.metersVisible || l.timelineVisible || l.sidePanelVisible);
    EXPECT_EQ (l.patchView, l.main);

    in = {};
    in.width = 1440;
    in.height = 860;
    // The side panel goes away only when both of its lists are off, and the timeline then fills
    // the main area. Switching the markers back on is enough to return it.
    in.setlistPanel = in.markersPanel = false;
    l = MainLayout::compute (in);
    EXPECT_FALSE (l.sidePanelVisible);
    EXPECT_EQ (l.timeline, l.main);
    in.markersPanel = true;
    EXPECT_TRUE (MainLayout::compute (in).sidePanelVisible);
}

TEST (MainLayout, ComponentAppliesItToItsButtons)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    EXPECT_EQ (m.getBounds(), R (0, 0, 1440, 860));
    const auto expected = layoutFor (1440, 860);
    EXPECT_EQ (m.optionsButton.getBounds(), expected.options);
    // The loop button is the last of the six icons, so a change in the icon order would show here.
    EXPECT_EQ (m.loopButton.getBounds(), expected.icons[5]);
    EXPECT_EQ (m.clockArea, expected.clock);
    EXPECT_EQ (m.statusArea, expected.status);

    // The banner follows the alert on the next tick, and goes when it is cleared.
    m.alert = "INTERFACE PERDUE.";
    // The alert is only a field; the tick is what notices it and lays the window out again. The
    // main area moves from 72 to 108 and back.
    m.timerCallback();
    EXPECT_EQ (m.bannerArea, R (0, 66, 1440, 36));
    EXPECT_EQ (m.layout.main.getY(), 108);
    m.alert.clear();
    m.timerCallback();
    EXPECT_TRUE (m.bannerArea.isEmpty());
    EXPECT_EQ (m.layout.main.getY(), 72);

    // Refused audio input keeps a banner without any alert.
    m.micDenied = true;
    // No tick here: resized() computes the layout directly, and with the alert cleared only
    // micDenied can keep the banner.
    m.resized();
    EXPECT_FALSE (m.bannerArea.isEmpty());

    m.setSize (1320, 760);
    EXPECT_EQ (m.layout.sidePanel.getWidth(), 260);
}

// --- keyboard -----------------------------------------------------------------------------------

TEST (MainKeys, Table)
{
    using A = KeyCommand::Action;
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // Outside macOS the command modifier is the same bit as ctrl, so the command case then repeats
    // a ctrl combination.
    const int shift = M::shiftModifier, ctrl = M::ctrlModifier, alt = M::altModifier, cmd = M::commandModifier;

    // The flag used is separate from the action: a key can be consumed without doing anything.
    // Space while recording and M without a take are such cases, whereas L while recording is not
    // consumed.
    struct Case
    {
        const char* what;
        K key;
        KeyCommand::State state;
        A action;
        bool used;
    };
    // The flags are positional. As the states and the table use them, the first goes with
    // recording, the second with a take, the third with the meters being shown and the fourth with
    // selected tracks.
    const KeyCommand::State idle {}, rec { true, true, false, false }, withTake { false, true, false, false },
        selection { false, true, false, true }, selectionOverMeters { false, true, true, true };

    // Shift is accepted with letters, for L even together with ctrl, but it disables space, return
    // and delete. Deleting needs a selection, no recording and no meters on screen.
    const Case cases[] = {
        { "space", K (K::spaceKey), idle, A::togglePlay, true },
        { "space recording", K (K::spaceKey), rec, A::none, true },
        { "shift space", K (K::spaceKey, shift, 0), idle, A::none, false },
        { "l", K ('l'), idle, A::loop, true },
        { "shift L", K ('L', shift, 0), idle, A::loop, true },
        { "l recording", K ('l'), rec, A::none, false },
        { "ctrl l", K ('l', ctrl, 0), idle, A::none, false },
        { "ctrl shift l", K ('l', ctrl | shift, 0), idle, A::loop, true },
        { "alt m", K ('m', alt, 0), withTake, A::none, false },
        { "cmd p", K ('p', cmd, 0), idle, A::none, false },
        { "m with take", K ('m'), withTake, A::marker, true },
        { "m recording", K ('m'), rec, A::marker, true },
        { "m no take", K ('m'), idle, A::none, true },
        { "n recording", K ('n'), rec, A::nextTitle, true },
        { "n idle", K ('n'), idle, A::none, false },
        { "p", K ('p'), idle, A::patch, true },
        { "p recording", K ('P'), rec, A::patch, true },
        { "v", K ('v'), idle, A::meters, true },
        { "v recording", K ('V', shift, 0), rec, A::meters, true },
        { "return", K (K::returnKey), idle, A::home, true },
        { "return recording", K (K::returnKey), rec, A::none, false },
        { "shift return", K (K::returnKey, shift, 0), idle, A::none, false },
        { "home", K (K::homeKey), idle, A::home, true },
        { "home recording", K (K::homeKey), rec, A::none, false },
        { "delete selection", K (K::deleteKey), selection, A::deleteTracks, true },
        { "backspace selection", K (K::backspaceKey), selection, A::deleteTracks, true },
        { "delete no selection", K (K::deleteKey), withTake, A::none, false },
        { "delete over meters", K (K::deleteKey), selectionOverMeters, A::none, false },
        { "delete recording", K (K::deleteKey), { true, true, false, true }, A::none, false },
        { "shift delete", K (K::deleteKey, shift, 0), selection, A::none, false },
        { "other letter", K ('x'), idle, A::none, false },
        { "escape", K (K::escapeKey), idle, A::none, false },
    };
    for (const auto& c : cases)
    {
        const auto r = KeyCommand::decide (c.key, c.state);
        EXPECT_EQ (r.action, c.action) << c.what;
        EXPECT_EQ (r.used, c.used) << c.what;
    }
}

TEST (MainKeys, PAndVSwitchTheViews)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;

    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('v')));
    EXPECT_TRUE (m.meterMode);
    EXPECT_TRUE (m.meterButton.getToggleState());
    EXPECT_TRUE (m.layout.metersVisible);

    // The patch view covers the meters without clearing meterMode, and that flag is what the
    // second P returns to.
    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('p')));
    EXPECT_TRUE (m.patchMode);
    EXPECT_TRUE (m.layout.patchVisible);
    EXPECT_FALSE (m.layout.metersVisible); // hidden while the patch is shown
    EXPECT_TRUE (m.meterMode);

    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('p')));
    EXPECT_TRUE (m.layout.metersVisible); // back to the meters

    // A key without a use must be reported as not consumed, so that the framework can offer it
    // elsewhere.
    EXPECT_FALSE (m.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
}

// --- view modes, panels, theme ------------------------------------------------------------------

TEST (MainViews, MetersAndPatchExcludeEachOther)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;

    m.togglePatch();
    ASSERT_TRUE (m.patchMode);
    EXPECT_TRUE (m.patchButton.getToggleState());

    // Unlike P in the test above, which leaves meterMode alone, this direction clears the other
    // flag and must also release the patch button.
    m.setMeterMode (true); // switching the meters on switches the patch off
    EXPECT_TRUE (m.meterMode);
    EXPECT_FALSE (m.patchMode);
    EXPECT_FALSE (m.patchButton.getToggleState());
    EXPECT_TRUE (m.layout.metersVisible);
    EXPECT_TRUE (h.properties->getBoolValue ("vue"));

    m.setMeterMode (false);
    EXPECT_TRUE (m.layout.timelineVisible);
    // The default given here is true, so a value that was never stored would fail. Only a stored
    // false passes.
    EXPECT_FALSE (h.properties->getBoolValue ("vue", true));
}

TEST (MainViews, MeterModeIsRestoredFromTheSettings)
{
    TempDir temp;
    {
    // The harness runs this before it creates the component, so the values are read as if an
    // earlier session had saved them.
    MainHarness h (temp / "racine", [] (juce::PropertiesFile& p) {
        p.setValue ("vue", true);
        p.setValue ("bits", 16);
        p.setValue ("dbu", 18);
        p.setValue ("panneauSetlist", false);
        p.setValue ("midiRevoir", 0x10903c);
    });
    EXPECT_TRUE (h.main->meterMode);
    EXPECT_TRUE (h.main->meterButton.getToggleState());
    EXPECT_EQ (h.main->recordBits, 16);
    EXPECT_EQ (h.main->dbu, 18);
    EXPECT_FALSE (h.main->setlistPanel);
    // The stored number must arrive unchanged in the first slot, while the second, which has no
    // setting here, stays 0.
    EXPECT_EQ (h.main->pedalNotes[0].load(), 0x10903c);
    EXPECT_EQ (h.main->pedalNotes[1].load(), 0);
    }

    MainHarness other (temp / "racine", [] (juce::PropertiesFile& p) { p.setValue ("bits", 20); });
    // A stored 20 is not taken over; the depth falls back to 24.
    EXPECT_EQ (other.main->recordBits, 24);
}

TEST (MainViews, PanelSwitchesAndTheirTab)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    ASSERT_TRUE (m.setlistPanel && m.markersPanel);
    EXPECT_TRUE (m.sidePanelShowsSetlist());

    struct Step
    {
        int which;
        bool setlist, markers;
        int tab;
        bool visible, showsSetlist;
    };
    // The steps build on each other, so their order can't change: each toggles one panel from the
    // state the previous step left. In the first field 0 is the setlist and 1 the markers.
    const Step steps[] = {
        { 0, false, true, 0, true, false }, // setlist off: the markers alone
        { 1, false, false, 0, false, false }, // both off: no panel
        { 1, false, true, 1, true, false },   // markers back on: their tab
        { 0, true, true, 0, true, true },     // setlist back on: its tab
        { 1, true, false, 0, true, true },
    };
    for (const auto& s : steps)
    {
        m.togglePanel (s.which);
        EXPECT_EQ (m.setlistPanel, s.setlist);
        EXPECT_EQ (m.markersPanel, s.markers);
        // The tab is stored apart from what is shown. After the first step it is still 0, yet the
        // panel shows the markers, because the setlist is switched off.
        EXPECT_EQ (m.panelTab, s.tab);
        EXPECT_EQ (m.layout.sidePanelVisible, s.visible);
        if (s.visible)
        {
            EXPECT_EQ (m.sidePanelShowsSetlist(), s.showsSetlist);
        }
        // The fallback is the opposite of the expected value, so a setting that was not written
        // can't pass by accident. The -1 for the tab does the same.
        EXPECT_EQ (h.properties->getBoolValue ("panneauSetlist", ! s.setlist), s.setlist);
        EXPECT_EQ (h.properties->getBoolValue ("panneauMarqueurs", ! s.markers), s.markers);
        EXPECT_EQ (h.properties->getIntValue ("panneauOnglet", -1), s.tab);
    }
}

TEST (MainViews, ThemeSwitchReachesTheFrameworkColours)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &m.lookAndFeel);

    const auto windowColour = [&] {
        return m.lookAndFeel.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground);
    };
    // A copy, because applyTheme() changes Palette::metal itself and the comparisons below need
    // the dark value.
    const auto darkMetal = orvo::ui::Palette::metal;
    EXPECT_EQ (windowColour(), darkMetal);

    m.applyTheme (true);
    EXPECT_TRUE (orvo::ui::Palette::light);
    EXPECT_NE (orvo::ui::Palette::metal, darkMetal);
    EXPECT_EQ (windowColour(), orvo::ui::Palette::metal);
    EXPECT_EQ (h.properties->getValue ("theme"), "light");
    // The buttons carry colours of their own, so a switch has to reach them as well as the colour
    // scheme.
    EXPECT_EQ (m.meterButton.findColour (juce::TextButton::buttonOnColourId), orvo::ui::Palette::blue);
    EXPECT_EQ (m.homeButton.colour, orvo::ui::Palette::blue);

    m.applyTheme (false);
    EXPECT_EQ (windowColour(), darkMetal);
    EXPECT_EQ (h.properties->getValue ("theme"), "dark");
}

TEST (MainViews, ButtonBarTextsAndFocus)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    auto& m = *h.main;
    EXPECT_EQ (m.meterButton.getButtonText(), juce::String::fromUTF8 ("VU-MÈTRES"));
    EXPECT_EQ (m.patchButton.getButtonText(), "PATCH");
    EXPECT_EQ (m.consoleButton.getButtonText(), "CONSOLE");
    EXPECT_EQ (m.optionsButton.getButtonText(), "OPTIONS");
    EXPECT_EQ (m.stopButton.getTooltip(),
               juce::String::fromUTF8 ("Stop : revient au point de départ. Pendant l'enregistrement : deux clics pour arrêter."));
    EXPECT_EQ (m.meterButton.getTooltip(), juce::String::fromUTF8 ("Touche V : toutes les pistes en plein écran"));
    EXPECT_EQ (m.consoleButton.getTooltip(), juce::String::fromUTF8 ("Synchro avec la console : noms des voies et scènes"));
    EXPECT_EQ (m.homeButton.getTooltip(), juce::String::fromUTF8 ("Retour au début (Entrée)"));
    EXPECT_EQ (m.homeButton.kind, 0);
    EXPECT_EQ (m.loopButton.kind, 5);
    EXPECT_TRUE (m.getWantsKeyboardFocus());
    for (auto* b : { (juce::Button*) &m.tourButton, (juce::Button*) &m.optionsButton, (juce::Button*) &m.playButton })
    {
        // A focused button would take keys such as return for itself, so neither tabbing nor
        // clicking may move the focus away from the main component.
        EXPECT_FALSE (b->getWantsKeyboardFocus());
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus());
    }

    // The button toggles the meters as the key does.
    m.meterButton.triggerClick();
    // triggerClick() only posts the click, so messages have to be served before the mode can
    // change.
    pumpUntil ([&] { return m.meterMode; }, 500);
    EXPECT_TRUE (m.meterMode);
}
} // namespace
