/*
 * Opens a component in a JUCE dialog without waiting for it to close.
 */
#include "controller/Launch.h"

#include "ui/Palette.h"

namespace orv
{
void launch (const juce::String& title, juce::Component* content)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    // Ownership passes here, so `content` must come from `new` and the caller must not delete it.
    options.content.setOwned (content);
    options.dialogBackgroundColour = orvo::ui::Palette::metal;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr; // centred on the screen
    options.launchAsync();
}
} // namespace orv
