/*
 * Runs the pedal learning window on state held by the main component. A button writes its row, 1
 * or 2, to the owner's pedalLearn, where 0 means that nothing is being learnt. The owner's
 * onPedalLearnt callback then leads back to update(), which sets the button texts and repaints,
 * and paint() reads pedalNotes afresh. Rows count from 1 in learn() and clear(), but the arrays
 * count from 0.
 */
#include "console/PedalDialog.h"

#include "controller/MainComponent.h"
#include "platform/Settings.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

PedalDialog::PedalDialog (MainComponent& main) : owner (&main)
{
    for (int r = 0; r < 2; ++r)
    {
        learnButtons[r].onClick = [this, r] { learn (r + 1); };
        clearButtons[r].setButtonText ("EFFACER");
        clearButtons[r].onClick = [this, r] { clear (r + 1); };
        addAndMakeVisible (learnButtons[r]);
        addAndMakeVisible (clearButtons[r]);
    }
    // The callback is stored in the main component, so it holds a safe pointer and not a bare
    // `this`.
    juce::Component::SafePointer<PedalDialog> safe (this);
    main.onPedalLearnt = [safe] {
        if (safe != nullptr)
            safe->update();
    };
    setSize (520, 190);
    update();
}

PedalDialog::~PedalDialog()
{
    // The main component may have gone first (a quit with the dialog open).
    if (owner != nullptr)
    {
        // Closing the window also ends a learn in progress, so no row stays armed without a window
        // to show it.
        owner->onPedalLearnt = nullptr;
        owner->pedalLearn = 0;
    }
}

juce::String PedalDialog::commandText (int code)
{
    if (code == 0)
        return "Aucune commande";
    // Bits 16 and 17 hold the type, bits 8 to 15 the channel as displayed, and the low byte the
    // number: 0x20140 gives type 2, channel 1, number 64, so "CC 64, canal 1".
    const int type = (code >> 16) & 3;
    const auto kind = type == 1 ? "Note " : type == 2 ? "CC " : "Program ";
    return kind + juce::String (code & 0xff) + ", canal " + juce::String ((code >> 8) & 0xff);
}

void PedalDialog::update()
{
    const int learning = owner != nullptr ? owner->pedalLearn.load() : 0;
    for (int r = 0; r < 2; ++r)
        learnButtons[r].setButtonText (learning == r + 1 ? "APPUYEZ..." : "APPRENDRE");
    repaint();
}

void PedalDialog::learn (int row)
{
    if (owner == nullptr)
        return;
    owner->pedalLearn = row;
    update();
}

void PedalDialog::clear (int row)
{
    if (owner == nullptr)
        return;
    // Cancels learning on either row, not just the one being cleared.
    owner->pedalLearn = 0;
    owner->pedalNotes[row - 1] = 0;
    owner->settings.setValue (row == 1 ? settings::midiRevoir : settings::midiSuivant, juce::String());
    owner->settings.saveIfNeeded();
    update();
}

void PedalDialog::resized()
{
    learnButtons[0].setBounds (270, 22, 120, 32);
    clearButtons[0].setBounds (398, 22, 104, 32);
    learnButtons[1].setBounds (270, 78, 120, 32);
    clearButtons[1].setBounds (398, 78, 104, 32);
}

void PedalDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::metal);
    const int notes[2] = { owner != nullptr ? owner->pedalNotes[0].load() : 0,
                           owner != nullptr ? owner->pedalNotes[1].load() : 0 };
    const char* titles[2] = { "MARQUEUR", "TITRE SUIVANT" };
    for (int r = 0; r < 2; ++r)
    {
        // The 56-pixel step must match the button rows in resized(), at y 22 and 78.
        const int y = 18 + 56 * r;
        g.setColour (Palette::ink);
        g.setFont (OrvoLookAndFeel::sans (15.0f, true));
        g.drawText (titles[r], 16, y, 200, 20, juce::Justification::centredLeft);
        g.setColour (Palette::inkSoft);
        g.setFont (OrvoLookAndFeel::sans (13.0f, false));
        g.drawText (commandText (notes[r]), 16, y + 20, 220, 18, juce::Justification::centredLeft);
    }
    g.drawFittedText (juce::String::fromUTF8 ("Cliquez sur APPRENDRE, puis appuyez sur la pédale. Toutes les entrées MIDI "
                                              "branchées sont écoutées."),
                      { 16, 136, getWidth() - 32, 40 }, juce::Justification::centredLeft, 2);
}
} // namespace orv
