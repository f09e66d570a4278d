#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>

#include "audio/Engine.h"
#include "audio/TrackPeaks.h"
#include "console/ConsoleLink.h"
#include "controller/BeatClock.h"
#include "controller/Launch.h"
#include "model/Banner.h"
#include "model/Heartbeat.h"
#include "model/SaveQueue.h"
#include "model/Tour.h"
#include "status/StatusServer.h"
#include "ui/OrvoLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/TipWindow.h"
#include "views/ArrangeView.h"
#include "views/IconButton.h"
#include "views/MeterView.h"
#include "views/PatchView.h"
#include "views/SidePanel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orv
{
struct MirrorControl;

/** Where every part of the main window goes for a given size and state (pure, so it can be
    checked without a window). Hidden parts get empty rectangles. */
struct MainLayout
{
    struct Input
    {
        int width = 0, height = 0;
        bool banner = false; // alert shown or audio input refused
        bool patchMode = false, meterMode = false;
        bool setlistPanel = true, markersPanel = true;
    };

    juce::Rectangle<int> status, banner, clock, transport, info;
    juce::Rectangle<int> tour, show, take, meter, patch, console, options;
    std::array<juce::Rectangle<int>, 6> icons; // home, stop, play, pause, record, loop
    juce::Rectangle<int> main;                 // the whole main area
    juce::Rectangle<int> timeline, sidePanel, meters, patchView;
    bool timelineVisible = false, metersVisible = false, patchVisible = false, sidePanelVisible = false;

    static MainLayout compute (const Input& in);
};

/** What a key does in the main window, decided from the key and the state alone. */
struct KeyCommand
{
    enum class Action
    {
        none,
        togglePlay,
        loop,
        marker,
        nextTitle,
        patch,
        meters,
        home,
        deleteTracks
    };

    struct State
    {
        bool recording = false;
        bool takeOpen = false;       // a date is open and its take takeId exists
        bool viewOverTimeline = false; // the meters or the patch are shown
        bool deletableSelection = false; // the timeline selection holds a track below trackCount
    };

    Action action = Action::none;
    bool used = false;

    static KeyCommand decide (const juce::KeyPress& key, const State& state);
};

/** The main window's content and the program's controller: owns the open tour, the views, the
    console link and the peaks builder, and keeps the model and its files in step. */
class MainComponent : public juce::Component, public juce::ChangeListener
{
public:
    MainComponent (Engine& engine, juce::PropertiesFile& settings, const juce::File& root);
    ~MainComponent() override;

    // View modes
    void setMeterMode (bool on);
    void togglePatch();
    void togglePanel (int which);
    void applyTheme (bool light);

    // Opening tours, dates and takes
    void openRoot (const juce::File& root);
    void openTour (const juce::File& dir);
    void openShow (Show* show);
    void openTake (int id);
    void refreshAll();
    void saveShow();
    void saveTour();
    void applyPatch();
    juce::String nextTitle() const;
    std::int64_t takeLength() const;

    // Reading the state
    bool isRecording() const noexcept;
    // The open date's take takeId, or null.
    const Take* openTakeRecord() const;
    Take* openTakeRecord();
    // Recording position while recording, else the player's position (wrapped into its loop).
    std::int64_t currentPosition() const;
    bool playerLoaded() const noexcept;
    bool playerPlaying() const noexcept;
    bool sidePanelShowsSetlist() const noexcept;

    // Painting and the information display
    void updateInfo();
    // The right half of the status bar: the device, its rate and channel counts.
    juce::String deviceSummary() const;
    void paint (juce::Graphics& g) override;
    void repaintClockIfChanged(); // heartbeat: the clock's text or its recording dot changed
    juce::String clockNow() const;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    // One heartbeat, about every 33 ms (see BeatClock); tests call it to drive the ticks.
    void timerCallback();
    void stopBeats() { beats.stop(); } // tests drive the ticks themselves
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // --- recording (MainComponentRecording.cpp) -----------------------------------------------
    // Record: starts a take in the right date, asking first when the open date is from another
    // day and already holds a take.
    void startRecording (bool force);
    // The date question's answer: 1 a new date today, 2 this date, anything else cancels.
    void dateQuestionAnswered (int result, const juce::String& today, const Show* asked);
    // Tests only: shows a question in place of the alert window (the answer is 1-based as there).
    std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)> askQuestion;
    // Starts a take in the open date; false when refused (the reason is in alert).
    bool beginTake();
    // The title to start at 0 in the take that resumes after `lostTake` ended with the
    // interface: the last one started, when it belongs to the lost take; empty otherwise.
    static juce::String titleToResume (const Show* date, int lostTake);
    // Ends the take: drains the recorder, files the take and opens it.
    void stopRecording();

    // --- transport, titles and markers (MainComponentTransport.cpp) ----------------------------
    void togglePlay();
    void homeClicked();
    void stopClicked();
    void recordClicked();
    void loopClicked();
    // Plays from a position (the loop range applies when the loop is on); switches the device to
    // the take's rate first, or says why it can't.
    void playFrom (std::int64_t position);
    void seek (std::int64_t position);
    void setLoop (std::int64_t start, std::int64_t end);
    // A negative position means the current position.
    juce::String addMarker (std::int64_t position);
    void startSong (const juce::String& title, std::int64_t position);
    void renameMarker (const juce::String& id, const juce::String& text);
    void removeMarker (const juce::String& id);
    void setMarkerResolved (const juce::String& id, bool resolved);
    void askMarkerName (const juce::String& id);

    // --- menus and dialogs (MainComponentMenus.cpp) ------------------------------------------
    void tourMenu();
    void showMenu();
    void takeMenu();
    void optionsMenu();
    // The new-date dialog (asynchronous); createShow is its OK: "JJ/MM/AAAA venue" or a venue.
    void newShowDialog();
    void createShow (const juce::String& entry);
    void newTourDialog();
    void renameTourDialog();
    void renameVenueDialog();
    void editSetlist();
    // Trimmed, without blanks or repeats, into the open date and the tour.
    void setSetlist (const juce::String& text);
    void setRecordBits (int bits);
    // --- pre-record (MainComponentPreRecord.cpp) ------------------------------------------------
    // The span kept before Record (0, 5, 10, 30, 60 s); refused, with the reason in alert, when the
    // machine's memory cannot hold it.
    void setPreRecord (int seconds);
    // What `seconds` of pre-record cost in memory for the tour's tracks at the device's rate.
    std::int64_t preRecordBytes (int seconds) const;
    // While nothing records: keeps the armed tracks for the span, emptied when arming, the device
    // or its rate change. Called every tick and before a take starts.
    void updatePreRoll();
    // Once the take's first block told how many kept frames it begins with: its start time and
    // that count filed.
    void settlePreRecord();
    void chooseStorageFolder();
    // The chosen storage folder: remembered and opened when it is an existing folder.
    void useStorageFolder (const juce::File& folder);
    void audioDeviceDialog();
    // The open take as "Prise N.RPP" in its date folder, for Reaper; refused during a recording.
    // True when the file was written; the status bar says what happened either way.
    bool exportTake();
    // The one text dialog: onOk gets the entered text (empty included) after OK, and only while
    // this component still exists. The four-argument form is single-line.
    void askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                  std::function<void (juce::String)> onOk);
    void askText (const juce::String& title, const juce::String& prompt, const juce::String& initial,
                  bool multiLine, std::function<void (juce::String)> onOk);
    // Shows every dialog of the menus (orv::launch); tests catch the dialog here instead.
    std::function<void (const juce::String& title, juce::Component* dialog)> presentDialog = launch;
    // Shows a call-out box pointing at a screen area (the colour picker); tests catch it here.
    std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int> screenArea)> presentCallOut =
        [] (std::unique_ptr<juce::Component> c, juce::Rectangle<int> area) {
            juce::CallOutBox::launchAsynchronously (std::move (c), area, nullptr);
        };

    // --- tracks, channels and outputs (MainComponentTracks.cpp) -------------------------------
    void addTracks (int n);
    void removeLastTracks (int n);
    void addOutputs (int n);
    void removeLastOutputs (int n);
    // Asks first unless confirmed; compacts the slots and remaps the outputs.
    void deleteTracks (std::vector<int> tracks, bool confirmed);
    // The confirmation's title: one track by name, several by number.
    juce::String deleteQuestion (const std::vector<int>& tracks) const;
    void tracksMenu (juce::Component& target);
    void outputsMenu (juce::Component& target);
    void patchChanged();
    void namesMenu (juce::Component& target);
    void channelMenu (int channel, juce::Component& target);
    void setChannelName (int channel, const juce::String& name);
    void renameChannel (int channel);
    // Colour (ARGB, 0 = automatic) of the tracks from..to, either order, inclusive; save false
    // while a picker moves (it saves when it closes).
    void setTrackColour (int from, int to, std::uint32_t colour, bool save = true);
    void armTracks (const std::vector<int>& tracks, bool armed);
    // The name the timeline shows for a slot: the open take's while it plays, else the tour's.
    juce::String shownTrackName (int channel) const;
    void pasteNames();
    void setPastedNames (const juce::String& text);
    void importProjectDialog();
    void importProject (const juce::File& file);

    // --- console scenes, console dialog and pedal (MainComponentConsole.cpp) ------------------
    void consoleDialog();
    // Message thread: a scene the console reported at `position` (-1 when not recording).
    void sceneReceived (const ConsoleScene& scene, std::int64_t position);
    // Console channel names by zero-based index become the tour's track names (0..127, non-empty).
    void takeConsoleNames (const std::map<int, juce::String>& names);
    // The options menu's « Pédale MIDI... »: learns and clears the two pedal commands.
    void pedalDialog();
    // MIDI thread (the engine's receiver): atomics only, then one post to the message thread.
    void midiReceived (const juce::MidiMessage& message, const juce::WeakReference<MainComponent>& weak);
    // Message thread: a learnt command or a press (`when` is the press time on the MIDI thread).
    void pedalMessage (int code, std::int64_t position, int learning, juce::uint32 when);
    // Message thread: an SSL Live Program Change (0..127) on `channel`, seen at `position`.
    void programChange (int program, int channel, std::int64_t position);
    // 1 Note On, 2 Control Change >= 64, 3 Program Change in bits 16-17, the channel in 8-15,
    // the number in 0-7; 0 for every other message (releases included).
    static int midiCommand (const juce::MidiMessage& message);

    // --- the copy of every take in a second folder (MainComponentMirror.cpp) -----------------
    juce::File mirrorRoot() const; // the chosen "Copie de secours" folder, or none
    // Where a folder of the open tour (the tour's own, a date's) is copied; none without a copy.
    juce::File mirrorFolderOf (const juce::File& mainFolder) const;
    void chooseMirrorFolder();
    // Remembers the folder, or refuses it with a banner (false) and writes nothing.
    bool useMirrorFolder (const juce::File& folder);
    void mirrorOff();
    // Starts the take's copy when it can and says why it can't; the recorder is fed to it.
    bool mirrorBeforeTake (const Take& take);
    void mirrorAbandon();   // the recorder refused the take
    void mirrorAfterStop(); // the recorder has stopped: the copy finishes on its own
    void mirrorTick();      // banners, failures filed, the comparison once the copy is closed
    void mirrorSaveShow();
    void mirrorSaveTour();
    void repairMirror();    // the copy's takes left in progress by a crash
    // The folder a take's files are read from: the copy's when the main failed and the copy holds it.
    juce::File takeFolder (const Take& take) const;
    // The information display's part for the copy ("" without one).
    juce::String mirrorInfo (int tracks, int bits, double rate) const;
    MirrorControl& mirrorControl();
    // The copy of take `id` is being or was written and has not failed: it holds every sample.
    bool copyHoldsTake (int id) const;
    std::int64_t mirrorFramesOnDisk() const;
    std::unique_ptr<MirrorControl> copy;
    // --- the status page (MainComponentStatus.cpp) ---------------------------------------------
    // The options menu's "Page d'état sur le réseau…".
    void statusPageDialog();
    // Starts, restarts or stops the page's server as the settings say (making the token once);
    // false when it should listen and cannot (statusPageError says why).
    bool applyStatusPage();
    // The heartbeat's one call: the state, copied for the page's threads (only while it listens).
    void publishStatus();
    orv::status::Snapshot statusSnapshot() const;
    orv::status::StatusServer statusServer;
    orv::status::LossTally statusLosses;
    orv::status::PublishCost statusCost;
    juce::String statusPageError;
    double statusDiskSeconds = -1; // refreshed once a second
    double statusCopySeconds = -1; // the copy's, likewise
    std::int64_t statusSequence = 0;

    // --- views (MainComponentViews.cpp) ------------------------------------------------------
    // The timeline's selected tracks.
    std::vector<int> selectedTracks() const;

    /** Builds a take's peaks on its own thread and hands them to the message thread. */
    class Builder : public juce::Thread
    {
    public:
        explicit Builder (MainComponent& owner);
        void run() override;

        MainComponent& owner;
        juce::File folder;
        Take take;
        int tag = 0;
    };

    // Message thread: the end of a build (drops results that a newer opening superseded).
    void buildFinished (std::shared_ptr<TrackPeaks> store, int tag);

    Engine& engine;
    juce::PropertiesFile& settings;
    std::unique_ptr<Tour> tour;
    Show* show = nullptr;
    int takeId = 0;
    std::shared_ptr<TrackPeaks> peaks = std::make_shared<TrackPeaks>();
    std::atomic<float> buildProgress { -1.0f };
    bool loopOn = false;
    std::int64_t loopStart = 0, loopEnd = 0;
    bool setlistPanel = true;
    bool markersPanel = true;
    int panelTab = 0;
    int recordBits = 24;
    int preRecordSeconds = 0;
    std::int64_t recordPressSeen = -1; // frames the pre-roll had seen when Record was pressed
    std::int64_t takeStartedAt = 0;    // ms, when the take's live audio began
    bool preRecordFiled = true;
    bool patchMode = false;
    std::array<float, maxTracks> level;
    std::array<float, maxTracks> hold;
    std::array<float, maxTracks> highest;
    std::array<int, maxTracks> holdAge {};
    std::array<bool, maxTracks> clip {};
    int dbu = 24;
    bool meterMode = false;
    ConsoleLink console;
    bool consoleScenes = true;
    juce::String alert;
    bool micDenied = false;
    juce::File rootDir;
    orvo::ui::OrvoLookAndFeel lookAndFeel;
    juce::TextButton tourButton, showButton, takeButton;
    juce::TextButton meterButton, patchButton { "PATCH" }, consoleButton, optionsButton { "OPTIONS" };
    IconButton homeButton { 0, orvo::ui::Palette::blue };
    IconButton stopButton { 1, orvo::ui::Palette::red };
    IconButton playButton { 2, orvo::ui::Palette::green };
    IconButton pauseButton { 3, orvo::ui::Palette::amber };
    IconButton recordButton { 4, orvo::ui::Palette::red };
    IconButton loopButton { 5, orvo::ui::Palette::green };
    TipWindow tooltips { *this };
    juce::Rectangle<int> clockArea, bannerArea, statusArea, transportArea, infoArea;
    MainLayout layout; // the last layout computed by resized; the views take their places from it
    juce::String infoDisk, infoSystem;
    int infoCopyFrom = 0; // where the copy's folder starts in infoDisk
    double lastCpuTime = 0, lastWallTime = 0;
    // The heartbeat's state (Heartbeat::step decides it), under the names the rest of the
    // controller and its tests use.
    Heartbeat::State beat;
    BeatClock beats { *this, [this] { timerCallback(); } };
    int& ticks = beat.ticks;
    int& stopCountdown = beat.stopCountdown;
    juce::String clockShown; // what the clock showed at its last repaint
    juce::String status;
    int statusTicks = 0;
    std::int64_t& lastRecordPosition = beat.lastPosition;
    std::int64_t& lastAdvance = beat.lastAdvance;
    bool& waitingForDevice = beat.waitingForDevice;
    juce::AudioDeviceManager::AudioDeviceSetup savedSetup;
    std::atomic<int> pedalNotes[2] { 0, 0 };
    std::atomic<int> pedalLearn { 0 };
    std::uint32_t pedalLast[2] { 0, 0 };
    std::function<void()> onPedalLearnt;
    Builder builder { *this };
    int buildGeneration = 0;
    juce::String shownAlert;
    bool wasPlaying = false;
    int consoleShown = -1;
    std::int64_t returnPoint = 0;

    SaveQueue saves;      // date.json saves made during a take
    bool closing = false; // set by the destructor: a take is then filed, never opened
    int& lostTake = beat.lostTake; // the take that ended when the interface went away

    // the banner's second fact (a save that failed, beside `alert`) and the date save tried
    // again by the heartbeat until it reaches the disk
    juce::String saveAlert;
    juce::File unsavedFile;
    juce::File retryFile;
    juce::var retryValue;
    // Carries out one of the banner's events (Banner::after decides).
    void bannerEvent (Banner::Event event, const juce::File& file = {}, const juce::String& text = {});
    // What the banner shows, one fact a line; empty for no banner.
    juce::String bannerText() const;
    void showBannerIfChanged(); // heartbeat: lays out or repaints the banner when its text changed
    void mouseDown (const juce::MouseEvent& e) override;
    // The heartbeat's retry of a date save that failed; true once it is written.
    bool retryFailedSave();
    // A date save failed: the banner says so and the heartbeat tries `value` again.
    void dateSaveFailed (const juce::File& file, const juce::var& value);
    // The status bar's word once a take is filed: its number, duration, tracks and the seconds
    // lost (replaced by silence, or `unwritten` that never reached the disk).
    static juce::String filedText (const Take& take, std::int64_t unwritten);
    // Samples of the take that every file holds: while recording, as far as the disk took them.
    std::int64_t diskLength() const;
    // The peak columns the timeline may draw as audio (those of diskLength).
    std::int64_t recordedColumns() const;
    // show health: the ledger and the input watch, gathered each tick of a take
    std::array<verdict::Track, maxTracks>& watchState = beat.watch;
    std::array<bool, maxTracks>& watchSilenced = beat.silenced; // silenced from the track's menu for this take
    std::int64_t& watchFrom = beat.watchFrom;
    bool& lossesChanged = beat.lossesChanged;
    bool& alertsChanged = beat.alertsChanged;
    bool lossRowsChanged = false;
    bool& forecastWarned = beat.forecastWarned;
    health::DiskLevel& diskLevel = beat.diskLevel; // of the information display's disk line
    std::int64_t lossesChangedFrom = std::numeric_limits<std::int64_t>::max(); // earliest position a loss changed since the last save
    // The entry point of any destination that lost samples of the open take (saved next tick).
    void keepLoss (const LossSpan& span);
    // Bits by InputFault raised on the track (channel slot), none once silenced or unwatched.
    int inputFlags (int slot) const;
    void silenceInputWarning (int slot);
    void setInputWatch (bool on);
    // "Piste 12 « Kick » : plus de signal depuis 10 s", and the others.
    static juce::String inputFaultText (int number, const juce::String& name, InputFault fault);
    // How much the take lost, by cause (the disk's share left out unless `withDisk`); empty when nothing was.
    static juce::String lossText (const Take& take, bool withDisk = true);

    // side panel: the setlist and the marker list
    SidePanel sidePanel { *this };

    // meters and patch: the full-window meters and the routing matrix
    MeterView meters { *this };
    PatchView patch { *this };

    // timeline: the arrange view (its top row, ruler, headers and lanes)
    ArrangeView arrange { *this };

    // console scenes and pedal: the pedal guard's millisecond clock (read on the MIDI thread;
    // tests set their own time) and the posts not yet served (a MIDI flood can't fill the queue)
    std::function<juce::uint32()> pedalClock = [] { return juce::Time::getMillisecondCounter(); };
    std::atomic<int> midiPending { 0 };

