// The copy of every take in a second folder: the setting, the checks before Record, the banners
// while recording, the copy's date files, the comparison after the stop and the crash repair.
#include "controller/MainComponent.h"

#include "audio/MirrorRules.h"
#include "controller/MirrorControl.h"
#include "controller/MirrorText.h"
#include "controller/TakePlan.h"
#include "model/Json.h"
#include "platform/Settings.h"

namespace orv
{
namespace
{
// Tests only: "<frames> <ms>", the copy's writer sleeps <ms> once <frames> are written.
void applyStallSeam (Mirror& mirror)
{
    // Read again at every copy start. Text that does not split into exactly two parts leaves the
    // mirror's stall values as they were; "48000 2000" would sleep 2000 ms after 48000 frames.
    const auto seam = juce::SystemStats::getEnvironmentVariable ("ORV_MIRROR_STALL", {});
    if (seam.isEmpty())
        return;
    const auto parts = juce::StringArray::fromTokens (seam, " ", "");
    if (parts.size() == 2)
    {
        mirror.stallMs = parts[1].getIntValue();
        mirror.stallAfter = parts[0].getLargeIntValue();
    }
}
} // namespace

// Built on first use, so the const methods and mirrorTick test copy for null themselves instead of
// calling this.
MirrorControl& MainComponent::mirrorControl()
{
    if (copy == nullptr)
        copy = std::make_unique<MirrorControl>();
    return *copy;
}

// An empty File means that no copy is wanted, and every caller tests for it. A relative path
// counts as unset, because juce::File expects an absolute one. Whether the folder exists is left
// to the callers, since its disk may come and go.
juce::File MainComponent::mirrorRoot() const
{
    const auto path = settings.getValue (orv::settings::copieSecours);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Only computes a path and creates nothing. With the root at /bak and the tour at /rec/Tour,
// /rec/Tour/Lyon maps to /bak/Tour/Lyon; a folder outside the open tour gives an empty File.
juce::File MainComponent::mirrorFolderOf (const juce::File& mainFolder) const
{
    const auto root = mirrorRoot();
    if (root == juce::File() || tour == nullptr || mainFolder == juce::File())
        return {};
    // isAChildOf is false for the folder itself, so the tour's own folder needs its own case.
    if (mainFolder == tour->dir)
        return root.getChildFile (tour->dir.getFileName());
    if (mainFolder.isAChildOf (tour->dir))
        return root.getChildFile (tour->dir.getFileName()).getChildFile (mainFolder.getRelativePathFrom (tour->dir));
    return {};
}

void MainComponent::chooseMirrorFolder()
{
    const auto start = mirrorRoot() != juce::File() ? mirrorRoot() : rootDir.getParentDirectory();
    // The callback holds a reference to the chooser, which keeps it alive after this function
    // returns; destroying it would close the dialog.
    auto chooser = std::make_shared<juce::FileChooser> ("Copie de secours", start, juce::String());
    juce::Component::SafePointer<MainComponent> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe, chooser] (const juce::FileChooser& fc) {
                              // The window may have gone while the dialog was open, and a
                              // cancelled dialog returns an empty File.
                              if (safe != nullptr && fc.getResult() != juce::File())
                                  safe->useMirrorFolder (fc.getResult());
                          });
}

bool MainComponent::useMirrorFolder (const juce::File& folder)
{
    // The chooser may have stayed open while a take started.
    if (isRecording())
        return false;
    // Checked before the setting is written, so a refused folder leaves the previous choice in
    // force.
    const auto problem = mirror::checkFolder (folder, rootDir, mirror::canWriteInto (folder));
    if (problem != mirror::FolderProblem::none)
    {
        alert = mirror::folderRefusal (problem, folder);
        refreshAll();
        return false;
    }
    // Must come before the saves and the repair below: they find the copy through mirrorRoot,
    // which reads this setting.
    settings.setValue (orv::settings::copieSecours, folder.getFullPathName());
    alert = mirror::sameVolume (folder, rootDir)
                ? juce::String::fromUTF8 ("Copie de secours sur le même disque que les enregistrements : elle ne protège que d'un fichier effacé.")
                : juce::String();
    setStatus ("Copie de secours : " + folder.getFullPathName());
    mirrorSaveTour();
    mirrorSaveShow();
    repairMirror();
    refreshAll();
    return true;
}

