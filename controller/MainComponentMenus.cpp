// The tour, date, take and OPTIONS menus, their dialogs, the setlist editor and the text dialog.
#include "controller/MainComponent.h"

#include "controller/TextDialog.h"
#include "model/DateParse.h"

namespace orv
{
void MainComponent::askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                             std::function<void (juce::String)> onOk)
{
    askText (title, prompt, initial, false, std::move (onOk));
}

void MainComponent::askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                             bool multiLine, std::function<void (juce::String)> onOk)
{
    juce::Component::SafePointer<MainComponent> safe (this);
    auto guarded = [safe, onOk = std::move (onOk)] (juce::String text) {
        if (safe != nullptr && onOk)
            onOk (std::move (text));
    };
    auto* dialog = new TextDialog (prompt, std::move (guarded), multiLine, initial);
    if (presentDialog)
        presentDialog (title, dialog);
    else
        delete dialog;
}

void MainComponent::newShowDialog()
{
    askText ("Nouvelle date",
             juce::String::fromUTF8 ("Ville ou salle. La date du jour est ajoutée ; pour une autre, commencez par JJ/MM/AAAA."),
             {}, false, [this] (juce::String text) { createShow (text); });
}

void MainComponent::createShow (const juce::String& text)
{
    // The dialog may have stayed open while a take started.
    if (isRecording() || tour == nullptr)
        return;

    const auto entry = parseDateEntry (text, juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    if (entry.error.isNotEmpty())
    {
        alert = entry.error;
        refreshAll();
        return;
    }

    if (auto* created = tour->addShow (entry.date, entry.venue))
    {
        if (alert.startsWith ("Date impossible"))
            alert.clear();
        openShow (created);
        return;
    }
    alert = juce::String::fromUTF8 ("Impossible de créer la date.");
    refreshAll();
}

void MainComponent::tourMenu() {}
void MainComponent::showMenu() {}
void MainComponent::takeMenu() {}
void MainComponent::optionsMenu() {}
void MainComponent::newTourDialog() {}
void MainComponent::renameTourDialog() {}
void MainComponent::renameVenueDialog() {}
void MainComponent::editSetlist() {}
void MainComponent::setSetlist (const juce::String&) {}
void MainComponent::setRecordBits (int) {}
void MainComponent::chooseStorageFolder() {}
void MainComponent::audioDeviceDialog() {}
} // namespace orv
