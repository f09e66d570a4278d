// The side panel: its tabs, the remembered tab, and keys that stay with the main window.
#include "tests/gui/SidePanelFixture.h"

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::Palette;

TEST (SidePanel, TabsFollowTheEnabledLists)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& panel = m.sidePanel;
    panel.setSize (284, 758);

    struct Case
    {
        bool setlist, markers;
        juce::Rectangle<int> setlistTab, markerTab;
    };
    const Case cases[] = {
        { true, true, { 6, 6, 136, 28 }, { 142, 6, 136, 28 } },
        { true, false, { 6, 6, 272, 28 }, {} },
        { false, true, {}, { 6, 6, 272, 28 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.setlist) + juce::String ((int) c.markers));
        m.setlistPanel = c.setlist;
        m.markersPanel = c.markers;
        EXPECT_EQ (panel.setlistTab(), c.setlistTab);
        EXPECT_EQ (panel.markerTab(), c.markerTab);
    }

    // Odd widths: the marker tab takes the extra pixel; tiny panels give empty tabs.
    m.setlistPanel = m.markersPanel = true;
    panel.setSize (285, 20);
    EXPECT_EQ (panel.setlistTab(), juce::Rectangle<int> (6, 6, 136, 8));
    EXPECT_EQ (panel.markerTab(), juce::Rectangle<int> (142, 6, 137, 8));
    panel.setSize (12, 12);
    EXPECT_TRUE (panel.setlistTab().isEmpty());
    EXPECT_TRUE (panel.markerTab().isEmpty());

    panel.setSize (284, 758);
    EXPECT_EQ (panel.setlistView.getBounds(), juce::Rectangle<int> (0, 34, 284, 724));
    EXPECT_EQ (panel.markerList.getBounds(), juce::Rectangle<int> (0, 34, 284, 724));
}

TEST (SidePanel, ClickOnATabShowsItsListAndIsRemembered)
{
    int savedTab = -1;
    {
        PanelRig rig;
        auto& m = rig.m;
        auto& panel = m.sidePanel;
        ASSERT_TRUE (panel.isVisible());
        EXPECT_EQ (panel.getBounds(), m.layout.sidePanel);
        EXPECT_TRUE (panel.setlistView.isVisible());
        EXPECT_FALSE (panel.markerList.isVisible());

        panel.mouseDown (mouseAt (panel, panel.markerTab().getCentre(), leftButton));
        EXPECT_EQ (m.panelTab, 1);
        EXPECT_EQ (rig.harness.properties->getIntValue ("panneauOnglet", -1), 1);
        EXPECT_FALSE (panel.setlistView.isVisible());
        EXPECT_TRUE (panel.markerList.isVisible());

        // Below the tabs nothing changes.
        panel.mouseDown (mouseAt (panel, { 100, 200 }, leftButton));
        EXPECT_EQ (m.panelTab, 1);

        // With the setlist switched off its tab is gone and the marker tab spans the panel.
        m.togglePanel (0);
        EXPECT_TRUE (panel.markerList.isVisible());
        panel.mouseDown (mouseAt (panel, { 20, 15 }, leftButton));
        EXPECT_EQ (m.panelTab, 1);
        EXPECT_TRUE (panel.markerList.isVisible());
        m.togglePanel (0); // back on: it becomes the tab shown
        EXPECT_EQ (m.panelTab, 0);
        EXPECT_TRUE (panel.setlistView.isVisible());
        panel.mouseDown (mouseAt (panel, panel.markerTab().getCentre(), leftButton));
        savedTab = rig.harness.properties->getIntValue ("panneauOnglet", -1);
    }

    // The next start shows the markers tab again.
    ASSERT_EQ (savedTab, 1);
    PanelRig again ([&] (juce::PropertiesFile& p) { p.setValue ("panneauOnglet", savedTab); });
    EXPECT_EQ (again.m.panelTab, 1);
    EXPECT_TRUE (again.markers().isVisible());
    EXPECT_FALSE (again.setlist().isVisible());

    // Both lists off: no panel.
    again.m.togglePanel (0);
    again.m.togglePanel (1);
    EXPECT_FALSE (again.m.sidePanel.isVisible());
}