void MainComponent::mirrorOff()
{
    // Refused during a take, whose date files are still being copied through this setting.
    if (isRecording())
        return;
    settings.setValue (orv::settings::copieSecours, juce::String());
    setStatus (juce::String::fromUTF8 ("Copie de secours désactivée"));
    refreshAll();
}

// Returns true only when the copy is running and attached to the recorder. The old mirror is
// detached first, so no early return can leave the recorder feeding the previous take's copy.
bool MainComponent::mirrorBeforeTake (const Take& take)
{
    auto& c = mirrorControl();
    engine.recorder.mirror = nullptr;
    c.copying = false;
    const auto root = mirrorRoot();
    if (root == juce::File() || show == nullptr)
        return false;

    const bool present = root.isDirectory();
    const bool writable = present && mirror::canWriteInto (root);
    // A folder that cannot be written passes this test on purpose: beforeTake receives the same
    // flag and its decision supplies the notice.
    if (present)
        if (const auto problem = mirror::checkFolder (root, rootDir, writable);
            problem != mirror::FolderProblem::none && problem != mirror::FolderProblem::notWritable)
        {
            alert = mirror::folderRefusal (problem, root);
            return false;
        }
    const auto need = TakePlan::fiveMinutes ((int) take.tracks.size(), take.bits, take.sampleRate);
    // The last argument is true while the previous take's copy has not finished. Free space is
    // passed as -1 when the folder is absent.
    const auto decision = mirror::beforeTake (true, present, writable, present ? root.getBytesFreeOnVolume() : -1, need,
                                              ! c.mirror.finished());
    if (decision != mirror::TakeCopy::record)
    {
        alert = mirror::takeNotice (decision);
        return false;
    }

    const auto date = mirrorFolderOf (show->dir);
    if (tour != nullptr && ! mirrorFolderOf (tour->dir).getChildFile ("tournee.json").existsAsFile())
        mirrorSaveTour(); // a copy chosen in an earlier run, or emptied since: the same tree in both places
    applyStallSeam (c.mirror);
    const auto started = c.mirror.start (take, date);
    if (! started.ok())
    {
        // The mirror's problem is cast to the recorder's enum to share its wording, so the numeric
        // values of the two enums must stay aligned.
        alert = "Copie de secours : " + TakePlan::startRefusal ({ (Recorder::StartResult::Problem) started.problem, started.file }, take.sampleRate);
        return false;
    }
    c.copying = true;
    c.finishing = false;
    // The take number and both folders are kept here because the user may open another date before
    // the copy is finished and compared.
    c.take = take.id;
    c.mainDate = show->dir;
    c.copyDate = date;
    c.mainFailedSeen = c.copyFailedSeen = false;
    c.shownBanner.clear();
    // Attached last, once the mirror has started and its state is reset.
    engine.recorder.mirror = &c.mirror;
    return true;
}

// Drops the copy without the finishing and comparison that follow a normal stop: with copying
// cleared, mirrorTick ignores it. The recorder lets go of the mirror before it is stopped.
void MainComponent::mirrorAbandon()
{
    auto& c = mirrorControl();
    engine.recorder.mirror = nullptr;
    if (c.copying)
        c.mirror.stop();
    c.copying = false;
}

