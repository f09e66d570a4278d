#pragma once
#include "model/Health.h"
#include "model/InputVerdict.h"
#include "model/Tour.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv
{
/** What the main window's heartbeat decides: from its state, what it read and the time, the next
    state and what to carry out. The interface watch, the two-click STOP, the new take on the
    interface's return, a take's banners, the input watch and the disk forecast; the timer and
    the buttons gather the reading and carry out the actions. Message thread. */
struct Heartbeat
{
    static constexpr int stopTicks = 90;              // the second STOP click's 3 s
    static constexpr std::int64_t silentDeviceMs = 1500; // no frame for this long: the interface is lost
    static constexpr int searchTicks = 60;            // between two looks for the lost interface
    static constexpr int lossSaveTicks = 30;          // losses are saved at most this often

    struct State
    {
        int ticks = 0;
        // the interface watch: the recorder's count and when it last moved (ms)
        std::int64_t lastPosition = 0, lastAdvance = 0;
        // a take ended with the interface; the next starts on its return
        bool waitingForDevice = false;
        int lostTake = 0;
        int stopCountdown = 0; // ticks left for the second STOP click
        // the input watch, by channel slot
        std::array<verdict::Track, maxTracks> watch {};
        std::array<bool, maxTracks> silenced {}; // from the track's menu, for this take
        std::int64_t watchFrom = 0;
        // the take's ledger or alerts changed and are not saved yet
        bool lossesChanged = false, alertsChanged = false;
        // The banner's share of the ledger, told again once a second with the save, or at once
        // when a cause it does not name yet comes (a loaded server counts overruns every tick).
        juce::String lossBanner;
        int lossCauses = 0, lossCausesTold = 0; // bits by LossCause: kept this take, named in lossBanner
        bool forecastWarned = false;
        health::DiskLevel diskLevel = health::DiskLevel::fine;
        health::DiskLevel copyLevel = health::DiskLevel::fine; // the second destination's
    };

    enum class Event
    {
        tick,          // the timer
        stopClicked,
        recordClicked,
        diskRead       // the information display measured the disk
    };

    struct Input
    {
        int slot = 0;
        verdict::Reading figures;
    };

    struct Reading
    {
        Event event = Event::tick;
        bool recording = false;
        bool windowShown = false; // the banner can be painted before the take is filed
        // the take being recorded
        bool takeOpen = false;
        int takeId = 0;
        double takeRate = 0;
        std::int64_t position = 0; // frames the recorder received
        bool writeError = false;
        std::int64_t diskLost = 0;                     // frames the recorder replaced by silence
        const std::vector<LossSpan>* ledger = nullptr; // the take's, before newLosses
        std::vector<LossSpan> newLosses;               // taken from the recorder and the device
        // the device
        bool deviceRunning = false;
        double deviceRate = 0;
        bool deviceBack = false; // while waiting: the lost take's device plays again at its rate
        // the input watch: the take's tracks in order, with what each input did since the last look
        bool watchOn = false;
        std::vector<Input> inputs;
        bool playerLoaded = false; // STOP outside a take goes back to the return point
        // diskRead
        double diskSeconds = -1; // recording time left for the armed tracks, -1 unknown
        double copySeconds = -1; // the same in the copy's folder, -1 without one
        bool otherMessage = false; // the banner already says something
    };

    struct InputChange
    {
        int slot = 0;
        InputFault fault = InputFault::silence;
        bool raised = false;
        std::int64_t at = 0; // raised: where the fault began; cleared: where it ended

        bool operator== (const InputChange&) const = default;
    };

    // Carried out in this order; the STOP button's two where the tick has done the rest.
    struct Actions
    {
        std::vector<LossSpan> keepLosses;       // into the take's ledger
        std::vector<InputChange> inputChanges;  // marked, listed in the take, the status names the track
        bool save = false;                      // the date, with its ledger and alerts
        std::optional<juce::String> alert;      // the banner's message
        bool showNow = false;     // lay the banner out and paint it before anything slow
        bool fileTake = false;    // stop the recorder and file the take
        bool stopTake = false;    // the second STOP click
        bool cancelWait = false;  // no new take on the interface's return: the banner goes
        bool startRecording = false;
        bool cueReturn = false;
        bool newTake = false;     // the interface is back; on success the banner says newTakeAlert
        juce::String newTakeAlert;
        bool lookForDevice = false; // scan for the lost interface and reopen it
        juce::String status;
        bool stopExpired = false; // the second click's time ran out
        bool blinkStop = false;
    };

    struct Result
    {
        State state;
        Actions actions;
    };

    static Result step (State state, const Reading& reading, std::int64_t now);
};
} // namespace orv
