#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The settings file: every key, its default, typed readers, the storage options and the
    one-time move from the program's former name. */
namespace orv::settings
{
// Keys of the settings file, exactly as stored.
inline constexpr const char* theme = "theme";                       // text: "light" or anything else (dark)
inline constexpr const char* dossier = "dossier";                   // text: full path of the storage root
inline constexpr const char* derniereTournee = "derniereTournee";   // text: full path of the last tour
inline constexpr const char* audioDevice = "audioDevice";           // text: a "DEVICESETUP" XML element
inline constexpr const char* bits = "bits";                         // integer: 16 or 24
inline constexpr const char* vue = "vue";                           // boolean: meter view fills the window
inline constexpr const char* dbu = "dbu";                           // integer: dBu standing for 0 dBFS
inline constexpr const char* panneauSetlist = "panneauSetlist";     // boolean
inline constexpr const char* panneauMarqueurs = "panneauMarqueurs"; // boolean
inline constexpr const char* panneauOnglet = "panneauOnglet";       // integer: 0 setlist, 1 markers
inline constexpr const char* console = "console";                   // text: ConsoleConfig's text form
inline constexpr const char* consoleScenes = "consoleScenes";       // boolean
inline constexpr const char* midiRevoir = "midiRevoir";             // integer: learned pedal message
inline constexpr const char* midiSuivant = "midiSuivant";           // integer: learned pedal message
inline constexpr const char* copieSecours = "copieSecours";         // text: full path of the copy's folder; absent or empty: no copy
inline constexpr const char* pageEtat = "pageEtat";                 // boolean: the status page listens
inline constexpr const char* pageEtatPort = "pageEtatPort";         // integer: its TCP port
inline constexpr const char* pageEtatInterfaces = "pageEtatInterfaces"; // text: "*" or IPv4 addresses, comma-separated
inline constexpr const char* pageEtatJeton = "pageEtatJeton";       // text: the token its address carries
inline constexpr const char* preEnregistrement = "preEnregistrement"; // integer: seconds kept before Record (0, 5, 10, 30, 60)
inline constexpr const char* surveillanceEntrees = "surveillanceEntrees"; // boolean: the input watch

// Defaults when a key is missing ("dossier" and "derniereTournee" depend on the home folder:
// see defaultRoot and lastTour).
inline constexpr const char* themeLight = "light";
inline constexpr const char* themeDark = "dark";
inline constexpr int defaultBits = 24;
inline constexpr bool defaultVue = false;
inline constexpr int defaultDbu = 24;
inline constexpr bool defaultPanneauSetlist = true;
inline constexpr bool defaultPanneauMarqueurs = true;
inline constexpr int defaultPanneauOnglet = 0;
inline constexpr bool defaultConsoleScenes = true;
inline constexpr int defaultMidiRevoir = 0;
inline constexpr int defaultMidiSuivant = 0;
inline constexpr bool defaultPageEtat = false;
inline constexpr int defaultPageEtatPort = 38080; // far from the usual web and audio-over-IP ports
inline constexpr const char* defaultPageEtatInterfaces = "*";
inline constexpr bool defaultSurveillanceEntrees = true;

// Names on disk.
inline constexpr const char* applicationName = "ORVO RAVELO";
inline constexpr const char* formerApplicationName = "ORVO VELMORA";
inline constexpr const char* dataFolderName = "ORVO Ravelo";
inline constexpr const char* formerDataFolderName = "ORVO Velmora";

// The settings file's storage options (user settings, XML, saved 3 s after a change, no lock).
juce::PropertiesFile::Options options();

// Folder that holds the settings folders (~/.config here, ~/Library/Application Support on macOS).
juce::File applicationSupportFolder();
// The settings file itself and its former name's file.
juce::File settingsFile();
juce::File formerSettingsFile();

// ~/Music/ORVO Ravelo.
juce::File defaultRoot();

// Moves the former name's settings and data folder to the current names, once (silent on failure).
void migrateFormerNames();

// Typed readers, each with its default applied.
bool lightTheme (const juce::PropertySet&);   // "theme" is exactly "light"
juce::File storageRoot (const juce::PropertySet&); // "dossier", mended when it names the moved former folder
juce::File lastTour (const juce::PropertySet&, const juce::File& root); // "derniereTournee", default root
int bitDepth (const juce::PropertySet&);       // 16 reads as 16, anything else as 24
bool meterMode (const juce::PropertySet&);
int dbuAtFullScale (const juce::PropertySet&);
bool setlistPanel (const juce::PropertySet&);
bool markerPanel (const juce::PropertySet&);
int panelTab (const juce::PropertySet&);       // 0 or 1
juce::String consoleText (const juce::PropertySet&);
bool consoleScenesFollow (const juce::PropertySet&);
int midiReview (const juce::PropertySet&);
int midiNext (const juce::PropertySet&);
bool statusPageOn (const juce::PropertySet&);
int statusPagePort (const juce::PropertySet&);        // 1024..65535, else the default
juce::String statusPageInterfaces (const juce::PropertySet&);
juce::String statusPageToken (const juce::PropertySet&); // as stored; the caller makes one when invalid
int preRecordSeconds (const juce::PropertySet&); // one of 5, 10, 30, 60; anything else reads as 0
bool inputWatch (const juce::PropertySet&);
} // namespace orv::settings