// Call once the recorder has stopped. Unless the window is closing, this only asks the copy to
// finish; mirrorTick later polls for the end and files the results.
void MainComponent::mirrorAfterStop()
{
    auto& c = mirrorControl();
    engine.recorder.mirror = nullptr; // the recorder's writer has ended
    if (! c.copying)
        return;
    c.mirror.finish();
    c.finishing = true;
    auto* take = openTakeRecord();
    if (take == nullptr || take->id != c.take)
        return;
    take->mainFailedAt = c.mirror.mainFailedAt.load();
    // A negative position means that no failure occurred.
    if (take->mainFailedAt >= 0)
    {
        // Where the main's files really stop: their streams had taken bytes the disk then refused.
        const auto bytes = take->bits == 16 ? 2 : 3;
        // The shortest track file decides. A 16-bit file with 96000 bytes after its header holds
        // 48000 samples, so a failure noted at 50000 moves back to 48000. A file shorter than its
        // header counts as 0.
        for (const auto& t : take->tracks)
            if (const auto file = fileInside (c.mainDate, t.file); file.existsAsFile())
                take->mainFailedAt = std::min (take->mainFailedAt, std::max<std::int64_t> (0, (file.getSize() - WavWriter::headerSize) / bytes));
    }
    // No later tick can be relied on here, so the copy is stopped at once and finishing is
    // cleared.
    if (closing)
    {
        // The window goes: the copy's own numbers are filed with the take's now.
        c.mirror.stop();
        c.finishing = false;
        take->copyFailedAt = c.mirror.failed() ? c.mirror.failedAt.load() : -1;
        take->copyLost = c.mirror.dropped.load();
    }
}

// Runs in three stages over successive ticks: banners and failures while recording, then the
// copy's final figures and the start of the comparison, then its result. The copying flag stays
// set after the stop so that the last two stages are reached.
void MainComponent::mirrorTick()
{
    if (copy == nullptr || ! copy->copying)
        return;
    auto& c = *copy;
    auto* take = openTakeRecord();
    // Guards every write to the take: if another date or take is open by now, the figures would
    // land in the wrong record.
    const bool ours = take != nullptr && take->id == c.take && show != nullptr && show->dir == c.mainDate;

    if (isRecording())
    {
        mirror::BannerState state;
        state.copying = true;
        state.rate = take != nullptr ? take->sampleRate : 48000.0;
        if (engine.recorder.writeError.load())
        {
            mirror::Check check;
            check.writeFailed = true;
            check.folderPresent = c.mainDate.isDirectory();
            check.freeBytes = c.mainDate.getBytesFreeOnVolume();
            // For example, 32 tracks of 24 bits at 48000 Hz give 48000 * 3 * 32 = 4608000 bytes
            // per second.
            check.bytesPerSecond = (std::int64_t) (state.rate * (take != nullptr ? take->bits / 8 * (int) take->tracks.size() : 1));
            state.main = mirror::judge (check);
        }
        state.copy = (mirror::Health) c.mirror.health.load();
        state.copyDropped = c.mirror.dropped.load();

        // Each failure is filed at once, in whichever date file can still be written.
        bool changed = false;
        // The seen flags limit this to one save per failure; without them every later tick would
        // write the date file again.
        if (ours && ! c.mainFailedSeen && c.mirror.mainFailedAt.load() >= 0)
        {
            c.mainFailedSeen = changed = true;
            take->mainFailedAt = c.mirror.mainFailedAt.load();
        }
        if (ours && ! c.copyFailedSeen && c.mirror.failed())
        {
            c.copyFailedSeen = changed = true;
            take->copyFailedAt = c.mirror.failedAt.load();
        }
        if (changed)
            saveShow();

        // With a copy, its banner wins over the main's own disk banners: it says what survives.
        c.shownBanner = mirror::banner (state);
        // An empty banner leaves alert alone, so other messages survive.
        if (c.shownBanner.isNotEmpty())
            alert = c.shownBanner;
        return;
    }

    if (c.finishing && c.mirror.finished())
    {
        // Cleared first so that this stage runs once per take.
        c.finishing = false;
        if (ours)
        {
            take->copyFailedAt = c.mirror.failed() ? c.mirror.failedAt.load() : -1;
            take->copyLost = c.mirror.dropped.load();
            for (const auto& drop : c.mirror.drops()) // the copy's silences, in the take's loss ledger
                health::addLoss (take->losses, { drop.position, drop.count, LossCause::mirror });
            saveShow();
            sidePanel.markerList.refresh();
            // takeFolder picks the copy from mainFailedAt and copyFailedAt, so both must be set
            // before the take is reopened.
            if (take->mainFailedAt >= 0 && ! c.mirror.failed() && takeId == c.take)
                openTake (takeId); // now from the copy, its files closed
        }
        if (take != nullptr && ours)
        {
            juce::StringArray files;
            for (const auto& t : take->tracks)
                files.add (t.file);
            // Made relative, like the track names, so that one name serves under both folders.
            const auto peaksPath = peaksFile (c.mainDate, *take).getRelativePathFrom (c.mainDate);
            // Tests only: the comparison waits, so that a drill can change a file first.
            c.check.delayMs = juce::SystemStats::getEnvironmentVariable ("ORV_MIRROR_CHECK_DELAY_MS", "0").getIntValue();
            c.check.begin (c.mainDate, c.copyDate, files, take->mainFailedAt < 0 ? peaksPath : juce::String());
            c.checking = true;
        }
    }

    if (c.checking && c.check.ready())
    {
        c.checking = false;
        const auto differ = c.check.differing();
        c.lastReport = mirror::checkReport (differ);
        setStatus (c.lastReport);
        // The report is shown in any case, but filed only if the take is still the open one: 1 for
        // no difference, -1 otherwise.
        if (ours)
        {
            take->copyChecked = differ.isEmpty() ? 1 : -1;
            take->copyDiffers = differ;
            saveShow();
        }
    }
}

