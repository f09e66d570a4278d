// The heartbeat's step as tables: each row is what one tick (or click) read, and what the step
// then carries out, written as one line so that a row shows the whole decision.
#include "model/Heartbeat.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace orv;
using Event = Heartbeat::Event;

const juce::String lost = juce::String::fromUTF8 ("INTERFACE PERDUE. La prise est sauvegardée. L'enregistrement reprendra dès son retour.");
const juce::String back = juce::String::fromUTF8 ("L'interface est revenue : enregistrement repris dans une nouvelle prise.");
const juce::String diskError = juce::String::fromUTF8 ("ERREUR DISQUE : l'enregistrement n'est plus fiable.");
const juce::String nearlyFull = juce::String::fromUTF8 ("Disque presque plein : moins de 10 minutes d'enregistrement pour les pistes armées.");
const juce::String armed = juce::String::fromUTF8 ("Cliquez encore sur STOP pour arrêter l'enregistrement");
const juce::String twoClicks = juce::String::fromUTF8 ("Pour arrêter l'enregistrement : deux clics sur STOP");

// Writes a step's actions as one comma-separated line in a fixed order: kept losses, input
// changes, save, alert, flags, status. Rows are compared as whole strings, so an expected line has
// to follow this order, and an empty one claims that none of these was asked for.
juce::String describe (const Heartbeat::Actions& a)
{
    juce::StringArray out;
    for (const auto& s : a.keepLosses)
        out.add ("keep " + juce::String (s.position) + "+" + juce::String (s.length) + " " + health::causeKey (s.cause));
    for (const auto& c : a.inputChanges)
        out.add ("input " + juce::String (c.slot) + " " + health::faultKey (c.fault) + (c.raised ? " raised " : " cleared ")
                 + juce::String (c.at));
    if (a.save)
        out.add ("save");
    if (a.alert)
        out.add ("alert " + *a.alert);
    const std::pair<bool, const char*> flags[] = {
        { a.showNow, "show" },       { a.fileTake, "file" },          { a.stopTake, "stop" },
        { a.cancelWait, "cancel" },  { a.startRecording, "record" },  { a.cueReturn, "cue" },
        { a.newTake, "new take" },   { a.lookForDevice, "look" },     { a.stopExpired, "expired" },
        { a.blinkStop, "blink" },
    };
    for (const auto& [on, word] : flags)
        if (on)
            out.add (word);
    // The new take's text is checked here instead of being written out, so a row saying "new take"
    // also covers the message that goes with it.
    if (a.newTake)
    {
        EXPECT_EQ (a.newTakeAlert, back);
    }
    if (a.status.isNotEmpty())
        out.add ("status " + a.status);
    return out.joinIntoString (", ");
}

// A take at 48 kHz recording: the device runs at its rate, the window is shown.
Heartbeat::Reading recording (std::int64_t position)
{
    Heartbeat::Reading r;
    r.recording = true;
    r.windowShown = true;
    r.takeOpen = true;
    r.takeId = 3;
    r.takeRate = 48000.0;
    r.position = position;
    r.deviceRunning = true;
    r.deviceRate = 48000.0;
    return r;
}

Heartbeat::Reading idle (bool deviceBack = false)
{
    Heartbeat::Reading r;
    r.deviceBack = deviceBack;
    return r;
}

// now is in milliseconds while positions and spans are in samples, so at 48 kHz a gap of 1600 ms
// shows up as 1600 x 48 = 76800.
struct Row
{
    const char* what;
    std::int64_t now;
    Heartbeat::Reading reading;
    juce::String actions;
};

// Runs the rows in order from `state` and returns the state after the last.
Heartbeat::State play (Heartbeat::State state, const std::vector<Row>& rows)
{
    for (const auto& row : rows)
    {
        // A mismatch is reported with the row's text but does not end the loop: the next row goes
        // on from the state the step really returned, so one wrong row can make later ones fail.
        const auto result = Heartbeat::step (state, row.reading, row.now);
        EXPECT_EQ (describe (result.actions), row.actions) << row.what;
        state = result.state;
    }
    return state;
}

Heartbeat::Reading with (Heartbeat::Reading r, const std::function<void (Heartbeat::Reading&)>& change)
{
    change (r);
    return r;
}

