#include "controller/TextDialog.h"

#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"

namespace orv
{
using orvo::ui::OrvoLookAndFeel;
using orvo::ui::Palette;

TextDialog::TextDialog (const juce::String& p, std::function<void (juce::String)> ok, bool multiLine,
                        const juce::String& initial)
    : prompt (p), onOk (std::move (ok))
{
    editor.setMultiLine (multiLine, multiLine);
    editor.setReturnKeyStartsNewLine (multiLine);
    editor.setFont (OrvoLookAndFeel::sans (15.0f, false));
    editor.setText (initial, juce::dontSendNotification);
    if (! multiLine)
        editor.onReturnKey = [this] { confirm(); };
    editor.onEscapeKey = [this] { cancel(); };

    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };

    addAndMakeVisible (editor);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    setSize (440, multiLine ? 480 : (prompt.isNotEmpty() ? 150 : 120));
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

TextDialog::~TextDialog()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void TextDialog::confirm()
{
    // The window deletes this dialog once it leaves its modal state: keep what is needed first.
    auto callback = onOk;
    const auto text = editor.getText();
    closeWindow();
    if (callback)
        callback (text);
}

void TextDialog::cancel()
{
    closeWindow();
}

void TextDialog::closeWindow()
{
    // Hidden at once (the window is deleted later, by the modal manager), so that whatever the
    // answer opens next is not drawn under it.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
    {
        window->setVisible (false);
        window->exitModalState (0);
    }
}

void TextDialog::takeFocus()
{
    if (! isShowing())
        return;
    editor.grabKeyboardFocus();
    // Once: typing then replaces the initial text; a later return to the window keeps the caret.
    if (! textSelected && editor.hasKeyboardFocus (false))
    {
        editor.selectAll();
        textSelected = true;
    }
}

void TextDialog::globalFocusChanged (juce::Component* focused)
{
    // The window takes the focus itself when it opens, or when the window manager gives it the
    // X focus later (a component can only be focused once its window is): pass it on.
    if (focused != nullptr && focused == getTopLevelComponent() && focused != this)
        takeFocus();
}

void TextDialog::visibilityChanged()
{
    if (isShowing())
        takeFocus();
}

void TextDialog::parentHierarchyChanged()
{
    if (isShowing())
        takeFocus();
}

void TextDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::metal);
    if (prompt.isEmpty())
        return;
    g.setColour (Palette::inkSoft);
    g.setFont (OrvoLookAndFeel::sans (13.0f, false));
    g.drawFittedText (prompt, juce::Rectangle<int> (16, 10, std::max (0, getWidth() - 32), 34),
                      juce::Justification::centredLeft, 2);
}

void TextDialog::resized()
{
    auto area = juce::Rectangle<int> (16, 12, std::max (0, getWidth() - 32), std::max (0, getHeight() - 24));
    if (prompt.isNotEmpty())
        area.removeFromTop (38);
    auto row = area.removeFromBottom (32);
    okButton.setBounds (row.removeFromRight (110));
    row.removeFromRight (8);
    cancelButton.setBounds (row.removeFromRight (110));
    area.removeFromBottom (12);
    editor.setBounds (area);
}
} // namespace orv