private:
    juce::String takeRefusal (const juce::String& reason);
    // Writes date.json now, after every save still waiting.
    void saveShowNow();
    void cancelWaitForDevice();
    void keepKeysHere();
    bool modalShown = false; // a dialog or popup menu was open at the last tick
    int reclaimTicks = 0;    // ticks left to take the keyboard focus back after it closed
    void prepareRecorder();
    // One step of the heartbeat: its state follows, the actions are returned to carry out.
    Heartbeat::Actions heartbeat (const Heartbeat::Reading& reading, std::int64_t now);
    // The tick's reading and the carrying out of what the heartbeat decided.
    Heartbeat::Reading readTick();
    void carryOutWatch (const Heartbeat::Actions& actions);
    void startHealth();
    void stallWriterOnCue();
    bool writerStalled = false, writerStallDone = false;
    static bool overrunsKept(); // false in drills that set ORV_TEST_NO_OVERRUNS
    void gatherLosses();
    // Into the open take's ledger, the marker list told when it gets a row.
    void addToLedger (const LossSpan& span);
    void inputFaultChanged (Take& take, int slot, InputFault fault, bool raised, std::int64_t at);
    void lookForDevice();
    bool deviceBack();
    void updateMeters();
    void playingChanged();
    void followPlayheadInLists();
    void tickViews();
    double openTakeRate() const;
    double deviceRate() const;
    void repaintTimeline();
    void refreshMarkerViews();
    void viewsFollowNewTake();
    void setButtonColours();
    void setStatus (const juce::String& text);
    void chooseTakePeaks (const Take* take, bool keepRecorderStore);
    // --- tracks: after the slots or outputs changed, patches the engine, saves and shows it all
    void tracksChanged (const juce::String& message);

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
} // namespace orv
