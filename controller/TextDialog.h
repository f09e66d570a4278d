#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orv
{
/** The program's one text-entry dialog: a prompt, a single- or multi-line editor, OK and ANNULER. */
class TextDialog : public juce::Component, private juce::FocusChangeListener
{
public:
    TextDialog (const juce::String& prompt, std::function<void (juce::String)> onOk, bool multiLine,
                const juce::String& initial);
    ~TextDialog() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Closes the enclosing dialog window, then hands the text to onOk (empty text included).
    void confirm();
    // Closes the enclosing dialog window; onOk is not called.
    void cancel();

    juce::String prompt;
    std::function<void (juce::String)> onOk;
    juce::TextEditor editor;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "ANNULER" };

private:
    void closeWindow();
    void takeFocus();
    void globalFocusChanged (juce::Component* focused) override;

    bool textSelected = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextDialog)
};
} // namespace orv