void MainComponent::mirrorSaveShow()
{
    // Tested before createDirectory, which would otherwise recreate the missing root of an
    // unplugged disk as an ordinary folder.
    if (show == nullptr || mirrorRoot() == juce::File() || ! mirrorRoot().isDirectory())
        return;
    const auto date = mirrorFolderOf (show->dir);
    if (date == juce::File() || ! date.createDirectory())
        return;
    mirrorControl().saves.save (date.getChildFile ("date.json"), show->toJson());
}

// Copies the tour file as it stands on disk, not the tour in memory, so changes must be saved
// there first. If it cannot be read, the existing copy is kept.
void MainComponent::mirrorSaveTour()
{
    if (tour == nullptr || mirrorRoot() == juce::File() || ! mirrorRoot().isDirectory())
        return;
    const auto folder = mirrorFolderOf (tour->dir);
    const auto file = tour->dir.getChildFile ("tournee.json");
    if (folder == juce::File() || ! file.existsAsFile() || ! folder.createDirectory())
        return;
    juce::String error;
    const auto value = readJson (file, error);
    if (error.isEmpty())
        mirrorControl().saves.save (folder.getChildFile ("tournee.json"), value);
}

void MainComponent::repairMirror()
{
    // Tour::load repairs every take a crash left in progress, in the copy as in the main.
    const auto folder = tour != nullptr ? mirrorFolderOf (tour->dir) : juce::File();
    // Never during a take: the one being written is also in progress and would be repaired as if a
    // crash had left it.
    if (folder == juce::File() || ! folder.isDirectory() || isRecording())
        return;
    juce::StringArray problems;
    // Called for its repairs alone; the loaded tour and the problems are discarded.
    Tour::load (folder, problems);
}

juce::File MainComponent::takeFolder (const Take& take) const
{
    // A take whose main files failed plays from its copy, when the copy has it whole.
    if (show == nullptr || take.mainFailedAt < 0 || take.copyFailedAt >= 0 || take.tracks.empty())
        return show != nullptr ? show->dir : juce::File();
    // Only the first track's file is looked for; if it is missing, the main folder is used.
    const auto date = mirrorFolderOf (show->dir);
    if (date != juce::File() && fileInside (date, take.tracks.front().file).existsAsFile())
        return date;
    return show->dir;
}

juce::String MainComponent::mirrorInfo (int tracks, int bits, double rate) const
{
    const auto root = mirrorRoot();
    if (root == juce::File())
        return {};
    const bool present = root.isDirectory();
    return "   " + mirror::infoLine (present, present ? root.getBytesFreeOnVolume() : 0, tracks, bits, rate);
}
// Stays true after the stop, until another take starts or the copy is abandoned, because copying
// is not cleared when the copy finishes.
bool MainComponent::copyHoldsTake (int id) const
{
    return copy != nullptr && copy->copying && copy->take == id && ! copy->mirror.failed();
}

std::int64_t MainComponent::mirrorFramesOnDisk() const
{
    return copy != nullptr ? copy->mirror.framesOnDisk.load() : 0;
}
} // namespace orv
