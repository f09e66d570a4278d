// The framework's own texts in French: every text it translates has its French, and the file
// choosers, the interface dialog and the alert windows, walked component by component, show no
// English once the translation is installed.
#include "tests/gui/MainComponentHarness.h"
#include "ui/FrameworkTexts.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::FrameworkTexts;

juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

TEST (FrameworkTexts, EveryTextTheFrameworkTranslatesInTheseDialogsHasItsFrench)
{
    // Read from the framework's sources, so that a text a newer version adds is caught here.
    const char* const sources[] = {
        "juce_gui_basics/filebrowser/juce_FileBrowserComponent.cpp",
        "juce_gui_basics/filebrowser/juce_FileChooserDialogBox.cpp",
        "juce_gui_basics/filebrowser/juce_FilenameComponent.cpp",
        "juce_gui_basics/filebrowser/juce_FileSearchPathListComponent.cpp",
        "juce_gui_basics/windows/juce_AlertWindow.cpp",
        "juce_gui_basics/widgets/juce_TextEditor.cpp",
        "juce_gui_basics/widgets/juce_ComboBox.cpp",
        "juce_gui_basics/native/juce_linux_Windowing.cpp",
        "juce_audio_utils/gui/juce_AudioDeviceSelectorComponent.cpp",
    };
    // Holds the English side of the translation table, so that each text found in the sources is
    // checked by one exact, case-sensitive lookup.
    std::set<std::string> known;
    for (const auto& [english, french] : FrameworkTexts::pairs())
        known.insert (english);
    // Group 1 is the literal between the quotes; an escaped quote does not end it. Only a call
    // whose single argument is one literal matches, so TRANS of a variable is passed over. The raw
    // string needs its own delimiter because the pattern itself holds a parenthesis followed by a
    // quote.
    const std::regex trans (R"re(TRANS\s*\(\s*"((?:[^"\\]|\\.)*)"\s*\))re");
    int found = 0;
    for (const auto* source : sources)
    {
        // A source that cannot be read loads as an empty string. The assertion stops the test
        // there, since an empty text would give no matches and look like a file fully translated.
        const auto text = juce::File (ORV_JUCE_MODULES).getChildFile (source).loadFileAsString().toStdString();
        ASSERT_FALSE (text.empty()) << source;
        for (std::sregex_iterator i (text.begin(), text.end(), trans), end; i != end; ++i, ++found)
            EXPECT_TRUE (known.count ((*i)[1].str()) == 1) << source << ": \"" << (*i)[1].str() << "\" has no French";
    }
    // Guards the loop above: if the pattern stopped matching, no text would be tested and the test
    // would pass for nothing. Repeated texts count each time.
    EXPECT_GT (found, 40);

    // The mapping is global to the process. TRANS reads it on each call and gives back a text that
    // has no entry unchanged, as the third check shows.
    FrameworkTexts::install();
    EXPECT_EQ (TRANS ("Audio device type:"), u ("Type d'interface audio :"));
    EXPECT_EQ (TRANS ("There's already a file called: FLNM"), u ("Il existe déjà un fichier nommé : FLNM"));
    EXPECT_EQ (TRANS ("not one of them"), "not one of them");
    // Takes the French away again so that tests run later in the same process start without it.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

// Calls french() directly, with no mapping installed: these texts carry numbers or dates, so it
// has to recognise their shape instead of finding them in a table.
TEST (FrameworkTexts, TextsTheFrameworkBuildsWithoutTranslatingThem)
{
    // Sizes and durations change both unit and decimal mark, 1.5 KB giving 1,5 Ko. Dates get the
    // French month and a full year, '26 giving 2026. What fits no shape, the empty text included,
    // must come back as it was.
    const std::pair<const char*, const char*> cases[] = {
        { "1 byte", "1 octet" },
        { "512 bytes", "512 octets" },
        { "1.5 KB", "1,5 Ko" },
        { "20.0 MB", "20,0 Mo" },
        { "3.1 GB", "3,1 Go" },
        { "256 samples (5.3 ms)", "256 échantillons (5,3 ms)" },
        { "21 Dec '26 21:40", "21 déc. 2026 21:40" },
        { "01 May '24 08:05", "01 mai 2024 08:05" },
        { "48000 Hz", "48000 Hz" },
        { "Voix 12 bytes", "Voix 12 bytes" }, // a name, not a size
        { "Concert.RPP", "Concert.RPP" },
        { "", "" },
    };
    for (const auto& [english, french] : cases)
        EXPECT_EQ (FrameworkTexts::french (u (english)), u (french)) << english;
}

// Every text a component tree shows: labels, buttons, combo box items, hints and tooltips.
void collect (juce::Component& c, juce::StringArray& texts)
{
    // The tests are separate rather than chained with else, because one component can match
    // several: a button gives its text here and its tooltip further down.
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        texts.add (label->getText());
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        texts.add (button->getButtonText());
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
    {
        // Reads the items from the box itself, so the list need not be opened for its texts to be
        // checked.
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
        texts.add (box->getText());
        texts.add (box->getTextWhenNothingSelected());
        texts.add (box->getTextWhenNoChoicesAvailable());
    }
    // Takes only the hint shown in an empty editor; what the editor contains is left out.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        texts.add (editor->getTextToShowWhenEmpty());
    if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
        texts.add (tip->getTooltip());
    // Goes down into hidden children too, since visibility is not tested: a text that would appear
    // only later is checked as well.
    for (auto* child : c.getChildren())
        collect (*child, texts);
}

// Texts left in English: the framework's own, word for word, or holding an English word that no
// French text of these dialogs holds.
juce::StringArray english (const juce::StringArray& texts)
{
    // Words are compared whole, so "active" can be listed although the French "Sorties actives :"
    // is expected: its token is "actives". A word that a French text uses on its own must not be
    // added, or a correct dialog would fail.
    static const juce::StringArray words { "file", "open", "save", "cancel", "choose", "new", "folder", "go",
                                           "directory", "home", "desktop", "music", "pictures", "drive",
                                           "byte", "bytes", "device", "output", "input", "active",
                                           "channels", "sample", "samples", "rate", "buffer", "size", "none",
                                           "show", "hide", "advanced", "settings", "yes", "no", "error", "overwrite",
                                           "please", "enter", "name", "create", "plays", "tone" };
    juce::StringArray left;
    for (const auto& text : texts)
    {
        // An entry spelled the same in both languages is not reported, because nothing on screen
        // could tell the two apart.
        for (const auto& [en, fr] : FrameworkTexts::pairs())
            if (text == en && text != u (fr))
                left.addIfNotAlreadyThere (text);
        // Lower case is needed because the word list is searched with case. "Audio output:" splits
        // into "audio" and "output", and the second reports the whole text. Apostrophes do not
        // split, so "d'interface" stays one token.
        juce::StringArray tokens;
        tokens.addTokens (text.toLowerCase(), " :.,()<>!?/-+", {});
        for (const auto& t : tokens)
            if (words.contains (t))
                left.addIfNotAlreadyThere (text);
    }
    // An empty list means that no English was found. It is also what an empty input gives, which
    // is why the callers check for some expected French texts too.
    return left;
}

// A device type of one device with separate inputs and outputs, as ALSA and JACK have.
class TestDevice : public juce::AudioIODevice
{
public:
    // The name must match the one TestType lists, since the setup in the dialog test selects the
    // device by it.
    explicit TestDevice (const juce::String& type) : juce::AudioIODevice ("Carte 1", type) {}
    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256 }; }
    int getDefaultBufferSize() override { return 256; }
    // Nothing is played: the device keeps what it was asked for and reports it through the getters
    // below. The empty string returned means success.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double r, int b) override
    {
        inputs = ins, outputs = outs, rate = r, block = b;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return opened; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // State of the last open(). The starting rate and block give the duration the dialog test
    // expects first: 256 / 48000 s is 5.3 ms.
    juce::BigInteger inputs, outputs;
    double rate = 48000.0;
    int block = 256;
    bool opened = false;
};

// Offers one fixed device under a type name chosen by the test, so that two types can be
// registered side by side without any sound hardware.
class TestType : public juce::AudioIODeviceType
{
public:
    explicit TestType (const juce::String& name) : juce::AudioIODeviceType (name) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Carte 1" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    // Makes the dialog show an output list and an input list, whose labels the test looks for.
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The caller takes ownership of the new device, which carries this type's name.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new TestDevice (getTypeName()); }
};

// Finds the first alert window on screen, or null when there is none. The pointer is borrowed and
// must not be used once the alert has been dismissed.
juce::AlertWindow* shownAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); w != nullptr && w->isShowing())
            return w;
    return nullptr;
}