Heartbeat::Reading click (Event event, bool recording, bool playerLoaded = false)
{
    Heartbeat::Reading r;
    r.event = event;
    r.recording = recording;
    r.playerLoaded = playerLoaded;
    return r;
}

TEST (Heartbeat, TheInterfaceLostEndsTheTakeAndItsReturnStartsTheNext)
{
    Heartbeat::State start;
    start.ticks = 50; // the search looks on every 60th tick
    // The position last moves at 1000 ms. At 2400 the gap is 1400 ms and tolerated; at 2600 it is
    // 1600 ms, and the loss is kept from sample 48000 for 76800 samples. Filing comes one tick
    // later, after the banner has been asked for. These rows are ticks 51 to 55, short of the
    // search on the 60th.
    const auto after = play (start, {
        { "frames come", 1000, recording (48000), "" },
        { "1.4 s without one is no loss", 2400, recording (48000), "" },
        { "1.6 s is: the loss kept for as long as nothing came, the banner painted first", 2600, recording (48000),
          "keep 48000+76800 interface, alert " + lost + ", show" },
        { "the next tick files the take", 2633, recording (48000), "file" },
        { "waiting: nothing until the search's tick", 2666, idle(), "" },
    });
    EXPECT_TRUE (after.waitingForDevice);
    EXPECT_EQ (after.lostTake, 3);

    auto waiting = after;
    // The next step becomes tick 60 and looks; the one after is tick 61, where even a returned
    // device goes unnoticed until the search at tick 120.
    waiting.ticks = 59;
    const auto resumed = play (waiting, {
        { "the device is not back: look for it", 0, idle(), "look" },
        { "between two looks nothing", 0, idle (true), "" },
    });
    waiting.ticks = 119;
    const auto found = play (waiting, { { "back at the take's rate: a new take", 0, idle (true), "new take" } });
    EXPECT_TRUE (resumed.waitingForDevice);
    EXPECT_FALSE (found.waitingForDevice);

    // A new state stands at position 0 and time 0, so a reading still at 0 after 1600 ms is
    // already a stall. With no window there is no banner to wait for, and the filing comes in the
    // same tick.
    Heartbeat::State fresh;
    play (fresh, {
        { "without a window the take is filed at once", 1600, with (recording (0), [] (auto& r) { r.windowShown = false; }),
          "keep 0+76800 interface, alert " + lost + ", show, file" },
    });
    // No stall is needed: 44100 under a take at 48000 is enough. The span is counted at the take's
    // rate, 10 ms x 48 = 480, not the 441 samples of the device's rate.
    play (fresh, {
        { "another rate under the take ends it at once", 10,
          with (recording (0), [] (auto& r) { r.deviceRate = 44100.0; }), "keep 0+480 interface, alert " + lost + ", show" },
    });
    // The same rates differ here, but deviceRunning is off and 10 ms is too short for a stall.
    play (fresh, {
        { "a stopped device's rate is not a change", 10,
          with (recording (0), [] (auto& r) { r.deviceRate = 44100.0; r.deviceRunning = false; }), "" },
    });
    Heartbeat::State stalled;
    stalled.lastPosition = 9600;
    // The spans are not sorted by position: the interface's, starting at 9600, comes ahead of the
    // disk's at 512.
    play (stalled, {
        { "the gaps taken this tick go in after the interface's span", 1600,
          with (recording (9600), [] (auto& r) { r.newLosses = { { 512, 256, LossCause::disk } }; }),
          "keep 9600+76800 interface, keep 512+256 disque, alert " + lost + ", show" },
    });
}

