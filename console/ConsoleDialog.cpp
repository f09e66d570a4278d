/*
 * Lets the user choose a console, connect to it and bring in its channel names and scene lines.
 * The chosen kind drives the form: kindChanged loads default ports through fill, and resized
 * decides which fields and buttons show. go turns the fields into a configuration, stores it and
 * restarts the owner's link. A timer then polls that link and caches its state in members, which
 * paint draws without touching the link. Names from the link and from a file both end in the
 * owner's takeConsoleNames.
 */
#include "console/ConsoleDialog.h"

#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

namespace
{
// The French texts hold accented letters as UTF-8 bytes, which a plain juce::String (const char*)
// would not decode.
juce::String u (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Shared by the host field's input filter and addressText, so typed and stored addresses obey the
// same set.
const char* const addressCharacters = "0123456789.-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Gathers the link's separate fields into a configuration, so that fill can show a link already
// started just like a stored setting.
ConsoleConfig linkConfig (const ConsoleLink& link)
{
    ConsoleConfig c;
    c.kind = link.kind;
    c.host = link.host;
    c.port = link.port;
    c.listenPort = link.listenPort;
    c.midiChannel = link.midiChannel;
    return c;
}

// Follows the values of ConsoleLink::state; 0, or a value outside 1 to 3, takes the neutral edge
// colour.
juce::Colour stateColour (int state)
{
    switch (state)
    {
        case 1: return Palette::amber;
        case 2: return Palette::green;
        case 3: return Palette::red;
        default: return Palette::edge;
    }
}
} // namespace

ConsoleDialog::ConsoleDialog (MainComponent& main) : owner (&main)
{
    // Item ids start at 1 because a ComboBox uses 0 for no selection. Each id is therefore the
    // kind plus one: SSL Live is kind 3 and id 4. The order must match the kinds in ConsoleConfig.
    kindBox.addItemList ({ "Aucune", "Midas HD96", "DiGiCo SD / Quantum", "SSL Live", "Allen & Heath dLive",
                           "Allen & Heath Avantis", "Allen & Heath SQ" },
                         1);
    for (int n = 1; n <= 16; ++n)
        channelBox.addItem ("Canal " + juce::String (n), n);

    for (auto* e : { &hostEditor, &portEditor, &listenEditor })
        e->setFont (OrvoLookAndFeel::sans (15.0f, false));
    hostEditor.setInputRestrictions (40, addressCharacters);
    // The example shows in the empty field from the start, not only once CONNECTER was refused.
    hostEditor.setTextToShowWhenEmpty ("192.168.1.20", Palette::inkSoft);
    // Removes the missing-address message as soon as something other than spaces is typed, without
    // waiting for another click on CONNECTER.
    hostEditor.onTextChange = [this] {
        if (missing.isNotEmpty() && hostEditor.getText().trim().isNotEmpty())
        {
            missing.clear();
            repaint();
        }
    };
    portEditor.setInputRestrictions (5, "0123456789");
    listenEditor.setInputRestrictions (5, "0123456789");

    scenesButton.setButtonText (u ("SCÈNES ET TITRES..."));
    followToggle.setButtonText (u ("Les scènes font avancer la setlist pendant l'enregistrement"));

    // addChildComponent adds them hidden; resized shows those the chosen kind needs. The kind box
    // has no such rule there, so it is made visible here once.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &kindBox, &channelBox, &hostEditor,
                                                                          &portEditor, &listenEditor, &connectButton,
                                                                          &namesButton, &importButton, &scenesButton,
                                                                          &followToggle })
        addChildComponent (c);
    kindBox.setVisible (true);

    // A link that has been given a console wins over the stored setting, so reopening the dialog
    // shows what the link uses.
    fill (main.console.kind != 0 ? linkConfig (main.console)
                                 : ConsoleConfig::fromString (settings::consoleText (main.settings)));
    followToggle.setToggleState (main.consoleScenes, juce::dontSendNotification);

    kindBox.onChange = [this] { kindChanged(); };
    connectButton.onClick = [this] { go(); };
    // Takes effect at once, on the owner and in the settings, without going through CONNECTER.
    followToggle.onClick = [this] {
        if (owner == nullptr)
            return;
        owner->consoleScenes = followToggle.getToggleState();
        owner->settings.setValue (settings::consoleScenes, owner->consoleScenes);
    };
    namesButton.onClick = [this] { takeNames(); };
    importButton.onClick = [this] {
        // The chooser is a member because launchAsync returns at once and the object must live
        // until the user answers.
        chooser = std::make_unique<juce::FileChooser> (u ("Export Channel Names de la SSL"), juce::File(),
                                                       "*.csv;*.txt");
        // The dialog may be closed while the file window is open; the safe pointer then reads as
        // null and the answer is ignored.
        juce::Component::SafePointer<ConsoleDialog> safe (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& fc) {
                                  const auto file = fc.getResult();
                                  // Cancelled: nothing to take.
                                  if (safe != nullptr && file != juce::File())
                                      safe->importNames (file);
                              });
    };
    scenesButton.onClick = [this] { editScenes(); };

    setSize (600, 424);
    // Fills the status texts at once, so the first paint need not wait 300 ms for the timer.
    timerCallback();
    startTimer (300);
}

