/*
 * Turns the state of the backup copy into the French sentences shown to the user, and changes
 * nothing itself. Folder checks, the start of a take, its progress and the final comparison each
 * have a function that picks a sentence from plain values. For the refusal, the notice and the
 * banner, an empty string means there is nothing to say, so callers can test the text itself.
 */
#include "controller/MirrorText.h"

#include "controller/InfoText.h"

namespace orv::mirror
{
namespace
{
// Accented literals must go through here, because juce::String's plain char constructor expects
// ASCII.
juce::String u8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Gives the cause that banner puts between brackets. Healthy yields an empty string, so it is
// called just for a side that has failed.
juce::String why (Health health)
{
    switch (health)
    {
        case Health::full: return "disque plein";
        case Health::gone: return "dossier disparu";
        case Health::error: return u8 ("écriture impossible");
        case Health::healthy: break;
    }
    return {};
}
} // namespace

juce::String folderRefusal (FolderProblem problem, const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    switch (problem)
    {
        case FolderProblem::missing: return u8 ("Copie de secours refusée : ce dossier n'existe pas : ") + path;
        case FolderProblem::notWritable: return u8 ("Copie de secours refusée : écriture impossible dans ") + path;
        case FolderProblem::isMain: return u8 ("Copie de secours refusée : c'est le dossier des enregistrements.");
        case FolderProblem::insideMain: return u8 ("Copie de secours refusée : ce dossier est dans le dossier des enregistrements.");
        case FolderProblem::holdsMain: return u8 ("Copie de secours refusée : le dossier des enregistrements est dans ce dossier.");
        case FolderProblem::none: break;
    }
    return {};
}

juce::String takeNotice (TakeCopy copy)
{
    switch (copy)
    {
        case TakeCopy::missing: return u8 ("Copie de secours introuvable : cette prise est enregistrée dans le dossier principal seulement.");
        case TakeCopy::noSpace: return u8 ("Copie de secours : moins de 5 minutes d'espace, cette prise n'y est pas copiée.");
        case TakeCopy::busy: return u8 ("Copie de secours encore occupée par la prise précédente : cette prise n'y est pas copiée.");
        // No copy wanted and copy under way both need no notice, so they share the empty result.
        case TakeCopy::off:
        case TakeCopy::record: break;
    }
    return {};
}

juce::String banner (const BannerState& s)
{
    if (! s.copying)
        return {}; // without a copy, a write error is worded at the stop as it always was
    // The order of the tests is the priority: a double failure must come before the single ones,
    // which would otherwise claim that recording continues on a side that has also failed.
    const bool mainFailed = s.main != Health::healthy;
    const bool copyFailed = s.copy != Health::healthy;
    if (mainFailed && copyFailed)
        return u8 ("Dossier principal (") + why (s.main) + ") et copie de secours (" + why (s.copy)
               + u8 (") en échec : plus rien n'est enregistré.");
    if (mainFailed)
        return u8 ("Dossier principal en échec (") + why (s.main) + ") : l'enregistrement continue dans la copie de secours.";
    if (copyFailed)
        return u8 ("Copie de secours en échec (") + why (s.copy) + ") : l'enregistrement continue dans le dossier principal.";
    // Reached when both sides are healthy. Dropped frames become seconds, so 96000 frames at 48000
    // Hz read "2.0 s"; the fallback rate avoids dividing by zero.
    if (s.copyDropped > 0)
        return u8 ("Copie de secours trop lente : ") + juce::String ((double) s.copyDropped / (s.rate > 0 ? s.rate : 48000.0), 1)
               + u8 (" s remplacées par du silence dans la copie.");
    return {};
}

juce::String checkReport (const juce::StringArray& differing)
{
    if (differing.isEmpty())
        return u8 ("copie vérifiée");
    juce::StringArray names;
    // Keeps what follows the last slash, and the whole text when there is none.
    for (const auto& path : differing)
        names.add (path.fromLastOccurrenceOf ("/", false, false));
    return u8 ("Copie de secours différente : ") + names.joinIntoString (", ");
}

juce::String infoLine (bool present, std::int64_t freeBytes, int tracks, int bits, double rate)
{
    if (! present)
        return "COPIE absente";
    // Reuses the main disk's line and swaps its label, so this depends on info::diskLine writing
    // "DISQUE" in capitals; otherwise the line comes back unchanged.
    return info::diskLine (freeBytes, tracks, bits, rate).replaceFirstOccurrenceOf ("DISQUE", "COPIE");
}
} // namespace orv::mirror
