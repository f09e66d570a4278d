/*
 * Decides where the settings and recordings live and turns stored values into usable ones. The
 * folder functions build on one another, and the move from the former names uses them to find both
 * the old and the new places. The readers take any property set, keep no state and write nothing
 * back: a missing or unacceptable value is replaced in the result, while the stored text stays as
 * it was.
 */
#include "platform/Settings.h"

namespace orv::settings
{
namespace
{
juce::File musicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}
} // namespace

juce::File applicationSupportFolder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support");
#else
    // The XDG place, whatever user-dirs.dirs says: the README and the tests name this folder.
    return juce::File ("~/.config");
#endif
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = ".settings";
#if JUCE_MAC
    o.folderName = applicationName;
#else
    // JUCE puts Linux settings straight under the home folder; keep them with the other configs.
    o.folderName = juce::String (".config/") + applicationName;
#endif
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

// Built by hand, apart from options(), so a change to the folder, name or suffix in one must be
// made in the other too.
juce::File settingsFile()
{
    return applicationSupportFolder().getChildFile (applicationName).getChildFile (juce::String (applicationName) + ".settings");
}

juce::File formerSettingsFile()
{
    return applicationSupportFolder().getChildFile (formerApplicationName).getChildFile (juce::String (formerApplicationName) + ".settings");
}

juce::File defaultRoot()
{
    return musicFolder().getChildFile (dataFolderName);
}

// The settings are copied and the old file stays, while the data folder is moved. Each half is
// skipped once its new folder exists, so this has to run before anything creates those folders.
// The two halves are independent: one may be done while the other is skipped.
void migrateFormerNames()
{
    const auto support = applicationSupportFolder();
    const auto oldFolder = support.getChildFile (formerApplicationName);
    const auto newFolder = support.getChildFile (applicationName);
    // Creating the folder comes last in the test, so it happens only when there is something to
    // take over. It also marks the step as done, even if no old file is found to copy.
    if (oldFolder.isDirectory() && ! newFolder.exists() && newFolder.createDirectory().wasOk())
    {
        const auto oldFile = formerSettingsFile();
        if (oldFile.existsAsFile())
            oldFile.copyFileTo (settingsFile());
    }

    const auto oldData = musicFolder().getChildFile (formerDataFolderName);
    const auto newData = defaultRoot();
    if (oldData.isDirectory() && ! newData.exists())
        oldData.moveFileTo (newData);
}

bool lightTheme (const juce::PropertySet& s)
{
    return s.getValue (theme) == themeLight;
}

juce::File storageRoot (const juce::PropertySet& s)
{
    const auto fallback = defaultRoot();
    // A former folder that still exists, for instance because its move failed, is kept as the
    // root; only a missing one gives way to the default.
    const auto text = s.getValue (dossier, fallback.getFullPathName());
    // A root that pointed at the former data folder follows it to its new name.
    if (text.endsWith (formerDataFolderName) && ! juce::File (text).isDirectory())
        return fallback;
    // A relative path would depend on the working directory, and an empty value is not absolute
    // either, so both give the default.
    if (! juce::File::isAbsolutePath (text))
        return fallback;
    return juce::File (text);
}

juce::File lastTour (const juce::PropertySet& s, const juce::File& root)
{
    const auto text = s.getValue (derniereTournee, root.getFullPathName());
    // Only the form of the path is checked, so the folder returned may no longer exist.
    return juce::File::isAbsolutePath (text) ? juce::File (text) : root;
}

int preRecordSeconds (const juce::PropertySet& s)
{
    const int v = s.getIntValue (preEnregistrement, 0);
    // Other values are not rounded to the nearest choice: 15 reads as 0, which means no
    // pre-recording.
    return v == 5 || v == 10 || v == 30 || v == 60 ? v : 0;
}

int bitDepth (const juce::PropertySet& s)
{
    return s.getIntValue (bits, defaultBits) == 16 ? 16 : 24;
}

bool meterMode (const juce::PropertySet& s) { return s.getBoolValue (vue, defaultVue); }
int dbuAtFullScale (const juce::PropertySet& s) { return s.getIntValue (dbu, defaultDbu); }
bool setlistPanel (const juce::PropertySet& s) { return s.getBoolValue (panneauSetlist, defaultPanneauSetlist); }
bool markerPanel (const juce::PropertySet& s) { return s.getBoolValue (panneauMarqueurs, defaultPanneauMarqueurs); }
int panelTab (const juce::PropertySet& s) { return s.getIntValue (panneauOnglet, defaultPanneauOnglet) == 1 ? 1 : 0; }
juce::String consoleText (const juce::PropertySet& s) { return s.getValue (console); }
bool consoleScenesFollow (const juce::PropertySet& s) { return s.getBoolValue (consoleScenes, defaultConsoleScenes); }
bool inputWatch (const juce::PropertySet& s) { return s.getBoolValue (surveillanceEntrees, defaultSurveillanceEntrees); }
int midiReview (const juce::PropertySet& s) { return s.getIntValue (midiRevoir, defaultMidiRevoir); }
int midiNext (const juce::PropertySet& s) { return s.getIntValue (midiSuivant, defaultMidiSuivant); }
bool statusPageOn (const juce::PropertySet& s) { return s.getBoolValue (pageEtat, defaultPageEtat); }
int statusPagePort (const juce::PropertySet& s)
{
    const int port = s.getIntValue (pageEtatPort, defaultPageEtatPort);
    // Ports below 1024 usually need special rights, so a stored 80 reads as 38080.
    return port >= 1024 && port <= 65535 ? port : defaultPageEtatPort;
}
juce::String statusPageInterfaces (const juce::PropertySet& s) { return s.getValue (pageEtatInterfaces, defaultPageEtatInterfaces); }
juce::String statusPageToken (const juce::PropertySet& s) { return s.getValue (pageEtatJeton); }
} // namespace orv::settings