ConsoleDialog::~ConsoleDialog()
{
    stopTimer();
}

// The selected item's id, not the kind: 1 stands for no console, and 0 means nothing is selected.
// Code that needs the kind subtracts one and limits the result to 0 or more.
int ConsoleDialog::kindId() const
{
    return kindBox.getSelectedId();
}

// A 0 goes with a port field that resized hides for that kind: kind 1 has no listening port, kind
// 3 has only that one.
std::pair<int, int> ConsoleDialog::defaultPorts (int kind)
{
    switch (kind)
    {
        case 1: return { 9990, 0 };
        case 2: return { 7001, 7000 };
        case 3: return { 0, 9100 };
        case 4:
        case 5:
        case 6: return { 51325, 0 };
        default: return { 0, 0 };
    }
}

juce::String ConsoleDialog::addressText (const juce::String& typed)
{
    return typed.retainCharacters (addressCharacters).substring (0, 40);
}

// Shows a configuration without setting off the change handlers. This matters for the kind box,
// since kindChanged itself calls fill and a notification would bring it back here with the default
// ports. resized is called directly because a new kind changes which fields show while the dialog
// keeps its size.
void ConsoleDialog::fill (const ConsoleConfig& config)
{
    kindBox.setSelectedId (config.kind + 1, juce::dontSendNotification);
    channelBox.setSelectedId (config.midiChannel, juce::dontSendNotification);
    hostEditor.setText (addressText (config.host), false);
    portEditor.setText (juce::String (config.port), false);
    listenEditor.setText (juce::String (config.listenPort), false);
    resized();
    repaint();
}

void ConsoleDialog::kindChanged()
{
    missing.clear();
    ConsoleConfig config;
    config.kind = juce::jmax (0, kindId() - 1);
    config.host = hostEditor.getText();
    config.midiChannel = 1;
    // Ports typed for the previous kind are replaced: choosing DiGiCo, kind 2, puts 7001 and 7000
    // in the fields.
    std::tie (config.port, config.listenPort) = defaultPorts (config.kind);
    fill (config);
    // CONNECTER is hidden when no console is chosen, so this choice applies itself: go stores kind
    // 0 and the link stops.
    if (kindId() == 1)
        go();
}

