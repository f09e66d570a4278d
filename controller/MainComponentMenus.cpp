// The tour, date, take and OPTIONS menus, their dialogs, the setlist editor and the text dialog.
#include "controller/MainComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "controller/Menus.h"
#include "controller/TextDialog.h"
#include "platform/Settings.h"
#include "model/DateParse.h"
#include "ui/FrameworkTexts.h"

namespace orv
{
// Single-line form of the overload below.
void MainComponent::askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                             std::function<void (juce::String)> onOk)
{
    askText (title, prompt, initial, false, std::move (onOk));
}

void MainComponent::askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                             bool multiLine, std::function<void (juce::String)> onOk)
{
    // The dialog is not modal, so this component can be destroyed before the user answers; the
    // callback then finds a null pointer and does nothing.
    juce::Component::SafePointer<MainComponent> safe (this);
    auto guarded = [safe, onOk = std::move (onOk)] (juce::String text) {
        if (safe != nullptr && onOk)
            onOk (std::move (text));
    };
    auto* dialog = new TextDialog (prompt, std::move (guarded), multiLine, initial);
    // Without a presenter nothing takes the raw pointer, so the dialog is deleted here and onOk
    // never runs.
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

// Every refusal caused by the entry or by the creation goes to the alert banner, and the date is
// opened only once the tour has added it. Today's date is passed along for an entry that gives
// none.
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
        // Only a date message left by an earlier attempt is cleared; any other alert, such as a
        // disk warning, has to stay on screen.
        if (alert.startsWith ("Date impossible"))
            alert.clear();
        openShow (created);
        return;
    }
    alert = juce::String::fromUTF8 ("Impossible de créer la date.");
    refreshAll();
}

namespace
{
// An empty list shows no menu at all. The menu opens without blocking, under the button it belongs
// to.
void showUnder (const MenuItems& items, juce::Component& button)
{
    if (! items.empty())
        toPopupMenu (items).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button));
}
} // namespace

void MainComponent::tourMenu() { showUnder (menus::tour (*this), tourButton); }
void MainComponent::showMenu() { showUnder (menus::show (*this), showButton); }
void MainComponent::takeMenu() { showUnder (menus::take (*this), takeButton); }
void MainComponent::optionsMenu() { showUnder (menus::options (*this), optionsButton); }

void MainComponent::newTourDialog()
{
    // Recording and the open tour are tested when the answer arrives, not when the dialog opens,
    // because both can change in between.
    askText (juce::String::fromUTF8 ("Nouvelle tournée"), {}, {}, false, [this] (juce::String text) {
        const auto name = text.trim();
        if (name.isEmpty() || isRecording() || tour == nullptr)
            return;
        auto created = Tour::create (rootDir, name);
        if (created == nullptr)
            return;
        // Names, arming and colours carry over; the patch and the counts start afresh.
        created->channels = tour->channels;
        // Saved before opening: openTour is given only the folder, and this object is dropped when
        // the callback ends, so channels not yet on disk would be lost.
        created->save();
        openTour (created->dir);
    });
}

void MainComponent::renameTourDialog()
{
    if (tour == nullptr)
        return;
    // The folder identifies the tour that was being renamed. If another one is open when the
    // answer comes, the name is dropped rather than given to the wrong tour.
    const auto asked = tour->dir;
    askText (juce::String::fromUTF8 ("Nom de la tournée"), {}, tour->name, false, [this, asked] (juce::String text) {
        const auto name = text.trim();
        if (name.isEmpty() || isRecording() || tour == nullptr || tour->dir != asked)
            return;
        tour->name = name;
        saveTour();
        refreshAll();
    });
}

void MainComponent::renameVenueDialog()
{
    if (show == nullptr)
        return;
    // Kept for comparison only and never followed, since the date may have been closed while the
    // dialog was open.
    const Show* asked = show;
    askText ("Ville ou salle", {}, show->venue, false, [this, asked] (juce::String text) {
        if (isRecording() || show == nullptr || show != asked)
            return;
        show->venue = text.trim();
        saveShow();
        refreshAll();
    });
}

void MainComponent::editSetlist()
{
    if (show == nullptr)
        return;
    const Show* asked = show;
    askText ("Setlist", "Un titre par ligne. Elle servira aussi de base aux prochaines dates.",
             show->setlist.joinIntoString ("\n"), true, [this, asked] (juce::String text) {
                 if (show == asked)
                     setSetlist (text);
             });
}