TEST (SidePanel, ActiveTabIsLitAndTheMarkerTabCountsItsRows)
{
    PanelRig rig;
    auto& m = rig.m;
    auto& panel = m.sidePanel;
    const auto paintPanel = [&] {
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paint (g);
        return image;
    };
    // The blue bar sits at the bottom of the active tab only.
    const auto barAt = [&] (const juce::Image& image, juce::Rectangle<int> tab) {
        return image.getPixelAt (tab.getCentreX(), tab.getBottom() - 1) == Palette::blue;
    };

    auto image = paintPanel();
    EXPECT_TRUE (barAt (image, panel.setlistTab()));
    EXPECT_FALSE (barAt (image, panel.markerTab()));

    m.panelTab = 1;
    m.refreshAll();
    image = paintPanel();
    EXPECT_FALSE (barAt (image, panel.setlistTab()));
    EXPECT_TRUE (barAt (image, panel.markerTab()));

    // "MARQUEURS  4" is wider than "MARQUEURS" alone: compare the inked width of the label.
    const auto labelWidth = [&] {
        const auto img = paintPanel();
        const auto tab = panel.markerTab();
        const float background = img.getPixelAt (tab.getX() + 8, tab.getY() + 3).getBrightness();
        int left = tab.getRight(), right = tab.getX();
        for (int y = tab.getY() + 4; y < tab.getBottom() - 4; ++y)
            for (int x = tab.getX() + 8; x < tab.getRight() - 8; ++x)
                if (std::abs (img.getPixelAt (x, y).getBrightness() - background) > 0.25f)
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        return right - left;
    };
    const int withCount = labelWidth();
    m.openTake (1); // one marker: still counted
    EXPECT_EQ (panel.markerList.getNumRows(), 1);
    m.openTake (9); // none
    const int alone = labelWidth();
    EXPECT_GT (withCount, alone + 10);
    EXPECT_GT (alone, 20);
}

// Every component of the panel, rows included, leaves the keyboard focus where it is.
void expectNoFocusTaker (juce::Component& c, const juce::String& path)
{
    EXPECT_FALSE (c.getWantsKeyboardFocus()) << path;
    EXPECT_FALSE (c.getMouseClickGrabsKeyboardFocus()) << path;
    for (int i = 0; i < c.getNumChildComponents(); ++i)
        expectNoFocusTaker (*c.getChildComponent (i), path + "/" + juce::String (i));
}

TEST (SidePanel, NothingInThePanelTakesTheKeyboardFocus)
{
    PanelRig rig;
    auto& panel = rig.m.sidePanel;
    rig.m.panelTab = 1;
    rig.m.refreshAll();
    panel.setSize (300, 1000); // more rows on screen than at start
    rig.m.openTake (1);
    expectNoFocusTaker (panel, "panel");
    EXPECT_GT (panel.markerList.list.getViewport()->getViewedComponent()->getNumChildComponents(), 4) << "rows exist";
}

// Under a display: the main window keeps the keys after clicks on the panel's rows, tabs and buttons.
TEST (DisplaySidePanel, MAndNStillReachTheMainWindowAfterClicksInThePanel)
{
    PanelRig rig;
    auto& m = rig.m;
    m.presentDialog = [] (const juce::String&, juce::Component* dialog) { delete dialog; };
    openDisplayWithoutWindowManager();
    m.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    m.setVisible (true);
    auto* peer = m.getPeer();
    ASSERT_NE (peer, nullptr);
    m.toFront (true);
    m.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return m.hasKeyboardFocus (false); }, 5000)) << "the window never got the focus";

    // Real clicks through the window: a setlist row, the marker tab, a marker row, + AJOUTER.
    const auto click = [&] (juce::Component& c, juce::Point<int> p) {
        const auto at = m.getLocalPoint (&c, p).toFloat();
        const auto t = juce::Time::getMillisecondCounter();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, t + 1);
        pumpFor (30);
    };
    auto& panel = m.sidePanel;
    const auto rowCentre = [] (juce::ListBox& list, int row) { return list.getRowPosition (row, true).getCentre(); };

    click (panel.setlistView.list, rowCentre (panel.setlistView.list, 1));
    EXPECT_EQ (m.currentPosition(), 1440000) << "the click reached the row";
    click (panel.setlistView.editButton, { 10, 10 });
    click (panel, panel.markerTab().getCentre());
    ASSERT_TRUE (panel.markerList.isVisible());
    click (panel.markerList.list, rowCentre (panel.markerList.list, 3));
    EXPECT_EQ (m.currentPosition(), 7200000);
    EXPECT_TRUE (m.hasKeyboardFocus (false)) << "focus is on "
                                             << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                                     ? typeid (*juce::Component::getCurrentlyFocusedComponent()).name()
                                                     : "nothing");

    // Return goes home (a focused button would have been clicked instead), then M places a
    // marker at the playhead.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (20);
    EXPECT_EQ (m.currentPosition(), 0);
    m.seek (96000);
    const auto before = m.show->markers.size();
    peer->handleKeyPress (juce::KeyPress ('m'));
    pumpFor (20);
    ASSERT_EQ (m.show->markers.size(), before + 1);
    EXPECT_EQ (m.show->markers.back().position, 96000);

    // N during a take starts the next title, after the same clicks.
    rig.startRecording (4);
    click (panel, panel.setlistTab().getCentre());
    click (panel.setlistView.list, rowCentre (panel.setlistView.list, 2));
    click (panel.setlistView.nextButton, { 10, 10 });
    EXPECT_TRUE (m.hasKeyboardFocus (false));
    const auto songs = m.show->songs.size();
    const auto next = m.nextTitle();
    ASSERT_TRUE (next.isNotEmpty());
    peer->handleKeyPress (juce::KeyPress ('n'));
    pumpFor (20);
    ASSERT_EQ (m.show->songs.size(), songs + 1);
    EXPECT_EQ (m.show->songs.back().title, next);
    rig.stopRecording();
    m.removeFromDesktop();
}
} // namespace
