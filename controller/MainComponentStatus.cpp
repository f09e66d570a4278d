// The status page's glue: its settings, its dialog, and the state copied for it on each tick.
#include "controller/MainComponent.h"

#include "controller/StatusDialog.h"
#include "platform/Settings.h"
#include "status/StatusRules.h"

#include <chrono>
#include <ctime>

namespace orv
{
namespace keys = orv::settings;
namespace st = orv::status;
// The page's kinds are the watch's faults, one for one.
static_assert ((int) st::InputKind::stuck == (int) InputFault::stuck && (int) st::InputKind::clipping == (int) InputFault::clipping);

// The dialog is built before anything is known to show it. The pointer is handed to presentDialog
// when that callback is set; otherwise it is deleted here.
void MainComponent::statusPageDialog()
{
    auto* dialog = new StatusDialog (*this);
    if (presentDialog)
        presentDialog (juce::String::fromUTF8 ("Page d'état sur le réseau"), dialog);
    else
        delete dialog;
}

// Brings the server in line with the settings. The result is false only when the server could not
// start, and statusPageError then holds the reason; a page switched off counts as success.
bool MainComponent::applyStatusPage()
{
    auto token = keys::statusPageToken (settings).toStdString();
    // Checked ahead of the on/off test, so a missing or malformed token is replaced in the
    // settings even while the page is off.
    if (! st::validToken (token))
    {
        token = st::newToken(); // made once, then kept
        settings.setValue (keys::pageEtatJeton, juce::String (token));
    }
    // Cleared before both paths, so an earlier failure does not outlive a successful start or a
    // page switched off.
    statusPageError.clear();
    if (! keys::statusPageOn (settings))
    {
        statusServer.stop();
        return true;
    }
    st::StatusServer::Config config;
    config.addresses = st::interfacesFromText (keys::statusPageInterfaces (settings).toStdString());
    config.port = keys::statusPagePort (settings);
    config.token = token;
    std::string error;
    if (! statusServer.start (config, error))
    {
        statusPageError = juce::String::fromUTF8 (error.c_str());
        return false;
    }
    // A negative figure makes publishStatus() measure the disks at once instead of on the next
    // multiple of 30 ticks. Publishing here gives the server its first snapshot without waiting
    // for the heartbeat.
    statusDiskSeconds = -1;
    publishStatus();
    return true;
}

namespace
{
// CPU time of the calling thread alone, so other threads' work is not counted. Seconds are widened
// to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (std::int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
}

// Adds the CPU and wall time from here to the end of the scope to `cost`.
struct Timed
{
    st::PublishCost& cost;
    // Both start times are read as the object is built, so where it is declared in a scope decides
    // what gets measured.
    const std::int64_t cpu = threadCpuNs();
    const std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();

    ~Timed()
    {
        cost.add (threadCpuNs() - cpu,
                  std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - wall).count());
    }
};
} // namespace

// Runs at the end of each heartbeat and once from applyStatusPage(). With the server stopped it
// returns at once, and neither the loss tally nor the sequence moves.
void MainComponent::publishStatus()
{
    if (! statusServer.running())
        return;
    // Drills only: ORV_TEST_STATUS_COST=<file> gets the publishes' cost once a second.
    static const auto costFile = juce::SystemStats::getEnvironmentVariable ("ORV_TEST_STATUS_COST", {});
    if (costFile.isNotEmpty() && ticks % 30 == 0)
        juce::File (costFile).replaceWithText (statusCost.text());
    // Declared after the drill's file write, so that write stays out of the cost, while the
    // snapshot, the disk queries and the handover are counted.
    const Timed timed { statusCost };
    // Must come before statusSnapshot(), which copies the tally's count. Outside a recording the
    // tally gets its own last figure back.
    statusLosses.update (isRecording() ? engine.recorder.lost.load() : statusLosses.lastLost);
    auto snapshot = std::make_shared<st::Snapshot> (statusSnapshot());
    // Free space is asked for about once a second; ticks in between reuse the stored figures.
    // While the storage figure is negative, it is asked for on each tick.
    if (statusDiskSeconds < 0 || ticks % 30 == 0)
    {
        const Take* take = openTakeRecord();
        const int bits = isRecording() && take != nullptr ? take->bits : recordBits;
        const double rate = deviceRate() > 0 ? deviceRate() : 48000.0;
        // Whole bytes per sample: 32 tracks at 24 bits and 48000 Hz need 32 * 3 * 48000 = 4608000
        // bytes a second, so 100 GB free gives about 21700 s.
        const double bytesPerSecond = (double) snapshot->tracks.size() * (bits / 8) * rate;
        // Gives -1 when no time can be worked out: folder absent, no free space reported, or no
        // track to write.
        const auto secondsOn = [bytesPerSecond] (const juce::File& folder) {
            const auto free = folder.isDirectory() ? folder.getBytesFreeOnVolume() : 0;
            return bytesPerSecond > 0 && free > 0 ? (double) free / bytesPerSecond : -1.0;
        };
        statusDiskSeconds = secondsOn (rootDir);
        statusCopySeconds = mirrorRoot() != juce::File() ? secondsOn (mirrorRoot()) : -1.0;
        // The snapshot was filled before this measure, so its entries are corrected here. The
        // storage folder is always the first entry; a second exists only with a copy.
        snapshot->destinations.front().secondsLeft = statusDiskSeconds;
        if (snapshot->destinations.size() > 1)
            snapshot->destinations[1].secondsLeft = statusCopySeconds;
    }
    snapshot->sequence = ++statusSequence;
    statusServer.publish (std::move (snapshot));
}