// One title per line, in the order typed. Lines are trimmed, and empty or repeated ones are
// dropped: "A", "", " A ", "B" gives A, B. The comparison respects case, so "Intro" and "intro"
// both stay.
void MainComponent::setSetlist (const juce::String& text)
{
    if (show == nullptr || tour == nullptr)
        return;
    juce::StringArray titles;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trim();
        if (line.isNotEmpty() && ! titles.contains (line))
            titles.add (line);
    }
    // The date gets its own copy and the tour gets another as the starting point for later dates,
    // so both files have to be saved.
    show->setlist = titles;
    tour->setlist = titles;
    saveShow();
    saveTour();
    refreshAll();
}

void MainComponent::setRecordBits (int bits)
{
    if (isRecording())
        return;
    // Anything other than 16 becomes 24, so a value such as 32 never reaches the settings.
    recordBits = bits == 16 ? 16 : 24;
    settings.setValue (orv::settings::bits, recordBits);
    updateInfo();
}

void MainComponent::chooseStorageFolder()
{
    // The callback holds a reference to the chooser itself: a chooser destroyed when this method
    // returns would take its dialog with it.
    auto chooser = std::make_shared<juce::FileChooser> ("Dossier des enregistrements", rootDir, juce::String());
    juce::Component::SafePointer<MainComponent> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe, chooser] (const juce::FileChooser& fc) {
                              if (safe != nullptr)
                                  safe->useStorageFolder (fc.getResult());
                          });
}

// A cancelled chooser gives an empty File, which is refused here along with anything that is not
// an existing folder. The setting is stored before the new root is opened.
void MainComponent::useStorageFolder (const juce::File& folder)
{
    // The chooser may have stayed open while a take started.
    if (isRecording() || folder == juce::File() || ! folder.isDirectory())
        return;
    settings.setValue (orv::settings::dossier, folder.getFullPathName());
    openRoot (folder);
}

namespace
{
// The device selector grows with the channel lists (128 inputs make a long page): it scrolls
// inside a dialog of fixed size.
class DeviceDialog : public juce::Component, private juce::ChangeListener
{
public:
    // One to maxTracks inputs and up to maxTracks outputs. The four false values leave out the
    // MIDI input and output lists, show channels singly instead of in stereo pairs, and keep the
    // advanced options in view.
    explicit DeviceDialog (juce::AudioDeviceManager& manager)
        : selector (manager, 1, maxTracks, 0, maxTracks, false, false, false, false), devices (manager)
    {
        // False leaves ownership with this class: the selector is a member, and the viewport must
        // not delete it too.
        view.setViewedComponent (&selector, false);
        view.setScrollBarsShown (true, false);
        addAndMakeVisible (view);
        setSize (540, 620);
        frenchItems();
        devices.addChangeListener (this);
    }

    // The device manager outlives the dialog and would otherwise go on calling a destroyed
    // listener.
    ~DeviceDialog() override { devices.removeChangeListener (this); }

    // The selector fills its lists with texts of its own ("256 samples (5.3 ms)"), again at each
    // change of the device: put them in French once it has.
    void frenchItems()
    {
        // Goes through the whole component tree, since the selector's lists are nested inside it.
        // The lambda can refer to itself because it runs only during this call.
        std::function<void (juce::Component&)> walk = [&walk] (juce::Component& c) {
            if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            {
                // Only the text changes; each item keeps its id, by which the selector knows what
                // was chosen.
                for (int i = 0; i < box->getNumItems(); ++i)
                    if (const auto text = orvo::ui::FrameworkTexts::french (box->getItemText (i)); text != box->getItemText (i))
                        box->changeItemText (box->getItemId (i), text);
                // Selecting the same id again makes the closed box show the new text. No
                // notification is sent, or the translation would count as a choice by the user.
                box->setSelectedId (box->getSelectedId(), juce::dontSendNotification);
            }
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (selector);
    }

    void resized() override
    {
        view.setBounds (getLocalBounds());
        // The width follows the visible area, while the height stays the selector's own, so
        // whatever doesn't fit is scrolled.
        selector.setSize (view.getMaximumVisibleWidth(), selector.getHeight());
    }

    juce::AudioDeviceSelectorComponent selector;
    juce::Viewport view;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // After the selector has rebuilt its lists from the same change.
        juce::Component::SafePointer<DeviceDialog> safe (this);
        // The dialog can be closed before the posted call runs, hence the safe pointer.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->frenchItems();
        });
    }

    juce::AudioDeviceManager& devices;
};
} // namespace

void MainComponent::audioDeviceDialog()
{
    auto* dialog = new DeviceDialog (engine.deviceManager);
    if (presentDialog)
        presentDialog ("Interface audio", dialog);
    else
        delete dialog;
}
} // namespace orv