TEST (Heartbeat, StopNeedsTwoClicksWithinNinetyTicks)
{
    Heartbeat::State s;
    s = play (s, { { "a first click only arms", 0, click (Event::stopClicked, true), "status " + armed } });
    EXPECT_EQ (s.stopCountdown, 90);

    // Over the 90 ticks STOP blinks every 8 and the count runs out on the last.
    juce::StringArray seen;
    // The position moves on at every tick, so no loss gets into the lines. Blinks fall where the
    // remaining count is a multiple of 8: tick 2 leaves 88, tick 10 leaves 80, tick 82 leaves 8.
    // Tick 90 leaves 0 and gives the expiry in place of a blink.
    for (int i = 1; i <= 90; ++i)
    {
        const auto result = Heartbeat::step (s, recording (i * 1600), i * 33);
        s = result.state;
        if (const auto text = describe (result.actions); text.isNotEmpty())
            seen.add (juce::String (i) + " " + text);
    }
    EXPECT_EQ (seen.joinIntoString ("|"), "2 blink|10 blink|18 blink|26 blink|34 blink|42 blink|50 blink|58 blink|66 blink|74 blink|82 blink|90 expired");

    play (s, {
        { "a click after the count ran out arms again", 0, click (Event::stopClicked, true), "status " + armed },
        { "the second within the count stops", 0, click (Event::stopClicked, true), "stop" },
    });

    Heartbeat::State waiting;
    waiting.waitingForDevice = true;
    play (waiting, { { "STOP while waiting for the interface cancels the wait", 0, click (Event::stopClicked, false), "cancel" } });
    play (waiting, { { "so does Record", 0, click (Event::recordClicked, false), "cancel" } });
    // These rows run on from one another. Outside a take, playerLoaded decides whether STOP cues
    // the return or does nothing.
    play ({}, {
        { "Record during a take only says how to stop", 0, click (Event::recordClicked, true), "status " + twoClicks },
        { "Record outside one records", 0, click (Event::recordClicked, false), "record" },
        { "STOP outside a take goes back to the return point", 0, click (Event::stopClicked, false, true), "cue" },
        { "with nothing loaded it does nothing", 0, click (Event::stopClicked, false), "" },
    });
}

// Each case is a single step from an empty state, so no earlier banner has a say. The ranking
// checked is interface loss, write error, disk silence, then overruns.
TEST (Heartbeat, TheTakesBannerSaysTheWorstFirst)
{
    // At 48 kHz an overrun of 480 samples reads 0.01 s and the mirror's 48000 read 1.0 s. The
    // 96000 samples of disk loss in withDisk must not be announced beside diskLost, whose 120000
    // samples already read 2.5 s.
    const std::vector<LossSpan> overrun { { 4800, 480, LossCause::overrun } };
    const std::vector<LossSpan> withDisk { { 100, 96000, LossCause::disk }, { 4800, 480, LossCause::overrun } };
    const std::vector<LossSpan> mirror { { 0, 48000, LossCause::mirror } };
    const auto overrunText = juce::String::fromUTF8 ("Interface en surcharge : 1 décrochage, 0.01 s.");
    const auto slowDisk = juce::String::fromUTF8 ("Disque trop lent : 2.5 s remplacées par du silence.");

    struct Case
    {
        const char* what;
        bool writeError;
        std::int64_t diskLost;
        const std::vector<LossSpan>* ledger;
        std::vector<LossSpan> newLosses;
        bool takeOpen;
        juce::String alert; // empty: the banner is left as it is
    };
    const std::vector<LossSpan> none;
    // In the merging case the ledger's span ends at 4800 + 480 = 5280, just where the new one
    // begins, so they count as one dropout of 960 samples, 0.02 s. In the last case takeRate is 0,
    // yet the disk's count still reads 2.5 s and the ledger's overrun is left out.
    const Case cases[] = {
        { "nothing lost leaves it", false, 0, &none, {}, true, "" },
        { "the device's overruns", false, 0, &overrun, {}, true, overrunText },
        { "an overrun taken this tick counts at once", false, 0, &none, { { 4800, 480, LossCause::overrun } }, true, overrunText },
        { "one touching the last merges with it", false, 0, &overrun, { { 5280, 480, LossCause::overrun } }, true,
          juce::String::fromUTF8 ("Interface en surcharge : 1 décrochage, 0.02 s.") },
        { "the copy's drops", false, 0, &mirror, {}, true, "Copie de secours : 1.0 s manquantes." },
        { "the disk's silence comes first, its own share not said twice", false, 120000, &withDisk, {}, true, slowDisk + " " + overrunText },
        { "a write error beats every loss", true, 120000, &withDisk, {}, true, diskError },
        { "without the take: the disk's count at 48 kHz, nothing else", false, 120000, &withDisk, {}, false, slowDisk },
    };
    for (const auto& c : cases)
    {
        auto r = recording (9600);
        r.writeError = c.writeError;
        r.diskLost = c.diskLost;
        r.ledger = c.ledger;
        r.newLosses = c.newLosses;
        r.takeOpen = c.takeOpen;
        r.takeRate = c.takeOpen ? 48000.0 : 0.0;
        const auto a = Heartbeat::step ({}, r, 0).actions;
        EXPECT_EQ (a.alert.value_or (""), c.alert) << c.what;
        // value_or turns a missing alert into an empty one; this check keeps the two apart.
        EXPECT_EQ (a.alert.has_value(), c.alert.isNotEmpty()) << c.what;
    }

    // A write error and a ledger with losses are both present, but position 9600 has stood still
    // for 1600 ms, so the interface's text wins.
    auto r = with (recording (9600), [&] (auto& reading) { reading.writeError = true; reading.ledger = &withDisk; });
    Heartbeat::State stalled;
    stalled.lastPosition = 9600;
    EXPECT_EQ (Heartbeat::step (stalled, r, 1600).actions.alert.value_or (""), lost) << "the interface's loss beats them all";
}