// Needs a display: run under xvfb-run (label display).
TEST (DisplayFrameworkTexts, TheDialogsShowNoEnglish)
{
    openDisplayWithoutWindowManager();
    // Must come before any dialog is built, because the framework's components look up many of
    // their texts in their constructors.
    FrameworkTexts::install();
    TempDir temp;
    (temp / "Voix.wav").replaceWithText ("x");

    // The file choosers the program opens: a project file, the storage folder, and a save.
    for (int flags : { juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                       juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles })
    {
        SCOPED_TRACE (flags);
        // The dialog box keeps a reference to the browser, so the browser is declared first and
        // destroyed last.
        juce::FileBrowserComponent browser (flags, temp.file(), nullptr, nullptr);
        juce::FileChooserDialogBox box ("Projet Reaper", {}, browser, false, juce::Colours::black);
        juce::StringArray texts;
        collect (box, texts);
        // The label depends on whether files or directories are chosen. This check and the next
        // also prove that texts were collected at all.
        EXPECT_TRUE (texts.contains (u ("fichier :")) || texts.contains (u ("dossier :"))) << texts.joinIntoString (" | ");
        EXPECT_TRUE (texts.contains ("Annuler"));
        EXPECT_EQ (english (texts).joinIntoString (" | "), "") << texts.joinIntoString (" | ");
    }

    // The interface dialog of the program, on a device with separate inputs and outputs.
    {
        MainHarness h (temp / "racine");
        auto& manager = h.engine.deviceManager;
        // Two types are added because the framework shows its type list only when there is a
        // choice to make.
        manager.addAudioDeviceType (std::make_unique<TestType> ("Pilote A"));
        manager.addAudioDeviceType (std::make_unique<TestType> ("Pilote B"));
        // The type is selected before the setup is applied, since the device names in the setup
        // are looked up in the current type.
        manager.setCurrentAudioDeviceType ("Pilote A", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = setup.inputDeviceName = "Carte 1";
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

        std::unique_ptr<juce::Component> dialog;
        // Catches the dialog instead of letting it be presented; the test owns it from here. It is
        // declared after the harness, so on an early exit it is destroyed before the device
        // manager it uses.
        h.main->presentDialog = [&] (const juce::String&, juce::Component* c) { dialog.reset (c); };
        h.main->audioDeviceDialog();
        ASSERT_NE (dialog, nullptr);
        pumpFor (100);
        juce::StringArray texts;
        collect (*dialog, texts);
        for (const char* shown : { "Type d'interface audio :", "Sortie :", "Entrée :", "Tester", "Sorties actives :",
                                   "Entrées actives :", "Fréquence d'échantillonnage :", "Taille du tampon audio :",
                                   "256 échantillons (5,3 ms)" })
            EXPECT_TRUE (texts.contains (u (shown))) << shown << " in " << texts.joinIntoString (" | ");
        EXPECT_EQ (english (texts).joinIntoString (" | "), "") << texts.joinIntoString (" | ");

        // A change of the device rebuilds the lists: they stay French.
        setup.sampleRate = 44100.0;
        // The manager announces the change through the message loop, so the loop has to run before
        // the texts are read. The new duration, 256 / 44100 s or 5.8 ms, shows that the list was
        // really rebuilt.
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        pumpFor (200);
        texts.clear();
        collect (*dialog, texts);
        EXPECT_TRUE (texts.contains (u ("256 échantillons (5,8 ms)"))) << texts.joinIntoString (" | ");
        EXPECT_EQ (english (texts).joinIntoString (" | "), "") << texts.joinIntoString (" | ");
        // The dialog goes first, so that it is no longer there to react when the device closes.
        dialog = nullptr;
        manager.closeAudioDevice();
    }

    // The framework's alert windows with their default buttons.
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE (kind);
        // The button texts are left empty in the two other calls, which makes the framework supply
        // its own labels, the ones under test.
        if (kind == 0)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Titre", "Texte");
        else if (kind == 1)
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Titre", "Texte", {}, {}, nullptr, nullptr);
        else
            juce::AlertWindow::showYesNoCancelBox (juce::MessageBoxIconType::QuestionIcon, "Titre", "Texte", {}, {}, {},
                                                   nullptr, nullptr);
        juce::AlertWindow* alert = nullptr;
        // The condition also stores the window it finds, so alert is set whenever the assertion
        // passes.
        ASSERT_TRUE (pumpUntil ([&] { return (alert = shownAlert()) != nullptr; }, 3000));
        juce::StringArray texts;
        collect (*alert, texts);
        EXPECT_EQ (english (texts).joinIntoString (" | "), "") << texts.joinIntoString (" | ");
        EXPECT_TRUE (texts.contains ("OK") || texts.contains ("Oui")) << texts.joinIntoString (" | ");
        // Waits for the alert to disappear, otherwise shownAlert() could return this one again for
        // the next kind.
        alert->exitModalState (0);
        pumpUntil ([] { return shownAlert() == nullptr; }, 3000);
    }
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
} // namespace
