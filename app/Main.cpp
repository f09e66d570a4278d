/*
 * Starts and ends the desktop program. At launch the texts, settings and theme are prepared, then
 * the engine, then the window built on it. The audio device opens only once the microphone request
 * is answered, whether or not it was granted. Closing the window and quitting from the system take
 * the same path, which asks first if a take is being recorded. Shutdown stores the device's state,
 * then destroys the window before the engine.
 */
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/Engine.h"
#include "controller/MainComponent.h"
#include "platform/DeviceState.h"
#include "platform/DisplayRate.h"
#include "platform/Permission.h"
#include "platform/Settings.h"
#include "ui/FrameworkTexts.h"
#include "ui/Palette.h"

namespace orv
{
namespace
{
constexpr const char* appName = "ORVO RAVELO";
} // namespace

/** The only window; closing it is quitting. */
class MainWindow : public juce::DocumentWindow
{
public:
    // The base class is told not to join the desktop yet (the last argument), so the native window
    // is made once, by addToDesktop below, with its title bar and size settled.
    MainWindow (Engine& engine, juce::PropertiesFile& settings, const juce::File& root)
        : juce::DocumentWindow (appName, orvo::ui::Palette::metal, juce::DocumentWindow::allButtons, false)
    {
        // Set up before the native window exists: each of these would otherwise recreate it.
        settleUnknownDisplayRates();
        setUsingNativeTitleBar (true);
        auto* content = new MainComponent (engine, settings, root);
        // The window now owns the content and deletes it; false keeps the window from taking its
        // size from the content.
        setContentOwned (content, false);
        setResizable (true, true);
        setResizeLimits (1360, 760, 16384, 16384);

        // Used when no primary display is reported. Otherwise the size follows the usable area up
        // to 1600 by 1000: an area of 1440 by 900 gives 1420 by 860.
        int width = 1420, height = 860;
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        {
            width = juce::jmin (1600, display->userArea.getWidth() - 20);
            height = juce::jmin (1000, display->userArea.getHeight() - 40);
        }
        centreWithSize (width, height);
        addToDesktop();
        setVisible (true);
        content->grabKeyboardFocus();
    }

    MainComponent* content() const { return dynamic_cast<MainComponent*> (getContentComponent()); }

    void closeButtonPressed() override
    {
        // Asks rather than quits, so that a running take gets its confirmation.
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

class OrvoRaveloApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return appName; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        // Before any of the framework's components is made: each translates its texts once.
        orvo::ui::FrameworkTexts::install();
        settings::migrateFormerNames();
        // Must come before getUserSettings, which opens the file these options describe.
        properties.setStorageParameters (settings::options());
        auto& userSettings = *properties.getUserSettings();
        // Applied before the window is made, since its constructor already reads a palette colour.
        orvo::ui::Palette::applyTheme (settings::lightTheme (userSettings));

        engine = std::make_unique<Engine>();
        // The drills' slow disk (see Recorder::syncSleepMs).
        engine->recorder.syncSleepMs = juce::SystemStats::getEnvironmentVariable ("ORV_TEST_SYNC_SLEEP_MS", {}).getIntValue();
        mainWindow = std::make_unique<MainWindow> (*engine, userSettings, settings::storageRoot (userSettings));

        // Becomes null if the window is destroyed before the answer arrives; no device is then
        // started.
        juce::Component::SafePointer<juce::DocumentWindow> window (mainWindow.get());
        operm::requestMic ([this, window] (bool granted) {
            if (window != nullptr)
                startDevice (granted);
        });
    }

    void shutdown() override
    {
        // A second launch is turned away before initialise and still comes through here.
        if (engine == nullptr && mainWindow == nullptr)
            return;
        auto* userSettings = properties.getUserSettings();
        // Read while the engine still exists; when there is no state to store, the saved one is
        // kept.
        if (engine != nullptr)
            if (auto state = deviceState (engine->deviceManager))
                userSettings->setValue (settings::audioDevice, state.get());
        // The window goes first because its content was given a reference to the engine.
        mainWindow = nullptr;
        engine = nullptr;
        userSettings->saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow == nullptr || engine == nullptr || ! engine->recorder.recording.load())
        {
            quit();
            return;
        }
        askBeforeQuitting();
    }

    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow != nullptr)
            mainWindow->toFront (true);
    }

private:
    void startDevice (bool granted)
    {
        auto* content = mainWindow != nullptr ? mainWindow->content() : nullptr;
        if (content == nullptr)
            return;
        content->micDenied = ! granted;

        auto saved = juce::XmlDocument::parse (properties.getUserSettings()->getValue (settings::audioDevice));
        // Missing or malformed XML, or another root tag, counts as no saved setup: the manager
        // then picks a default device.
        const bool usable = saved != nullptr && saved->getTagName().equalsIgnoreCase ("DEVICESETUP");
        engine->deviceManager.initialise (Engine::channels, Engine::channels, usable ? saved.get() : nullptr, true);
        // The engine registered itself in its constructor, and adding it twice does nothing.
        // Removing it first makes the add call audioDeviceAboutToStart again if a device is open,
        // so channels, rate and buffers match that device.
        engine->deviceManager.removeAudioCallback (engine.get());
        engine->deviceManager.addAudioCallback (engine.get());
        engine->refreshMidi();
        content->refreshAll();
    }

    // Returns at once while the box stays open, so the take goes on until the callback receives an
    // answer.
    void askBeforeQuitting()
    {
        // Escape and any other dismissal keep recording: only the explicit button ends the take.
        enum { keepRecording = 0, stopAndQuit = 1 };
        auto* box = new juce::AlertWindow ("Enregistrement en cours",
                                           juce::String::fromUTF8 ("Arrêter l'enregistrement et quitter ?"),
                                           juce::MessageBoxIconType::WarningIcon, mainWindow.get());
        box->addButton ("Continuer l'enregistrement", keepRecording, juce::KeyPress (juce::KeyPress::returnKey),
                        juce::KeyPress (juce::KeyPress::escapeKey));
        box->addButton (juce::String::fromUTF8 ("Arrêter et quitter"), stopAndQuit);
        // The content may be gone by the time the box is answered; the callback then does nothing.
        juce::Component::SafePointer<juce::Component> content (mainWindow->getContentComponent());
        box->enterModalState (true, juce::ModalCallbackFunction::create ([this, content] (int result) {
                                  if (result != stopAndQuit || content == nullptr)
                                      return;
                                  // The take is ended before quit, not left to the engine's
                                  // destructor.
                                  if (auto* c = mainWindow != nullptr ? mainWindow->content() : nullptr)
                                      c->stopRecording();
                                  quit();
                              }),
                              true);
    }

    // Members are destroyed in reverse order, so the window goes before the engine and the engine
    // before the settings, as in shutdown.
    juce::ApplicationProperties properties;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<MainWindow> mainWindow;
};
} // namespace orv

START_JUCE_APPLICATION (orv::OrvoRaveloApplication)
