/*
 * Edits the status page's settings and shows their result. A change made in a control is written
 * to the settings, then the owner applies it to the server, and update() reads everything back, so
 * the controls show the stored state and not their own. That order matters, since the address, the
 * QR code and the status line come from the settings and the server. The owner is held by a safe
 * pointer and tested before each use, because the dialog can outlive it.
 */
#include "controller/StatusDialog.h"

#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "status/StatusRules.h"
#include "ui/Palette.h"

namespace orv
{
namespace keys = orv::settings;
namespace st = orv::status;

StatusDialog::StatusDialog (MainComponent& o) : owner (&o)
{
    // Passing false leaves IPv6 addresses out.
    for (const auto& a : juce::IPAddress::getAllAddresses (false))
        if (a.toString() != "0.0.0.0")
            available.push_back (a.toString().toStdString());
    // Adding the loopback address when it is absent also ensures that the list is never empty,
    // which apply() relies on when it takes the first entry.
    if (std::find (available.begin(), available.end(), "127.0.0.1") == available.end())
        available.push_back ("127.0.0.1");

    addAndMakeVisible (enable);
    enable.onClick = [this] { apply(); };
    addAndMakeVisible (portLabel);
    addAndMakeVisible (port);
    // Five digits still allow 99999, so portEntered() checks the range as well.
    port.setInputRestrictions (5, "0123456789");
    port.onReturnKey = [this] { portEntered(); };
    port.onFocusLost = [this] { portEntered(); };
    addAndMakeVisible (interfacesLabel);
    addAndMakeVisible (everyInterface);
    everyInterface.onClick = [this] { apply(); };
    // Button i stands for available[i]. update() and apply() pair them by index, so both lists
    // must keep the same order and length.
    for (const auto& a : available)
    {
        auto button = std::make_unique<juce::ToggleButton> (juce::String (a));
        button->onClick = [this] { apply(); };
        addAndMakeVisible (*button);
        interfaces.push_back (std::move (button));
    }
    addAndMakeVisible (addressLabel);
    addAndMakeVisible (addressText);
    addressText.setReadOnly (true);
    addressText.setCaretVisible (false);
    addAndMakeVisible (newToken);
    newToken.onClick = [this] {
        if (owner == nullptr)
            return;
        owner->settings.setValue (keys::pageEtatJeton, juce::String (st::newToken()));
        owner->applyStatusPage();
        update();
    };
    addAndMakeVisible (state);
    state.setJustificationType (juce::Justification::centredLeft);

    // Setting the size runs resized(), so the buttons must exist by now. Each address adds one
    // 26-pixel row: two addresses give a height of 412.
    setSize (560, 360 + 26 * (int) available.size());
    update();
}

juce::String StatusDialog::address() const
{
    if (owner == nullptr)
        return {};
    const auto chosen = st::interfacesFromText (keys::statusPageInterfaces (owner->settings).toStdString());
    const auto host = st::pageHost (chosen, available);
    if (host.empty())
        return {};
    // While the server runs, the port it reports is used; the saved one serves when it is stopped.
    const int p = owner->statusServer.running() ? owner->statusServer.port() : keys::statusPagePort (owner->settings);
    return juce::String (st::pageAddress (host, p, keys::statusPageToken (owner->settings).toStdString()));
}

// Toggle states are set without notification, otherwise refreshing the dialog would call apply()
// and write the settings again.
void StatusDialog::update()
{
    if (owner == nullptr)
        return;
    auto& s = owner->settings;
    enable.setToggleState (keys::statusPageOn (s), juce::dontSendNotification);
    // The field is left alone while it has the focus, so a refresh does not wipe out a number
    // being typed.
    if (! port.hasKeyboardFocus (true))
        port.setText (juce::String (keys::statusPagePort (s)), false);
    // An empty list means every interface: all the address boxes are then ticked and disabled.
    const auto chosen = st::interfacesFromText (keys::statusPageInterfaces (s).toStdString());
    everyInterface.setToggleState (chosen.empty(), juce::dontSendNotification);
    for (size_t i = 0; i < interfaces.size(); ++i)
    {
        interfaces[i]->setEnabled (! chosen.empty());
        interfaces[i]->setToggleState (chosen.empty() || std::find (chosen.begin(), chosen.end(), available[i]) != chosen.end(),
                                       juce::dontSendNotification);
    }
    const auto text = address();
    addressText.setText (text, false);
    qr = st::qrCode (text.toStdString());

    // An error takes priority over the running state.
    if (owner->statusPageError.isNotEmpty())
        state.setText (juce::String::fromUTF8 ("Impossible d'écouter : ") + owner->statusPageError, juce::dontSendNotification);
    else if (owner->statusServer.running())
        state.setText (juce::String::fromUTF8 ("À l'écoute sur le port ") + juce::String (owner->statusServer.port()) + ".",
                       juce::dontSendNotification);
    else
        state.setText (juce::String::fromUTF8 ("Arrêtée : rien n'écoute sur le réseau."), juce::dontSendNotification);
    state.setColour (juce::Label::textColourId, owner->statusPageError.isNotEmpty() ? orvo::ui::Palette::red : orvo::ui::Palette::ink);
    repaint();
}

void StatusDialog::apply()
{
    if (owner == nullptr)
        return;
    auto& s = owner->settings;
    s.setValue (keys::pageEtat, enable.getToggleState());
    // Since an empty list is stored for every interface, it must not stay empty when that box is
    // off. Unticking the last address therefore selects the first one again.
    std::vector<std::string> chosen;
    if (! everyInterface.getToggleState())
    {
        for (size_t i = 0; i < interfaces.size(); ++i)
            if (interfaces[i]->getToggleState())
                chosen.push_back (available[i]);
        if (chosen.empty()) // leaving "every interface" starts from the first one found
            chosen.push_back (available.front());
    }
    s.setValue (keys::pageEtatInterfaces, juce::String (st::interfacesToText (chosen)));
    owner->applyStatusPage();
    update();
}

// Runs on Return and again when the focus leaves. Comparing with the saved port keeps the second
// call from applying the same value twice. A refused number is not stored, and update() puts the
// saved port back once the field has lost the focus.
void StatusDialog::portEntered()
{
    if (owner == nullptr)
        return;
    const int p = port.getText().getIntValue();
    if (st::validPort (p) && p != keys::statusPagePort (owner->settings))
    {
        owner->settings.setValue (keys::pageEtatPort, p);
        owner->applyStatusPage();
    }
    update();
}

void StatusDialog::paint (juce::Graphics& g)
{
    if (qr.size == 0 || qrArea.isEmpty())
        return;
    g.setColour (juce::Colours::white);
    g.fillRect (qrArea);
    const int quiet = 4; // the white margin a camera needs
    // The margin counts on both sides: a code of 25 modules in the 200-pixel square gets 200 / 33,
    // about 6.06 pixels each.
    const float module = (float) qrArea.getWidth() / (float) (qr.size + 2 * quiet);
    g.setColour (juce::Colours::black);
    for (int y = 0; y < qr.size; ++y)
        for (int x = 0; x < qr.size; ++x)
            if (qr.at (x, y))
                g.fillRect (juce::Rectangle<float> ((float) qrArea.getX() + (float) (x + quiet) * module,
                                                    (float) qrArea.getY() + (float) (y + quiet) * module, module, module)
                                .expanded (0.25f));
}

void StatusDialog::resized()
{
    auto area = getLocalBounds().reduced (16);
    // The first cut takes the whole right-hand column from area, so the controls on the left never
    // run under the code.
    qrArea = area.removeFromRight (200).removeFromTop (200);
    area.removeFromRight (12);
    enable.setBounds (area.removeFromTop (28));
    area.removeFromTop (6);
    auto row = area.removeFromTop (28);
    portLabel.setBounds (row.removeFromLeft (60));
    port.setBounds (row.removeFromLeft (90));
    area.removeFromTop (8);
    interfacesLabel.setBounds (area.removeFromTop (22));
    everyInterface.setBounds (area.removeFromTop (26));
    for (auto& b : interfaces)
        b->setBounds (area.removeFromTop (26).withTrimmedLeft (20));
    // The lower block uses the full width again, so it must start below the QR square, at y = 236.
    auto bottom = getLocalBounds().reduced (16).withTrimmedTop (220);
    // Moves the block down when the address list ends lower than that. Three addresses end at 212
    // and change nothing; four end at 238 and push it by 2 pixels.
    bottom.removeFromTop (std::max (0, area.getY() - bottom.getY()));
    addressLabel.setBounds (bottom.removeFromTop (22));
    addressText.setBounds (bottom.removeFromTop (28));
    bottom.removeFromTop (8);
    newToken.setBounds (bottom.removeFromTop (30).removeFromLeft (160));
    bottom.removeFromTop (8);
    state.setBounds (bottom.removeFromTop (26));
}
} // namespace orv