// Checks the address first, so a refused click leaves both the setting and the running link as
// they were. After that it saves, restarts the link and refreshes the display.
void ConsoleDialog::go()
{
    if (owner == nullptr)
        return;
    const int id = kindId();
    // Only kinds that show the host field need an address; SSL Live hides it and passes with an
    // empty one.
    if (hostEditor.isVisible() && hostEditor.getText().trim().isEmpty() && id > 1)
    {
        hostEditor.setTextToShowWhenEmpty ("192.168.1.20", Palette::inkSoft);
        missing = u ("Adresse IP manquante : tapez celle de la console.");
        hostEditor.grabKeyboardFocus();
        repaint();
        return;
    }
    missing.clear();

    ConsoleConfig config;
    config.kind = juce::jmax (0, id - 1);
    config.host = addressText (hostEditor.getText().trim());
    config.port = portEditor.getText().getIntValue();
    config.listenPort = listenEditor.getText().getIntValue();
    // A box without a selection returns 0, which is outside the channel range, so channel 1 is
    // used.
    config.midiChannel = channelBox.getSelectedId() > 0 ? channelBox.getSelectedId() : 1;

    owner->settings.setValue (settings::console, config.toString());
    // Saved before the restart, because start can block for several seconds while the old link
    // ends.
    owner->settings.saveIfNeeded();
    owner->console.start (config);
    timerCallback();
}

// Takes a snapshot of the link every 300 ms and after go. Each reader holds the link's lock only
// for its copy, so the link thread is not held up while the texts are built.
void ConsoleDialog::timerCallback()
{
    if (owner == nullptr)
    {
        stopTimer();
        return;
    }
    auto& link = owner->console;
    int n = 0;
    // Empty names are stored by the link too, but they are not counted: 32 entries with 8 blank
    // ones show as 24.
    for (const auto& [index, name] : link.namesCopy())
        if (name.isNotEmpty())
            ++n;
    const auto scene = link.lastScene();
    linkState = link.state.load();
    linkStatus = link.status();

    namesText = n > 0 ? juce::String (n) + " noms lus" : juce::String();
    // A number and a name show as "12  Intro", one alone shows by itself, and a dash means that no
    // scene is known.
    if (scene.number.isNotEmpty() && scene.name.isNotEmpty())
        sceneText = scene.number + "  " + scene.name;
    else if (scene.name.isNotEmpty())
        sceneText = scene.name;
    else if (scene.number.isNotEmpty())
        sceneText = scene.number + "  ";
    else
        sceneText = "-";

    namesButton.setButtonText (n > 0 ? "REPRENDRE LES " + juce::String (n) + " NOMS" : juce::String ("REPRENDRE LES NOMS"));
    namesButton.setEnabled (n > 0);
    repaint();
}

// Sets visibility before positions, because the row below is packed from the visible fields only.
// The ids tested here are the kinds plus one.
void ConsoleDialog::resized()
{
    const int id = kindId();
    const int w = getWidth() - 36;
    const bool ssl = id == 4, sq = id == 7;

    hostEditor.setVisible (id == 2 || id == 3 || id >= 5);
    portEditor.setVisible (hostEditor.isVisible());
    listenEditor.setVisible (id == 3 || id == 4);
    channelBox.setVisible (id >= 4);
    connectButton.setVisible (id >= 2);
    scenesButton.setVisible (id >= 2);
    followToggle.setVisible (id >= 2);
    namesButton.setVisible (id == 2 || id == 3 || id == 5 || id == 6);
    importButton.setVisible (ssl);

    kindBox.setBounds (18, 34, 300, 30);

    const int connectX = 18 + w - 120;
    connectButton.setBounds (connectX, 94, 120, 30);
    int x = 18;
    for (auto [c, width] : { std::pair<juce::Component*, int> { &hostEditor, 170 }, { &portEditor, 70 },
                             { &listenEditor, 70 }, { &channelBox, 100 } })
    {
        if (! c->isVisible())
            continue;
        // At the full width of 600, connectX is 462. For dLive the address starts at 18, the port
        // at 196 and the channel at 274, ending at 374. In a narrower dialog the later fields
        // shrink, down to 0, and do not run under the button.
        const int shown = juce::jlimit (0, width, connectX - 8 - x);
        c->setBounds (x, 94, shown, 30);
        x += shown + 8;
    }

    helpArea = { 18, 136, w, 84 };
    statusArea = { 18, 230, w, 86 };
    followToggle.setBounds (18, 328, w, 28);

    // These two share one place, which works because no id shows both.
    namesButton.setBounds (18, 368, 270, 34);
    importButton.setBounds (18, 368, 270, 34);
    // SQ shows neither names button, so the scenes button moves into their place on the left.
    if (sq)
        scenesButton.setBounds (18, 368, 270, 34);
    else
        scenesButton.setBounds (298, 368, 200, 34);
}

