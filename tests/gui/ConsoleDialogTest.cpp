// The console dialog: kinds and their ports, CONNECTER and the stored setting, the layout of
// each kind, the status poll, the names, the SSL import and the scene lines.
#include "console/ConsoleDialog.h"
#include "controller/TextDialog.h"
#include "tests/gui/ConsoleFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// juce::String's plain char constructor expects ASCII, so accented literals are decoded as UTF-8
// here; otherwise comparisons with the dialog's French texts would not match.
juce::String u (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// An absent key reads as an empty string, which is how the tests below check that nothing has been
// saved yet.
juce::String stored (ConsoleRig& r)
{
    return r.m.settings.getValue ("console");
}

// The rig's presentDialog keeps the dialog in r.presented instead of showing a window. The
// returned reference lasts until another dialog is presented, since that resets the pointer,
// unless the test has moved r.presented out first.
ConsoleDialog& openDialog (ConsoleRig& r)
{
    r.m.consoleDialog();
    EXPECT_EQ (r.presentedTitle, "Synchro console");
    auto* d = dynamic_cast<ConsoleDialog*> (r.presented.get());
    EXPECT_NE (d, nullptr);
    return *d;
}

// A click is delivered through the message queue, as a mouse click would be.
void click (juce::Button& b)
{
    b.triggerClick();
    // The handler runs during this pump, not inside triggerClick(); an expectation placed right
    // after the trigger would still see the old state.
    pumpFor (20);
}

void choose (ConsoleDialog& d, int id)
{
    // Sent synchronously, so the dialog has reacted when this returns and no pump is needed. The
    // box ids are the console kinds plus one: id 3 is kind 2.
    d.kindBox.setSelectedId (id, juce::sendNotificationSync);
}

TEST (ConsoleDialog, ChoosingAKindFillsItsPortsAndConnectStoresWhatIsShown)
{
    ConsoleRig r;
    auto& d = openDialog (r);
    EXPECT_EQ (d.getWidth(), 600);
    EXPECT_EQ (d.getHeight(), 424);
    EXPECT_EQ (d.kindBox.getSelectedId(), 1) << "no setting: no console";

    d.hostEditor.setText ("192.168.1.20");
    // A channel other than 1, set before the kind changes, so that the return to 1 below can be
    // seen. The address typed above must survive the same change.
    d.channelBox.setSelectedId (5);
    choose (d, 3);
    EXPECT_EQ (d.portEditor.getText(), "7001");
    EXPECT_EQ (d.listenEditor.getText(), "7000");
    EXPECT_EQ (d.hostEditor.getText(), "192.168.1.20") << "the typed address is kept";
    EXPECT_EQ (d.channelBox.getSelectedId(), 1);
    EXPECT_EQ (stored (r), "") << "only CONNECTER applies another kind";

    click (d.connectButton);
    // The pieces are kind, address, port, listening port and channel, separated by bars. Box id 3
    // is stored as kind 2.
    EXPECT_EQ (stored (r), "2|192.168.1.20|7001|7000|1");
    EXPECT_EQ (r.m.console.kind, 2);
    // Only "not stopped" is checked: no console answers here, so how far the link has got depends
    // on timing.
    EXPECT_NE (r.m.console.state.load(), 0);

    // Each row is a box id, then the port to send to and the port to listen on. The texts are
    // compared as integers, and an empty text reads as 0, so 0 covers a blank field too.
    const std::pair<int, std::pair<int, int>> ports[] = {
        { 2, { 9990, 0 } }, { 4, { 0, 9100 } }, { 5, { 51325, 0 } }, { 6, { 51325, 0 } }, { 7, { 51325, 0 } },
    };
    for (const auto& [id, expected] : ports)
    {
        choose (d, id);
        EXPECT_EQ (d.portEditor.getText().getIntValue(), expected.first) << id;
        EXPECT_EQ (d.listenEditor.getText().getIntValue(), expected.second) << id;
    }

    // "Aucune" applies at once: the link stops, the address is kept in the setting.
    choose (d, 1);
    EXPECT_EQ (stored (r), "0|192.168.1.20|0|0|1");
    EXPECT_EQ (r.m.console.state.load(), 0);

    // A dialog opened on a stored setting shows it.
    r.m.settings.setValue ("console", "4|10.0.0.9|51325|0|7");
    // Presenting this second dialog destroys the first one, so d must not be used from here on.
    auto& again = openDialog (r);
    // Kind 4 in the setting selects id 5.
    EXPECT_EQ (again.kindBox.getSelectedId(), 5);
    EXPECT_EQ (again.hostEditor.getText(), "10.0.0.9");
    EXPECT_EQ (again.channelBox.getSelectedId(), 7);
}

TEST (ConsoleDialog, AnEmptyAddressIsRefusedUnlessTheKindHasNone)
{
    ConsoleRig r;
    auto& d = openDialog (r);
    choose (d, 2);
    EXPECT_EQ (d.hostEditor.getTextToShowWhenEmpty(), "192.168.1.20") << "the example shows before any CONNECTER";
    EXPECT_EQ (d.statusLine(), u ("Non connecté"));
    click (d.connectButton);
    EXPECT_EQ (stored (r), "") << "nothing saved";
    EXPECT_EQ (r.m.console.state.load(), 0) << "nothing started";
    EXPECT_EQ (d.hostEditor.getTextToShowWhenEmpty(), "192.168.1.20");
    EXPECT_EQ (d.statusLine(), u ("Adresse IP manquante : tapez celle de la console.")) << "says what is missing";

    // Typing an address, or another console, takes the word back.
    d.hostEditor.setText ("10.0.0.2", true);
    // The editor posts its change message rather than calling back at once, so the status line is
    // only up to date after a pump.
    pumpFor (20);
    EXPECT_EQ (d.statusLine(), u ("Non connecté"));
    d.hostEditor.setText ({}, true);
    pumpFor (20);
    click (d.connectButton);
    EXPECT_TRUE (d.missing.isNotEmpty());
    // The second way out of the refusal: the address is still empty, but changing the kind alone
    // clears the message.
    choose (d, 3);
    EXPECT_EQ (d.statusLine(), u ("Non connecté"));

    choose (d, 4); // SSL Live: no address to give
    d.listenEditor.setText ("9200");
    click (d.connectButton);
    // The address piece stays empty between its two bars, so the listening port and the channel
    // keep their places when the setting is read back.
    EXPECT_EQ (stored (r), "3||0|9200|1");
    r.m.console.start ({});
}

// A "|" in the address used to make the setting six pieces, read back as no console at all.
TEST (ConsoleDialog, TheAddressHoldsOnlyWhatAnAddressCanHold)
{
    ConsoleRig r;
    auto& d = openDialog (r);
    choose (d, 2);
    // Inserting at the caret goes through the editor's input filter, as typing does, while
    // setText() bypasses it. Here the two bars, the space and the semicolon are dropped and the
    // rest closes up.
    d.hostEditor.insertTextAtCaret ("10.0.0.7|9|x y;z");
    EXPECT_EQ (d.hostEditor.getText(), "10.0.0.79xyz");
    d.hostEditor.setText ("console-hd96.local|1"); // text set by other means is cleaned on CONNECTER
    click (d.connectButton);
    // Read back through the parser to show that the bar did not split the address: the "1" after
    // it joins the host, and the port is still 9990 instead of being shifted by one piece.
    const auto config = ConsoleConfig::fromString (stored (r));
    EXPECT_EQ (config.kind, 1);
    EXPECT_EQ (config.host, "console-hd96.local1");
    EXPECT_EQ (config.port, 9990);
    // Calls the cleaning function directly: 60 permitted characters come back cut to 40.
    d.hostEditor.setText (juce::String::repeatedString ("9", 60));
    EXPECT_EQ (ConsoleDialog::addressText (d.hostEditor.getText()).length(), 40);
    r.m.console.start ({});
}

TEST (ConsoleDialog, EachKindShowsItsControlsInItsPlaces)
{
    using R = juce::Rectangle<int>;
    // The flag host also stands for the port field, which is shown and hidden with it. Bounds are
    // compared only for controls that are shown, so the others are given as none.
    struct Case
    {
        int id;
        bool host, listen, channel, names, import;
        R listenBounds, channelBounds, scenesBounds;
    };
    const R none;
    // Controls on the top row close up with 8 pixel gaps. After the port (196 + 70 = 266) the next
    // one starts at 274; without an address the listening port starts at 18 and the channel at 18
    // + 70 + 8 = 96. The scenes button sits at 298 beside a names or import button, and takes
    // their place at 18 when there is neither.
    const Case cases[] = {
        { 1, false, false, false, false, false, none, none, none },
        { 2, true, false, false, true, false, none, none, { 298, 368, 200, 34 } },
        { 3, true, true, false, true, false, { 274, 94, 70, 30 }, none, { 298, 368, 200, 34 } },
        { 4, false, true, true, false, true, { 18, 94, 70, 30 }, { 96, 94, 100, 30 }, { 298, 368, 200, 34 } },
        { 5, true, false, true, true, false, none, { 274, 94, 100, 30 }, { 298, 368, 200, 34 } },
        { 7, true, false, true, false, false, none, { 274, 94, 100, 30 }, { 18, 368, 270, 34 } },
    };
    ConsoleRig r;
    auto& d = openDialog (r);
    for (const auto& c : cases)
    {
        // Selected without notification, so the handler that fills ports or stores a setting does
        // not run; the layout is then asked for by hand.
        d.kindBox.setSelectedId (c.id, juce::dontSendNotification);
        d.resized();
        const bool console = c.id >= 2;
        EXPECT_EQ (d.hostEditor.isVisible(), c.host) << c.id;
        EXPECT_EQ (d.portEditor.isVisible(), c.host) << c.id;
        EXPECT_EQ (d.listenEditor.isVisible(), c.listen) << c.id;
        EXPECT_EQ (d.channelBox.isVisible(), c.channel) << c.id;
        EXPECT_EQ (d.namesButton.isVisible(), c.names) << c.id;
        EXPECT_EQ (d.importButton.isVisible(), c.import) << c.id;
        // The casts give the braced list a single element type, which the loop needs since the
        // controls are of different classes.
        for (juce::Component* b : { (juce::Component*) &d.connectButton, (juce::Component*) &d.scenesButton,
                                    (juce::Component*) &d.followToggle })
            EXPECT_EQ (b->isVisible(), console) << c.id;
        if (! console)
            continue;
        if (c.host)
        {
            EXPECT_EQ (d.hostEditor.getBounds(), R (18, 94, 170, 30)) << c.id;
            EXPECT_EQ (d.portEditor.getBounds(), R (196, 94, 70, 30)) << c.id;
        }
        if (c.listen)
            EXPECT_EQ (d.listenEditor.getBounds(), c.listenBounds) << c.id;
        if (c.channel)
            EXPECT_EQ (d.channelBox.getBounds(), c.channelBounds) << c.id;
        EXPECT_EQ (d.connectButton.getBounds(), R (462, 94, 120, 30)) << c.id;
        EXPECT_EQ (d.scenesButton.getBounds(), c.scenesBounds) << c.id;
        if (c.names)
            EXPECT_EQ (d.namesButton.getBounds(), R (18, 368, 270, 34)) << c.id;
        if (c.import)
            EXPECT_EQ (d.importButton.getBounds(), R (18, 368, 270, 34)) << c.id;
    }
    // The full-width areas span 564 pixels, the 600 of the dialog less 18 on each side.
    EXPECT_EQ (d.helpArea, R (18, 136, 564, 84));
    EXPECT_EQ (d.statusArea, R (18, 230, 564, 86));
    EXPECT_EQ (d.followToggle.getBounds(), R (18, 328, 564, 28));

    // The help of the OSC consoles tells this machine's address; painting every kind works.
    const auto address = juce::IPAddress::getLocalAddress().toString();
    for (int id : { 3, 4 })
    {
        d.kindBox.setSelectedId (id, juce::dontSendNotification);
        EXPECT_TRUE (d.helpText().contains (" " + address + (id == 3 ? ". Send" : " port"))) << d.helpText();
    }
    d.kindBox.setSelectedId (1, juce::dontSendNotification);
    EXPECT_TRUE (d.helpText().startsWith ("Choisissez votre console."));
    // Painting goes to an image, so no window is needed. No pixel is compared; each kind only has
    // to paint without failing.
    juce::Image image (juce::Image::ARGB, 600, 424, true);
    for (int id = 1; id <= 7; ++id)
    {
        d.kindBox.setSelectedId (id, juce::dontSendNotification);
        d.resized();
        juce::Graphics g (image);
        d.paint (g);
    }
}

TEST (ConsoleDialog, PollShowsTheLinkStatusLastSceneAndNames)
{
    ConsoleRig r;
    auto& d = openDialog (r);
    EXPECT_TRUE (d.isTimerRunning());
    EXPECT_EQ (d.getTimerInterval(), 300);
    EXPECT_EQ (d.sceneText, "-");
    EXPECT_EQ (d.namesButton.getButtonText(), "REPRENDRE LES NOMS");
    EXPECT_FALSE (d.namesButton.isEnabled());

    struct Case
    {
        const char* number;
        const char* name;
        const char* shown;
    };
    // With a number, two spaces separate it from the name and stay even when the name is empty;
    // without a number the name stands alone.
    const Case cases[] = { { "4", "Couplet", "4  Couplet" }, { "", "Couplet", "Couplet" }, { "4", "", "4  " } };
    for (const auto& c : cases)
    {
        {
            // The scene texts are written under the link's lock, which is released before the
            // poll. The state set further down is atomic and needs no lock.
            const juce::ScopedLock guard (r.m.console.lock);
            r.m.console.lastNumber = c.number;
            r.m.console.lastName = c.name;
        }
        d.timerCallback();
        EXPECT_EQ (d.sceneText, c.shown);
    }

    r.m.console.setName (0, "Kick");
    r.m.console.setName (1, "Snare");
    // An empty name is not counted: three are set, and the button offers 2.
    r.m.console.setName (2, "");
    r.m.console.state = 2;
    {
        const juce::ScopedLock guard (r.m.console.lock);
        r.m.console.statusText = u ("Relié à la console");
    }
    d.timerCallback();
    EXPECT_EQ (d.namesText, "2 noms lus");
    EXPECT_EQ (d.namesButton.getButtonText(), "REPRENDRE LES 2 NOMS");
    EXPECT_TRUE (d.namesButton.isEnabled());
    EXPECT_EQ (d.linkState, 2);
    EXPECT_EQ (d.linkStatus, u ("Relié à la console"));

    click (d.namesButton);
    EXPECT_EQ (r.m.tour->channels[0].name, "Kick");
    EXPECT_EQ (r.m.tour->channels[1].name, "Snare");
    EXPECT_EQ (r.m.status, "2 noms repris de la console");
    r.m.console.state = 0;
}

TEST (ConsoleDialog, FollowToggleSetsTheMemberAndTheSetting)
{
    // The setting is prepared through the rig's constructor so that the main component starts with
    // it; the member checked next already reflects it.
    ConsoleRig r ([] (juce::PropertiesFile& s) { s.setValue ("consoleScenes", false); });
    EXPECT_FALSE (r.m.consoleScenes);
    auto& d = openDialog (r);
    EXPECT_FALSE (d.followToggle.getToggleState());
    click (d.followToggle);
    EXPECT_TRUE (r.m.consoleScenes);
    // The default passed is false, so a setting that was never written would fail here.
    EXPECT_TRUE (r.m.settings.getBoolValue ("consoleScenes", false));
}

TEST (ConsoleDialog, SslExportNamesByChannel)
{
    using Names = std::map<int, juce::String>;
    struct Case
    {
        const char* what;
        const char* text;
        Names expected;
    };
    // Keys count from 0, so channel 1 of the file is key 0. A channel with an empty name keeps its
    // key with an empty string, which differs from a channel that is absent.
    const Case cases[] = {
        { "header line skipped", "Channel,Name\n1,Kick\n2, \"Snare top\" \n", { { 0, "Kick" }, { 1, "Snare top" } } },
        { "no header: the first line is channel 1", "1,Kick\n2,Snare\n", { { 0, "Kick" }, { 1, "Snare" } } },
        { "semicolons, a quoted name holding one", "Ch;Name\n1;\"Voix; lead\"\n\n2;Bass\n",
          { { 0, "Voix; lead" }, { 1, "Bass" } } },
        { "a comma anywhere: comma separated", "N,NAME\n1,\"Gtr, left\"\n", { { 0, "Gtr, left" } } },
        { "empty values keep their place", "1,Kick\n2,\n3,Tom\n", { { 0, "Kick" }, { 1, "" }, { 2, "Tom" } } },
        { "a first line of one piece is skipped", "Noms\n1,Kick\n", { { 0, "Kick" } } },
        { "nothing", "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ConsoleDialog::sslNames (u (c.text)), c.expected) << c.what;

    ConsoleRig r;
    auto& d = openDialog (r);
    const auto file = r.temp / "noms.csv";
    file.replaceWithText ("Channel,Name\n1,Kick\n2,\n3,Tom\n");
    d.importNames (file);
    EXPECT_EQ (r.m.tour->channels[0].name, "Kick");
    EXPECT_EQ (r.m.tour->channels[2].name, "Tom");
    // Three channels are in the file but one has no name, so two are counted.
    EXPECT_EQ (r.m.status, "2 noms repris de la console");
    d.importNames (r.temp / "absent.csv");
    // A file that does not exist ends like an import without names, and the message still replaces
    // the previous one.
    EXPECT_EQ (r.m.status, "0 noms repris de la console");
}

TEST (ConsoleDialog, SceneLinesAreProposedFromTheSetlistAndStoredTrimmed)
{
    ConsoleRig r;
    r.setlist ({ "Intro", "Final" });
    auto& d = openDialog (r);
    // The console dialog is taken out of the rig first; otherwise presenting the scenes dialog
    // would destroy it while its own button's click is being handled.
    auto dialog = std::move (r.presented);
    click (d.scenesButton);
    EXPECT_EQ (r.presentedTitle, u ("Scènes et titres"));
    auto* text = dynamic_cast<TextDialog*> (r.presented.get());
    ASSERT_NE (text, nullptr);
    // The tour has no scene lines yet, so each title is proposed with its place in the setlist as
    // the scene number.
    EXPECT_EQ (text->editor.getText(), "1 = Intro\n2 = Final");
    EXPECT_TRUE (text->editor.isMultiLine());

    text->editor.setText ("  12 = Intro  \n\n   \n13 =\n");
    text->confirm();
    // Blank lines are dropped and the others trimmed, but "13 =" stays: a scene with no title
    // after the sign is a valid line.
    EXPECT_EQ (r.m.tour->scenes, juce::StringArray ({ "12 = Intro", "13 =" }));
    juce::StringArray problems;
    // Loading the tour again from its folder shows that confirming saved the lines, not just
    // changed them in memory.
    auto reloaded = Tour::load (r.m.tour->dir, problems);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_EQ (reloaded->scenes, juce::StringArray ({ "12 = Intro", "13 =" }));

    // Lines stored: shown as they are.
    auto shown = std::move (r.presented);
    click (dynamic_cast<ConsoleDialog&> (*dialog).scenesButton);
    EXPECT_EQ (dynamic_cast<TextDialog&> (*r.presented).editor.getText(), "12 = Intro\n13 =");
}

// At quit the main component goes first; a dialog still open then does nothing at all.
TEST (ConsoleDialog, OutlivesTheMainComponentSafely)
{
    ConsoleRig r;
    auto& d = openDialog (r);
    choose (d, 3);
    auto dialog = std::move (r.presented);
    // Destroys the main component while the dialog lives on in the local pointer. From here r.m
    // refers to a dead object, so only the dialog and the rig's temporary folder may be used.
    r.harness.main = nullptr;
    EXPECT_EQ (d.owner.getComponent(), nullptr);
    d.timerCallback();
    click (d.connectButton);
    // A disabled button ignores a triggered click, and no names were read, so it is enabled by
    // hand to reach its handler.
    d.namesButton.setEnabled (true);
    click (d.namesButton);
    click (d.followToggle);
    click (d.scenesButton);
    d.importNames (r.temp / "x.csv");
    choose (d, 1);
    pumpFor (350); // the 300 ms timer fires too
    juce::Image image (juce::Image::ARGB, 600, 424, true);
    juce::Graphics g (image);
    d.paint (g);
    // Destroyed here explicitly, so that the dialog's destructor also runs with its owner already
    // gone.
    dialog = nullptr;
}
} // namespace