TEST (Heartbeat, LossesAreSavedOnceASecondAlertsAtOnce)
{
    Heartbeat::State s;
    // The rows are ticks 28 to 33, so the third is the 30th. now stays at 0, which keeps the
    // unmoving position from being taken for a stall.
    s.ticks = 27;
    const auto gap = [] (auto& r) { r.newLosses = { { 100, 50, LossCause::disk } }; };
    s = play (s, {
        { "a gap is kept, its save waits", 0, with (recording (9600), gap), "keep 100+50 disque" },
        { "nothing new", 0, recording (9600), "" },
        { "the 30th tick saves", 0, recording (9600), "save" },
        { "and once only", 0, recording (9600), "" },
        { "an empty span is no loss", 0, with (recording (9600), [] (auto& r) { r.newLosses = { { 100, 0, LossCause::overrun } }; }), "" },
        { "without the take nothing is kept", 0, with (recording (9600), [&] (auto& r) { gap (r); r.takeOpen = false; }), "" },
    });
    // The save cleared the mark, and neither the empty span nor the gap read without a take has
    // set it again.
    EXPECT_FALSE (s.lossesChanged);
}

TEST (Heartbeat, TheInputWatchFlagsAndClearsAsTheInputsDo)
{
    // At 1 kHz, one tick a second: positions are milliseconds of the take.
    const auto tick = [] (std::int64_t position, std::vector<Heartbeat::Input> inputs) {
        auto r = recording (position);
        r.takeRate = r.deviceRate = 1000.0;
        r.watchOn = true;
        r.inputs = std::move (inputs);
        return r;
    };
    // frozen has held one value for 1200 samples, which is 1.2 s at this rate.
    const verdict::Reading signal { 0.5f, 3, 0 }, dead {}, frozen { 0.2f, 1200, 0 };

    Heartbeat::State s;
    // The rows are ticks 2 to 15, short of the 30th, so a save in them comes from the flags that
    // changed.
    s.ticks = 1; // no loss save on the way
    std::vector<Row> rows;
    rows.push_back ({ "both inputs have signal", 0, tick (1000, { { 11, signal }, { 19, signal } }), "" });
    for (std::int64_t t = 2000; t <= 10000; t += 1000)
        rows.push_back ({ "input 12 cut since 1 s", t, tick (t, { { 11, dead }, { 19, signal } }), "" });
    // Slot 11 had signal up to 1000, so its 10 s are full at 11000 and not yet at 10000. Slot 19's
    // run puts its start at 11000 - 1200 = 9800, earlier than the previous tick.
    rows.push_back ({ "10 s without signal: flagged from where it stopped, saved at once", 11000,
                      tick (11000, { { 11, dead }, { 19, frozen } }), "input 11 silence raised 1000, input 19 fige raised 9800, save" });
    rows.push_back ({ "it stays flagged", 12000, tick (12000, { { 11, dead }, { 19, frozen } }), "" });
    rows.push_back ({ "both back: cleared where they came back", 13000, tick (13000, { { 11, signal }, { 19, signal } }),
                      "input 11 silence cleared 13000, input 19 fige cleared 13000, save" });
    // The clock moves on but the position stays at 13000, so there is no new stretch to judge and
    // watchFrom keeps its value. One second is also too short to count as a lost interface.
    rows.push_back ({ "nothing judged while the take does not move", 14000, tick (13000, { { 11, dead }, { 19, frozen } }), "" });
    s = play (s, rows);
    EXPECT_EQ (s.watchFrom, 13000);

    auto silenced = s;
    silenced.silenced[19] = true;
    silenced = play (silenced, { { "a silenced track is judged, never flagged", 15000, tick (15000, { { 19, frozen } }), "" } });
    EXPECT_TRUE (silenced.watch[19].raised[(size_t) InputFault::stuck]) << "the marks read the state, and the silence hides them";

    // watchFrom stays at 13000 although the position has reached 15000, which shows that the tick
    // was not judged.
    auto off = play (s, { { "the watch turned off judges nothing", 15000,
                            with (tick (15000, { { 19, frozen } }), [] (auto& r) { r.watchOn = false; }), "" } });
    EXPECT_EQ (off.watchFrom, 13000);
    // -1 and maxTracks lie just outside either end of the track range, where an index into
    // per-track state would be out of bounds.
    play (s, { { "a slot outside the tracks is left out", 15000, tick (15000, { { -1, frozen }, { maxTracks, frozen } }), "" } });
}

