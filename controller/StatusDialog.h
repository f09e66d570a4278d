#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "status/StatusQr.h"

#include <memory>
#include <vector>

namespace orv
{
class MainComponent;

/** The status page's dialog: on and off, the port, the interfaces, the address with its QR code
    and a new token. Every change goes to the settings and then to the owner's server. */
class StatusDialog : public juce::Component
{
public:
    explicit StatusDialog (MainComponent& owner);

    // Texts, ticks and the QR code from the settings and the server's state.
    void update();
    // The address the dialog shows (empty when no interface is left).
    juce::String address() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Component::SafePointer<MainComponent> owner;
    juce::ToggleButton enable { juce::String::fromUTF8 ("Activer la page d'état") };
    juce::Label portLabel { {}, "Port" };
    juce::TextEditor port;
    juce::Label interfacesLabel { {}, "Interfaces" };
    juce::ToggleButton everyInterface { "Toutes les interfaces" };
    std::vector<std::unique_ptr<juce::ToggleButton>> interfaces; // one per IPv4 address found
    juce::Label addressLabel { {}, juce::String::fromUTF8 ("Adresse à saisir sur le téléphone :") };
    juce::TextEditor addressText;
    juce::TextButton newToken { "Nouveau jeton" };
    juce::Label state;
    status::QrCode qr;

private:
    void apply();
    void portEntered();
    juce::Rectangle<int> qrArea;
    std::vector<std::string> available;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusDialog)
};
} // namespace orv