st::Snapshot MainComponent::statusSnapshot() const
{
    st::Snapshot s;
    const bool recording = isRecording();
    const Take* take = openTakeRecord();
    // Turns samples into seconds throughout this method; the fallback keeps a missing or zero rate
    // from dividing by zero.
    const double rate = take != nullptr && take->sampleRate > 0 ? take->sampleRate : 48000.0;
    s.transport = recording ? st::Transport::recording : playerPlaying() ? st::Transport::playing : st::Transport::stopped;
    s.tour = tour != nullptr ? tour->name.toStdString() : std::string();
    s.date = show != nullptr ? show->label().toStdString() : std::string();
    s.take = take != nullptr ? "Prise " + std::to_string (take->id) : std::string();
    // Stopped, the clock gives the take's length; playing, where the playback is.
    s.elapsed = (double) (s.transport == st::Transport::playing ? currentPosition() : takeLength()) / rate;

    // The storage folder's volume, then the copy's when there is one.
    s.destinations.push_back ({ rootDir.getFullPathName().toStdString(), statusDiskSeconds });
    if (const auto copyRoot = mirrorRoot(); copyRoot != juce::File())
        s.destinations.push_back ({ juce::String ("Copie de secours : " + copyRoot.getFullPathName()).toStdString(),
                                    statusCopySeconds });

    // The recorder's live counter during a recording, the figure kept in the take otherwise. At
    // 48000 Hz, 24000 lost samples show as 0.5 s.
    const std::int64_t lost = recording ? engine.recorder.lost.load() : take != nullptr ? take->lost : 0;
    s.lostSeconds = (double) lost / rate;
    s.lossCount = statusLosses.count;

    if (show != nullptr)
    {
        // Searched from the end, so a take with several titles gives the latest one.
        for (auto it = show->songs.rbegin(); it != show->songs.rend(); ++it)
            if (it->take == takeId)
            {
                s.runningTitle = it->title.toStdString();
                break;
            }
        s.nextTitle = nextTitle().toStdString();
        for (const auto& m : show->markers)
            s.markerCount += m.take == takeId;
    }

    s.consoleState = console.state.load();
    if (s.consoleState == 3)
        s.consoleText = console.status().toStdString();
    s.banner = alert.toStdString();
    s.inputWatch = engine.watchInputs.load();

    // A running take lists its own tracks, whatever is armed in the tour; otherwise the armed
    // tracks are listed.
    std::vector<int> slots;
    if (recording && take != nullptr)
        for (const auto& t : take->tracks)
            slots.push_back (t.input);
    else if (tour != nullptr)
        for (int t = 0; t < tour->trackCount && t < (int) tour->channels.size(); ++t)
            if (tour->channels[(size_t) t].armed)
                slots.push_back (t);
    for (const int slot : slots)
        if (slot >= 0 && slot < maxTracks)
        {
            const auto name = shownTrackName (slot).toStdString();
            s.tracks.push_back ({ slot + 1, name, level[(size_t) slot], clip[(size_t) slot] });
            // Bit f stands for fault f: a value of 5 flags faults 0 and 2. Without an open take
            // nothing is flagged.
            const int raised = inputFlags (slot);
            for (int f = 0; f < 3 && raised != 0 && take != nullptr; ++f)
                if ((raised & (1 << f)) != 0)
                {
                    // Where it began: the take's open alert of that fault (none once its list is full).
                    double since = -1;
                    // An alert is open while its end is negative. Searched newest first; with no
                    // match, -1 stays as the unknown start.
                    for (auto a = take->alerts.rbegin(); a != take->alerts.rend(); ++a)
                        if (a->track == slot && a->fault == (InputFault) f && a->end < 0)
                        {
                            since = (double) a->start / rate;
                            break;
                        }
                    s.flaggedInputs.push_back ({ slot + 1, name, (st::InputKind) f, since });
                }
        }
    return s;
}
} // namespace orv