// The state runs through the cases, so their order matters. One warning serves both folders, and
// it can come again once there is room.
TEST (Heartbeat, TheDiskForecastTurnsAmberThenRedAndSaysSoOnce)
{
    using L = health::DiskLevel;
    const auto copyFull = juce::String::fromUTF8 ("Disque de la copie de secours presque plein : moins de 10 minutes de copie pour les pistes armées.");
    const auto bothFull = juce::String::fromUTF8 ("Disques presque pleins (enregistrement et copie de secours) : moins de 10 minutes d'enregistrement pour les pistes armées.");
    struct Case
    {
        const char* what;
        double minutes, copyMinutes; // -1: unknown, or no copy
        bool otherMessage;
        L level, copyLevel;
        juce::String banner;
    };
    // The levels follow the minutes whether or not a banner may be shown. Under another message
    // the warning is held back, not used up, and comes with the next reading that finds the way
    // free. With the copy already red, the main folder's fall adds no second text.
    const Case cases[] = {
        { "an hour left", 60, -1, false, L::fine, L::fine, {} },
        { "under 30 minutes: amber", 29, -1, false, L::low, L::fine, {} },
        { "under 10: red and the banner", 9, -1, false, L::critical, L::fine, nearlyFull },
        { "once", 8, -1, false, L::critical, L::fine, {} },
        { "room again", 40, -1, false, L::fine, L::fine, {} },
        { "a later fall warns again, but not over another message", 9, -1, true, L::critical, L::fine, {} },
        { "which it waits for", 9, -1, false, L::critical, L::fine, nearlyFull },
        { "unknown (no armed track) is fine", -1, -1, false, L::fine, L::fine, {} },
        { "the copy's folder under 30 minutes: its own amber", 60, 20, false, L::fine, L::low, {} },
        { "the copy's under 10: its banner", 60, 9, false, L::fine, L::critical, copyFull },
        { "the main falling too while the copy is red: said once already", 9, 8, false, L::critical, L::critical, {} },
        { "both with room again", 60, 60, false, L::fine, L::fine, {} },
        { "both falling at once", 9, 9, false, L::critical, L::critical, bothFull },
    };
    Heartbeat::State s;
    for (const auto& c : cases)
    {
        Heartbeat::Reading r;
        r.event = Event::diskRead;
        r.diskSeconds = c.minutes < 0 ? -1.0 : c.minutes * 60;
        r.copySeconds = c.copyMinutes < 0 ? -1.0 : c.copyMinutes * 60;
        r.otherMessage = c.otherMessage;
        const auto result = Heartbeat::step (s, r, 0);
        s = result.state;
        EXPECT_EQ (s.diskLevel, c.level) << c.what;
        EXPECT_EQ (s.copyLevel, c.copyLevel) << c.what;
        EXPECT_EQ (result.actions.alert.value_or (""), c.banner) << c.what;
        // A disk reading that counted as a tick would shift the saves and searches that go by the
        // tick number.
        EXPECT_EQ (s.ticks, 0) << "the disk line is no tick";
    }
}
} // namespace