juce::String ConsoleDialog::helpText() const
{
    // Looked up on each call. As paint asks for the help and the timer repaints, a changed network
    // address appears by itself.
    const auto address = juce::IPAddress::getLocalAddress().toString();
    switch (kindId())
    {
        case 2:
            return u ("Branchez la prise Ethernet arrière de la console sur le réseau du Mac. Son adresse est dans "
                      "Setup > Network Configuration. Prévu pour le firmware 2.4. Midas ne publie pas ce protocole : "
                      "essayez avant un show.");
        case 3:
            return u ("Sur la console : System > External Control, activez External Control, puis Add Device > "
                      "DiGiCo Pad. Adresse du Mac : ")
                 + address
                 + u (". Send : même valeur que « Écoute » ici, Rcv : même valeur que « Port ». Chargez le fichier "
                      "Commands Allowed de votre modèle, Suppress OSC Retransmit sur On.");
        case 4:
            return u ("Au choix : ajoutez à chaque scène une sortie MIDI Program Change (ipMIDI ou interface MIDI). "
                      "Ou bien un fader OSC Generic vers /orvo/scene, Min 0, Max 1000, mémorisé dans les scènes, vers ")
                 + address + u (" port « Écoute ». Les noms viennent de Console Config > Export Channel Names.");
        case 5:
            return u ("Adresse du MixRack (pas de la surface, qui ne transmet pas les scènes). Le canal MIDI de base "
                      "se règle dans Utility > Control > MIDI. La dLive envoie les numéros de scène : remplissez "
                      "SCÈNES ET TITRES.");
        case 6:
            return u ("Adresse de la console. Le canal doit être le canal MIDI de base de l'Avantis. Elle envoie les "
                      "numéros de scène : remplissez SCÈNES ET TITRES.");
        case 7:
            return u ("Adresse de la console et canal MIDI de la SQ. Elle envoie les numéros de scène, mais ne donne "
                      "pas les noms des voies : utilisez NOMS... dans la vue principale.");
        default:
            return u ("Choisissez votre console. Le logiciel lit les noms et suit les scènes. Il n'envoie jamais de "
                      "réglage à la console.");
    }
}

// A missing address hides the link's status until it is cleared; state 0 shows as not connected
// whatever the status text holds.
juce::String ConsoleDialog::statusLine() const
{
    if (missing.isNotEmpty())
        return missing;
    return linkState != 0 ? linkStatus : u ("Non connecté");
}

void ConsoleDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::metal);

    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (12.0f, true));
    const std::pair<const juce::Component*, juce::String> labels[] = {
        { &kindBox, "CONSOLE" }, { &hostEditor, "ADRESSE IP" }, { &portEditor, "PORT" },
        { &listenEditor, u ("ÉCOUTE") }, { &channelBox, "MIDI" },
    };
    // A label is drawn 19 pixels above its field and only if that field shows, so labels follow
    // the layout made by resized.
    for (const auto& [c, text] : labels)
        if (c->isVisible())
            g.drawText (text, c->getX(), c->getY() - 19, 170, 16, juce::Justification::centredLeft);

    g.setColour (Palette::ink.withAlpha ((juce::uint8) 0xD9));
    g.setFont (OrvoLookAndFeel::sans (13.5f, false));
    g.drawFittedText (helpText(), helpArea, juce::Justification::topLeft, 5, 1.0f);

    // With no console chosen there is no link to report on, so the status panel is left out.
    if (kindId() < 2)
        return;
    OrvoLookAndFeel::paintRecess (g, statusArea.toFloat(), Palette::lcd, 5.0f);
    // The panel is 86 high, so 66 remain inside the margins; the three lines take 22 + 22 + 20 =
    // 64.
    auto inner = statusArea.reduced (14, 10);
    auto first = inner.removeFromTop (22);
    const auto dot = first.removeFromLeft (20);
    g.setColour (missing.isNotEmpty() ? Palette::amber : stateColour (linkState));
    g.fillEllipse ((float) dot.getX() + 4.0f, (float) dot.getY() + 5.0f, 11.0f, 11.0f);
    g.setColour (Palette::ink);
    g.setFont (OrvoLookAndFeel::sans (14.5f, true));
    g.drawText (statusLine(), first, juce::Justification::centredLeft);

    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (14.0f, false));
    g.drawText (u ("Dernière scène : ") + sceneText, inner.removeFromTop (22), juce::Justification::centredLeft);
    g.drawText (namesText, inner.removeFromTop (20), juce::Justification::centredLeft);
}

