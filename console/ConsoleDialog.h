#pragma once
#include "console/ConsoleConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace orv
{
class MainComponent;

/** The console set-up: model, address and ports, CONNECTER, the link's status and last scene,
    the console's channel names, the SSL names import, the scene lines and scene following.
    It holds its owner through a safe pointer: once the main component is gone it does nothing. */
class ConsoleDialog : public juce::Component, public juce::Timer
{
public:
    explicit ConsoleDialog (MainComponent& owner);
    ~ConsoleDialog() override;

    void fill (const ConsoleConfig& config);
    // Applies the configuration shown: stores the setting "console" and restarts the link.
    void go();
    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    // The kind box's choice: the kind's default ports, the typed address kept, channel 1.
    void kindChanged();
    void takeNames();
    void importNames (const juce::File& file);
    void editScenes();

    // Ports a kind is given when chosen: {port, listenPort}.
    static std::pair<int, int> defaultPorts (int kind);
    // Only what an address can hold (letters, digits, '.', '-'): "|" would break the setting.
    static juce::String addressText (const juce::String& typed);
    // An SSL "Export Channel Names" file: channel index (from 0) to name.
    static std::map<int, juce::String> sslNames (const juce::String& text);
    // The scene editor's lines: trimmed, without the empty ones.
    static juce::StringArray sceneLines (const juce::String& text);

    juce::Component::SafePointer<MainComponent> owner;
    juce::ComboBox kindBox, channelBox;
    juce::TextEditor hostEditor, portEditor, listenEditor;
    juce::TextButton connectButton { "CONNECTER" };
    juce::TextButton namesButton { "REPRENDRE LES NOMS" };
    juce::TextButton importButton { "IMPORTER LES NOMS (CSV)..." };
    juce::TextButton scenesButton;
    juce::ToggleButton followToggle;
    juce::Rectangle<int> helpArea, statusArea;
    juce::String namesText, sceneText;

    // Set by the last timerCallback, shown by paint.
    int linkState = 0;
    juce::String linkStatus;

    // The help of the kind chosen; the OSC consoles' texts give this machine's address.
    juce::String helpText() const;
    // The status panel's first line: what CONNECTER lacked, else the link's status.
    juce::String statusLine() const;

    // Set when CONNECTER found no address; cleared by typing one or choosing another console.
    juce::String missing;

private:
    int kindId() const;

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleDialog)
};
} // namespace orv
