/*
 * Puts the framework's own English texts into French in two ways. Fixed texts come from a table
 * that install() writes out in JUCE's translation format and makes the current mapping, so JUCE's
 * lookups find them. Texts with numbers in them cannot be fixed keys: french() recognises their
 * shape and rebuilds them, and has to be called on each one. A text neither way knows stays as it
 * was.
 */
#include "ui/FrameworkTexts.h"

#include <cstring>

namespace orvo::ui
{
namespace
{
// The literals hold UTF-8 bytes, and juce::String's plain constructor expects ASCII: accented
// letters would come out wrong without this.
juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

// "5.3" -> "5,3": the French decimal comma.
juce::String decimal (const juce::String& number) { return number.replaceCharacter ('.', ','); }

// Makes a text fit between the double quotes of a translation line; a bare quote inside it would
// end the entry early.
juce::String escaped (const char* text)
{
    // Backslashes go first. The other way round, the backslash just put before a quote would
    // itself be doubled, and the quote would be bare again.
    return u (text).replace ("\\", "\\\\").replace ("\"", "\\\"");
}
} // namespace

// The left text is the lookup key and must match JUCE's English to the letter, colons and dots
// included, or the entry is never found. FLNM has to stay in the French text, because JUCE puts
// the file's name in its place after translating. Entries are string literals, so the pointers
// stay valid for the whole run.
const std::vector<std::pair<const char*, const char*>>& FrameworkTexts::pairs()
{
    // Built on the first call and kept, so the reference returned never dangles.
    static const std::vector<std::pair<const char*, const char*>> all {
        // file chooser and file browser
        { "file:", "fichier :" },
        { "Open", "Ouvrir" },
        { "Save", "Enregistrer" },
        { "Choose", "Choisir" },
        { "Cancel", "Annuler" },
        { "New Folder", "Nouveau dossier" },
        { "Go up to parent directory", "Remonter au dossier parent" },
        { "Hard Drive", "Disque dur" },
        { "CD/DVD drive", "Lecteur CD/DVD" },
        { "Documents", "Documents" },
        { "Music", "Musique" },
        { "Pictures", "Images" },
        { "Desktop", "Bureau" },
        { "Home folder", "Dossier personnel" },
        { "File already exists", "Le fichier existe déjà" },
        { "There's already a file called: FLNM", "Il existe déjà un fichier nommé : FLNM" },
        { "Are you sure you want to overwrite it?", "Voulez-vous le remplacer ?" },
        { "Overwrite", "Remplacer" },
        { "Please enter the name for the folder", "Nom du nouveau dossier" },
        { "Create Folder", "Créer le dossier" },
        { "Couldn't create the folder!", "Impossible de créer le dossier." },
        { "change...", "changer..." },
        { "Change folder...", "Changer de dossier..." },
        { "Add a folder...", "Ajouter un dossier..." },
        { "(no recently selected files)", "(aucun fichier récent)" },
        { "Choose a new directory", "Choisir un autre dossier" },
        { "Choose a new file", "Choisir un autre fichier" },
        { "click to browse for a different file", "cliquez pour choisir un autre fichier" },
        // audio device selector
        { "Audio device type:", "Type d'interface audio :" },
        { "Output:", "Sortie :" },
        { "Input:", "Entrée :" },
        { "Device:", "Interface :" },
        { "Test", "Tester" },
        { "Plays a test tone", "Joue un son d'essai" },
        { "Active output channels:", "Sorties actives :" },
        { "Active input channels:", "Entrées actives :" },
        { "(no audio output channels found)", "(aucune sortie audio trouvée)" },
        { "(no audio input channels found)", "(aucune entrée audio trouvée)" },
        { "Sample rate:", "Fréquence d'échantillonnage :" },
        { "Audio buffer size:", "Taille du tampon audio :" },
        { "none", "aucune" },
        { "Show advanced settings...", "Afficher les réglages avancés..." },
        { "Error when trying to open audio device!", "Impossible d'ouvrir l'interface audio." },
        { "Control Panel", "Panneau de réglages" },
        { "Opens the device's own control panel", "Ouvre le panneau de réglages de l'interface" },
        { "Reset Device", "Réinitialiser l'interface" },
        { "Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel",
          "Réinitialise l'interface audio, parfois nécessaire après un changement fait dans son propre panneau de réglages" },
        { "Active MIDI inputs:", "Entrées MIDI actives :" },
        { "No MIDI inputs available", "Aucune entrée MIDI disponible" },
        { "MIDI Output:", "Sortie MIDI :" },
        { "Bluetooth MIDI", "MIDI Bluetooth" },
        { "Scan for bluetooth MIDI devices", "Chercher les appareils MIDI Bluetooth" },
        // lists
        { "(no choices)", "(aucun choix)" },
        // alert windows
        { "OK", "OK" },
        { "Yes", "Oui" },
        { "No", "Non" },
        // text editors' menu and button tooltips
        { "Cut", "Couper" },
        { "Copy", "Copier" },
        { "Paste", "Coller" },
        { "Delete", "Supprimer" },
        { "Select All", "Tout sélectionner" },
        { "Undo", "Annuler la saisie" },
        { "Redo", "Rétablir" },
        { "shortcut", "raccourci" },
    };
    return all;
}

// Call it before the components that show these texts are built: a text already looked up and
// stored stays in English. Calling it again simply replaces the mapping with an equal one.
void FrameworkTexts::install()
{
    // JUCE reads the language and country lines as a header, then one "english" = "french" pair a
    // line. A text of the table must therefore hold no line break.
    juce::String text ("language: French\ncountries: fr be ch ca lu\n\n");
    for (const auto& [english, french] : pairs())
        text << "\"" << escaped (english) << "\" = \"" << escaped (french) << "\"\n";
    // JUCE takes ownership of the object and deletes the mapping it replaces, so nothing is
    // deleted here. The false keeps lookups case-sensitive: "none" is translated, "None" is not.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (text, false));
}

// Tries sizes, then buffer sizes, then dates, and the first shape that fits decides. "1.5 KB"
// becomes "1,5 Ko", "256 samples (5.3 ms)" becomes "256 échantillons (5,3 ms)", and "3 Mar '24
// 14:05" becomes "3 mars 2024 14:05".
juce::String FrameworkTexts::french (const juce::String& text)
{
    // File sizes: "1 byte", "12 bytes", "1.5 KB", "2.0 MB", "3.1 GB".
    static const std::pair<const char*, const char*> sizes[] = {
        { " bytes", " octets" }, { " byte", " octet" }, { " KB", " Ko" }, { " MB", " Mo" }, { " GB", " Go" },
    };
    // What stands before the unit must be digits and points alone, so a name such as "Backup 2 MB"
    // is left as it is. The order of the table does not matter: "12 bytes" does not end in "
    // byte".
    for (const auto& [english, french] : sizes)
        if (text.endsWith (english) && text.dropLastCharacters ((int) std::strlen (english)).containsOnly ("0123456789."))
            return decimal (text.dropLastCharacters ((int) std::strlen (english))) + u (french);

    // Buffer sizes: "256 samples (5.3 ms)".
    if (const int at = text.indexOf (" samples ("); at > 0 && text.endsWith (" ms)"))
        return text.substring (0, at) + u (" échantillons (")
             + decimal (text.fromFirstOccurrenceOf (" samples (", false, false).upToLastOccurrenceOf (" ms)", false, false))
             + " ms)";

    // File dates, "%d %b '%y %H:%M" with the C library's English month abbreviations.
    static const char* const months[][2] = {
        { "Jan", "janv." }, { "Feb", "févr." }, { "Mar", "mars" },  { "Apr", "avr." },  { "May", "mai" },   { "Jun", "juin" },
        { "Jul", "juil." }, { "Aug", "août" },  { "Sep", "sept." }, { "Oct", "oct." },  { "Nov", "nov." }, { "Dec", "déc." },
    };
    juce::StringArray words;
    // No quote characters are given, so the apostrophe of '24 is an ordinary character and the
    // year stays one word.
    words.addTokens (text, " ", {});
    // Four words, a number first and an apostrophe before the year are needed, and then a known
    // month. The apostrophe is dropped and 20 put in front: '24 gives 2024. With an unknown month
    // the loop ends without a match and the text is returned untouched.
    if (words.size() == 4 && words[0].containsOnly ("0123456789") && words[2].startsWithChar ('\''))
        for (const auto& month : months)
            if (words[1] == month[0])
                return words[0] + " " + u (month[1]) + " 20" + words[2].substring (1) + " " + words[3];
    // Results already in French match none of the shapes above, so passing one through again
    // changes nothing: "1,5 Ko" stays "1,5 Ko".
    return text;
}
} // namespace orvo::ui