// Passes a copy taken under the link's lock, so the link thread can go on adding names meanwhile.
void ConsoleDialog::takeNames()
{
    if (owner != nullptr)
        owner->takeConsoleNames (owner->console.namesCopy());
}

// Reads the second column of each row and numbers the names by row order, not by the first column.
// "Channel,Name", "1,Kick", "2,Snare" gives 0 = Kick and 1 = Snare. Blank lines and rows with one
// column use no index, but a row with an empty name does, so later channels keep their places.
std::map<int, juce::String> ConsoleDialog::sslNames (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    std::map<int, juce::String> names;
    bool first = true;
    int next = 0;
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            continue;
        // Decided line by line: a semicolon separates only where the line has no comma at all.
        const auto* separator = line.containsChar (';') && ! line.containsChar (',') ? ";" : ",";
        juce::StringArray pieces;
        pieces.addTokens (line, separator, "\"");
        // Only the first line with text can be a header: it has a single column or "name" in its
        // first two, in upper or lower case.
        const bool header = first && (pieces.size() < 2 || (pieces[0] + pieces[1]).containsIgnoreCase ("name"));
        first = false;
        if (header || pieces.size() < 2)
            continue;
        // addTokens keeps the quotes around a quoted piece, so they are removed here; the second
        // trim clears spaces that were inside them.
        names[next++] = pieces[1].trim().unquoted().trim();
    }
    return names;
}

void ConsoleDialog::importNames (const juce::File& file)
{
    if (owner == nullptr)
        return;
    // An unreadable file is an empty list: the message then says 0 names were taken.
    const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();
    owner->takeConsoleNames (sslNames (text));
}

// "  3 =  " becomes "3 =" and is kept, since an empty title is how the user marks a scene to
// ignore.
juce::StringArray ConsoleDialog::sceneLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    lines.trim();
    lines.removeEmptyStrings (true);
    return lines;
}

void ConsoleDialog::editScenes()
{
    if (owner == nullptr || owner->tour == nullptr)
        return;
    auto lines = owner->tour->scenes;
    // With no scene lines yet, the setlist serves as a proposal: a first title "Intro" gives "1 =
    // Intro". It reaches the tour only through the callback below.
    if (lines.isEmpty() && owner->show != nullptr)
        for (int i = 0; i < owner->show->setlist.size(); ++i)
            lines.add (juce::String (i + 1) + " = " + owner->show->setlist[i]);

    // The callback holds the main component, not this dialog, so it still works if the dialog is
    // closed first. It checks the tour again because that may have changed while the text was
    // being edited.
    juce::Component::SafePointer<MainComponent> main (owner);
    owner->askText (u ("Scènes et titres"),
                    u ("Une ligne par scène : numéro ou nom = titre. Laissez vide après le = pour ignorer une scène."),
                    lines.joinIntoString ("\n"), true, [main] (juce::String text) {
                        if (main == nullptr || main->tour == nullptr)
                            return;
                        main->tour->scenes = sceneLines (text);
                        main->saveTour();
                    });
}
} // namespace orv
