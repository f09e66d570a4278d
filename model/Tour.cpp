/*
 * Maps a tour folder to objects and back: tournee.json holds the tour's settings, and each date
 * has its own subfolder with a date.json. Tour::load reads the tour file, then turns each date's
 * tree into a Show through showFromVar, takeFromVar and markerFromVar. Takes still marked in
 * progress are given a length from their WAV files, and their date is written again. Saving runs
 * the other way, from the objects through takeToVar, markerToVar and patchToVar to writeJson.
 * fileInside guards the step from a stored track path to a file on disk.
 */
#include "model/Tour.h"
#include "model/Json.h"
#include "model/Naming.h"
#include "model/WavHeaderFit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <cstring>
#include <unordered_map>

namespace orv
{
namespace
{
    const juce::StringArray defaultLabels { "Voix", "Batterie", "Basse", "Guitares",
                                            "Claviers", "Machines", "Effets", "Retours" };

    // These are the property names on disk. Readers treat an unknown name as a missing field, so
    // renaming one silently drops that field from existing files.
    const juce::Identifier kFormat ("format"), kNom ("nom"), kSetlist ("setlist"), kEtiquettes ("etiquettes"),
        kScenes ("scenes"), kVoies ("voies"), kPatchEntrees ("patch_entrees"), kPatchSorties ("patch_sorties"),
        kPistes ("pistes"), kSorties ("sorties"), kArme ("arme"), kCouleur ("couleur"), kDate ("date"),
        kLieu ("lieu"), kPrises ("prises"), kTitres ("titres"), kMarqueurs ("marqueurs"), kARevoir ("a_revoir"),
        kId ("id"), kDebut ("debut"), kLongueur ("longueur"), kPerdus ("perdus"), kFrequence ("frequence"),
        kBits ("bits"), kEnCours ("en_cours"), kRecuperee ("recuperee"), kEntree ("entree"), kFichier ("fichier"),
        kTitre ("titre"), kPrise ("prise"), kPosition ("position"), kEtiquette ("etiquette"), kNote ("note"),
        kRegle ("regle"), kCree ("cree"), kRegleLe ("regle_le"), kPrincipalEchec ("principal_echec"),
        kCopieEchec ("copie_echec"), kCopiePerdus ("copie_perdus"), kCopieVerifiee ("copie_verifiee"),
        kCopieDifferente ("copie_differente"), kPreEnregistrement ("preenregistrement"), kPertes ("pertes"),
        kAlertesEntrees ("alertes_entrees");

    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

    // juce::var has no constructor for long, which std::int64_t is on some platforms; the cast
    // picks the 64-bit one without ambiguity.
    juce::var int64Var (std::int64_t v) { return juce::var ((juce::int64) v); }

    // Track names, file paths, labels and notes repeat in every take of every date: the model
    // keeps one copy of each text, and the parser's own copies go away with the file's tree while
    // they are still in the cache, instead of hundreds of thousands of them living on in the tour.
    class TextPool
    {
    public:
        juce::String operator() (const juce::var& v)
        {
            auto text = v.toString();
            const auto* bytes = text.toRawUTF8();
            const std::string_view key (bytes, std::strlen (bytes));
            if (key.empty())
                return text;
            // The key views the kept text's own bytes, which live as long as the pool holds it.
            auto found = texts.find (key);
            if (found != texts.end())
                return found->second;
            // Copies of a juce::String share one reference-counted buffer, so the bytes behind key
            // stay in place when the local text goes away.
            texts.emplace (key, text);
            return text;
        }

    private:
        std::unordered_map<std::string_view, juce::String> texts;
    };

    // The named fields of an object in one pass over its properties (a missing one reads as void),
    // rather than one search by name per field: a date file holds hundreds of thousands of them.
    template <size_t N>
    class Fields
    {
    public:
        // Only pointers to the property values are kept, so v must outlive this object and not be
        // changed meanwhile. When v is not an object, every field reads as void.
        Fields (const juce::var& v, const std::array<const juce::Identifier*, N>& names)
        {
            values.fill (nullptr);
            if (auto* obj = v.getDynamicObject())
                for (const auto& property : obj->getProperties())
                    for (size_t i = 0; i < N; ++i)
                        if (property.name == *names[i])
                        {
                            values[i] = &property.value;
                            break;
                        }
        }

        const juce::var& operator[] (size_t i) const { return values[i] != nullptr ? *values[i] : none; }
        bool has (size_t i) const { return values[i] != nullptr; }

    private:
        std::array<const juce::var*, N> values;
        static inline const juce::var none;
    };

    //==============================================================================
    Take takeFromVar (const juce::var& v, TextPool& pool)
    {
        // Each enumerator is an index into the name list below, so both must keep the same order:
        // longueur is 2, the place of kLongueur. The template count must equal the number of
        // names, as a larger one leaves null pointers that the constructor would dereference.
        enum { id, debut, longueur, perdus, frequence, bits, enCours, recuperee, pistes, principalEchec, copieEchec, copiePerdus,
               copieVerifiee, copieDifferente, preEnregistrement, pertes, alertes };
        const Fields<17> f (v, { &kId, &kDebut, &kLongueur, &kPerdus, &kFrequence, &kBits, &kEnCours, &kRecuperee, &kPistes,
                                 &kPrincipalEchec, &kCopieEchec, &kCopiePerdus, &kCopieVerifiee, &kCopieDifferente,
                                 &kPreEnregistrement, &kPertes, &kAlertesEntrees });

        Take take;
        take.id = jsonInt (f[id]);
        take.startTime = jsonInt64 (f[debut]);
        take.length = jsonInt64 (f[longueur]);
        take.lost = jsonInt64 (f[perdus]);
        // A missing rate reads as 0 and so ends at the floor of 8000, like any lower value. The
        // rate is therefore always positive and can be divided by.
        const auto rate = jsonDouble (f[frequence]);
        // A non-finite rate (1e999 in the file) counts as missing: it could never be written back.
        take.sampleRate = std::isfinite (rate) ? std::max (rate, 8000.0) : 8000.0;
        take.bits = f.has (bits) ? jsonInt (f[bits]) : 24;
        take.inProgress = jsonBool (f[enCours]);
        take.recovered = jsonBool (f[recuperee]);
        // Here -1 stands for no failure. The test for presence is needed because a missing field
        // would read as 0, which takeToVar treats as a real position and writes out.
        take.mainFailedAt = f.has (principalEchec) ? jsonInt64 (f[principalEchec]) : -1;
        take.copyFailedAt = f.has (copieEchec) ? jsonInt64 (f[copieEchec]) : -1;
        take.copyLost = jsonInt64 (f[copiePerdus]);
        // Three states: 1 for true, -1 for false, and the default left alone when the field is
        // absent. takeToVar leaves the field out for 0.
        if (f.has (copieVerifiee))
            take.copyChecked = jsonBool (f[copieVerifiee]) ? 1 : -1;
        take.copyDiffers = toStrings (f[copieDifferente]);
        take.preRecord = f.has (preEnregistrement) ? std::max<std::int64_t> (0, jsonInt64 (f[preEnregistrement])) : 0;

        if (auto* tracks = f[pistes].getArray())
        {
            take.tracks.reserve ((size_t) tracks->size());
            for (const auto& t : *tracks)
            {
                enum { entree, nom, fichier };
                const Fields<3> track (t, { &kEntree, &kNom, &kFichier });
                // The recorded track indexes the tour's channels: it must stay a valid slot.
                take.tracks.push_back ({ jsonInt (track[entree], 0, maxTracks - 1), pool (track[nom]), pool (track[fichier]) });
            }
        }
        take.losses = health::lossesFromVar (f[pertes]);
        take.alerts = health::alertsFromVar (f[alertes]);
        if (! take.inProgress) // a take in progress gets its length from the repair first
            health::clampToTake (take.losses, take.alerts, take.length);
        return take;
    }

    // Optional fields are written only when they differ from what takeFromVar assumes for a
    // missing one, such as -1 for mainFailedAt or 0 for preRecord. A change to either side's
    // default must be made on both.
    juce::var takeToVar (const Take& take)
    {
        // The var on the next line takes shared ownership of the object, and obj stays valid as
        // long as result holds it.
        auto* obj = new juce::DynamicObject();
        juce::var result (obj);
        obj->setProperty (kId, take.id);
        obj->setProperty (kDebut, int64Var (take.startTime));
        obj->setProperty (kLongueur, int64Var (take.length));
        obj->setProperty (kPerdus, int64Var (take.lost));
        obj->setProperty (kFrequence, take.sampleRate);
        obj->setProperty (kBits, take.bits);
        obj->setProperty (kEnCours, take.inProgress);
        obj->setProperty (kRecuperee, take.recovered);
        if (take.mainFailedAt >= 0)
            obj->setProperty (kPrincipalEchec, int64Var (take.mainFailedAt));
        if (take.copyFailedAt >= 0)
            obj->setProperty (kCopieEchec, int64Var (take.copyFailedAt));
        if (take.copyLost > 0)
            obj->setProperty (kCopiePerdus, int64Var (take.copyLost));
        if (take.copyChecked != 0)
            obj->setProperty (kCopieVerifiee, take.copyChecked > 0);
        if (! take.copyDiffers.isEmpty())
            obj->setProperty (kCopieDifferente, toVar (take.copyDiffers));
        if (take.preRecord > 0) // absent in takes without it, as in older files
            obj->setProperty (kPreEnregistrement, int64Var (take.preRecord));

        juce::Array<juce::var> tracks;
        tracks.ensureStorageAllocated ((int) take.tracks.size());
        for (const auto& t : take.tracks)
        {
            auto* track = new juce::DynamicObject();
            track->setProperty (kEntree, t.input);
            track->setProperty (kNom, t.name);
            track->setProperty (kFichier, t.file);
            tracks.add (juce::var (track));
        }
        obj->setProperty (kPistes, std::move (tracks));
        obj->setProperty (kPertes, health::lossesToVar (take.losses));
        obj->setProperty (kAlertesEntrees, health::alertsToVar (take.alerts));
        return result;
    }

    Marker markerFromVar (const juce::var& v, TextPool& pool)
    {
        // Same rule as in takeFromVar: the order here must follow the name list below.
        enum { id, prise, position, nom, etiquette, note, regle, cree, regleLe };
        const Fields<9> f (v, { &kId, &kPrise, &kPosition, &kNom, &kEtiquette, &kNote, &kRegle, &kCree, &kRegleLe });

        Marker m;
        m.id = f[id].toString();
        m.take = jsonInt (f[prise]);
        m.position = jsonInt64 (f[position]);
        m.name = pool (f[nom]);
        m.label = pool (f[etiquette]);
        m.note = pool (f[note]);
        m.resolved = jsonBool (f[regle]);
        m.created = jsonInt64 (f[cree]);
        m.resolvedAt = jsonInt64 (f[regleLe]);

        // A marker without a name gets one from its label and note: "Voix" and "larsen" give "Voix
        // : larsen", one of them alone is used as it is, and with neither the name is "Marqueur".
        if (m.name.isEmpty())
        {
            m.name = m.label;
            if (m.label.isNotEmpty() && m.note.isNotEmpty())
                m.name << " : ";
            m.name << m.note;
            if (m.name.isEmpty())
                m.name = "Marqueur";
        }
        return m;
    }

    juce::var markerToVar (const Marker& m)
    {
        auto* obj = new juce::DynamicObject();
        juce::var result (obj);
        obj->setProperty (kId, m.id);
        obj->setProperty (kPrise, m.take);
        obj->setProperty (kPosition, int64Var (m.position));
        obj->setProperty (kNom, m.name);
        obj->setProperty (kEtiquette, m.label);
        obj->setProperty (kNote, m.note);
        obj->setProperty (kRegle, m.resolved);
        obj->setProperty (kCree, int64Var (m.created));
        obj->setProperty (kRegleLe, int64Var (m.resolvedAt));
        return result;
    }

    // The repaired length is the shortest track, counted from what reached its file: the header
    // is first made to say so, since the recorder's last flush of it may be seconds behind.
    void repair (Take& take, const juce::File& dateDir)
    {
        juce::WavAudioFormat wav;
        // int64Max lets the first track set the minimum. A take without tracks never enters the
        // loop, so it must start at 0 or it would keep that huge length.
        std::int64_t shortest = take.tracks.empty() ? 0 : int64Max;

        for (const auto& track : take.tracks)
        {
            // Stays 0 when the path leaves the date folder, or the file is missing or cannot be
            // read. One such track brings the whole take to 0, while tracks of 96000 and 95000
            // samples give 95000.
            std::int64_t length = 0;
            const auto file = fileInside (dateDir, track.file);
            if (file != juce::File() && file.existsAsFile())
            {
                fitWavHeader (file);
                auto stream = std::make_unique<juce::FileInputStream> (file);
                // createReaderFor takes over the stream, and with true it deletes it even when no
                // reader can be made, hence the release. A stream that failed to open stays with
                // its unique_ptr.
                if (stream->openedOk())
                    if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (stream.release(), true) })
                        length = std::max<std::int64_t> (0, reader->lengthInSamples);
            }
            shortest = std::min (shortest, length);
        }

        take.length = shortest;
        // Once the date is saved with this flag cleared, later loads keep the length found here
        // and do not open the WAV files again.
        take.inProgress = false;
        take.recovered = true;
    }

    // A list that is missing or is not an array is skipped, which leaves the show's own list empty
    // rather than rejecting the date.
    std::unique_ptr<Show> showFromVar (const juce::var& v, const juce::File& dir, TextPool& pool)
    {
        auto show = std::make_unique<Show>();
        show->dir = dir;
        show->date = v[kDate].toString();
        show->venue = v[kLieu].toString();
        show->setlist = toStrings (v[kSetlist]);

        if (auto* takes = v[kPrises].getArray())
        {
            show->takes.reserve ((size_t) takes->size());
            for (const auto& t : *takes)
                show->takes.push_back (takeFromVar (t, pool));
        }

        if (auto* songs = v[kTitres].getArray())
        {
            show->songs.reserve ((size_t) songs->size());
            for (const auto& s : *songs)
            {
                enum { titre, prise, position };
                const Fields<3> f (s, { &kTitre, &kPrise, &kPosition });
                show->songs.push_back ({ pool (f[titre]), jsonInt (f[prise]), jsonInt64 (f[position]) });
            }
        }

        auto* markers = v[kMarqueurs].getArray();
        if (markers == nullptr)
            markers = v[kARevoir].getArray(); // files of the first versions
        if (markers != nullptr)
        {
            show->markers.reserve ((size_t) markers->size());
            for (const auto& m : *markers)
                show->markers.push_back (markerFromVar (m, pool));
        }
        return show;
    }

    // Overwrites only the slots the array holds: with two items, slots 2 and up keep the
    // constructor's values. Items past maxTracks are ignored, and each value is clamped, so -5
    // becomes -1 and one beyond the last slot becomes maxTracks - 1. The vector must already have
    // maxTracks entries.
    void readPatch (std::vector<int>& patch, const juce::var& value)
    {
        if (auto* items = value.getArray())
            for (int i = 0; i < std::min (items->size(), maxTracks); ++i)
                patch[(size_t) i] = jsonInt (items->getReference (i), -1, maxTracks - 1);
    }

    juce::var patchToVar (const std::vector<int>& patch)
    {
        juce::Array<juce::var> items;
        for (auto v : patch)
            items.add (v);
        return items;
    }
} // namespace

//==============================================================================
Tour::Tour() : labels (defaultLabels), patchIn ((size_t) maxTracks), patchOut ((size_t) maxTracks)
{
    // The channels and both patches have exactly maxTracks entries from here on. load and
    // readPatch index them up to that limit without looking at their size. Each slot starts
    // patched to itself.
    channels.resize ((size_t) maxTracks);
    for (int i = 0; i < maxTracks; ++i)
    {
        channels[(size_t) i].name = defaultName (i);
        patchIn[(size_t) i] = i;
        patchOut[(size_t) i] = i;
    }
}

void Tour::sortShows()
{
    // Latest date first, compared as text, which matches the calendar only when dates are written
    // year first with padded numbers. Equal dates fall back on the folder name in reversed natural
    // order, so "(10)" comes before "(2)".
    std::stable_sort (shows.begin(), shows.end(), [] (const std::unique_ptr<Show>& a, const std::unique_ptr<Show>& b) {
        const auto byDate = a->date.compare (b->date);
        if (byDate != 0)
            return byDate > 0;
        return a->dir.getFileName().compareNatural (b->dir.getFileName()) > 0;
    });
}

juce::Array<juce::File> Tour::list (const juce::File& root)
{
    juce::Array<juce::File> tours;
    // Only direct subfolders holding a tournee.json count as tours. They arrive in the file
    // system's order, hence the sort below.
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*"))
        if (folder.getChildFile ("tournee.json").existsAsFile())
            tours.add (folder);

    std::stable_sort (tours.begin(), tours.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return tours;
}

std::unique_ptr<Tour> Tour::create (const juce::File& root, const juce::String& wantedName)
{
    auto tour = std::make_unique<Tour>();
    tour->name = wantedName.trim();
    // The accent needs fromUTF8, as juce::String's plain char constructor expects ASCII.
    if (tour->name.isEmpty())
        tour->name = juce::String::fromUTF8 ("Ma tournée");

    // A name can be non-empty and still leave nothing usable: "..." loses all its stops. The
    // folder then gets the fallback name, while the tour keeps the name as typed.
    auto folderName = safeName (tour->name);
    if (folderName.isEmpty())
        folderName = "Tournee";

    tour->dir = root.getChildFile (folderName);
    // An existing folder is never reused: if "Ete" is taken the next tries are "Ete 2", then "Ete
    // 3".
    for (int k = 2; tour->dir.exists(); ++k)
        tour->dir = root.getChildFile (folderName + " " + juce::String (k));

    if (! tour->dir.createDirectory().wasOk() || ! tour->save())
        return {};
    return tour;
}

std::unique_ptr<Tour> Tour::load (const juce::File& dir, juce::StringArray& problems)
{
    juce::String error;
    bool copyFailed = false;
    const auto file = readJson (dir.getChildFile ("tournee.json"), error, copyFailed);
    if (error.isNotEmpty())
        problems.add (error);

    auto tour = std::make_unique<Tour>();
    tour->dir = dir;
    if (copyFailed)
        tour->uncopied.add (error);

    // With no usable object the tour keeps the constructor's defaults under its folder's name, and
    // loading goes on with the dates. The result is never null; callers learn of trouble through
    // problems.
    if (file.getDynamicObject() == nullptr)
        tour->name = dir.getFileName();
    else
    {
        tour->name = file[kNom].toString();
        tour->setlist = toStrings (file[kSetlist]);
        tour->scenes = toStrings (file[kScenes]);
        // Without this test a file lacking the list would wipe the default labels. A stored empty
        // array does empty them.
        if (file[kEtiquettes].isArray())
            tour->labels = toStrings (file[kEtiquettes]);

        readPatch (tour->patchIn, file[kPatchEntrees]);
        readPatch (tour->patchOut, file[kPatchSorties]);

        if (auto* voies = file[kVoies].getArray())
        {
            for (int i = 0; i < std::min (voies->size(), maxTracks); ++i)
            {
                const auto& v = voies->getReference (i);
                auto& channel = tour->channels[(size_t) i];
                channel.name = v[kNom].toString();
                // A channel with no stored flag counts as armed, which also feeds the track count
                // worked out below for files without one.
                channel.armed = v.hasProperty (kArme) ? jsonBool (v[kArme]) : true;
                // The colour is stored as hexadecimal text, so "ff22d27c" reads as 0xff22d27c. A
                // missing one gives 0, which stands for the automatic colour and which save leaves
                // out.
                channel.colour = (std::uint32_t) v[kCouleur].toString().getHexValue32();
                if (channel.name.isEmpty())
                    channel.name = defaultName (i);
            }
        }

        if (! file.hasProperty (kPistes))
        {
            // Files from before the counts: every track up to the last armed one is in use.
            tour->trackCount = 0;
            // Searched from the top, so the first armed slot met is the last in use: with slots 0,
            // 1 and 5 armed the count is 6. With none armed it stays 0.
            for (int i = maxTracks; --i >= 0;)
                if (tour->channels[(size_t) i].armed)
                {
                    tour->trackCount = i + 1;
                    break;
                }
            tour->outputCount = tour->trackCount;
        }
        else
        {
            // These are counts, not slot indices, so maxTracks itself is allowed.
            tour->trackCount = jsonInt (file[kPistes], 0, maxTracks);
            tour->outputCount = jsonInt (file[kSorties], 0, maxTracks);
        }
    }

    // One pool serves all the dates, so a track name repeated across them is kept once. It can go
    // at the end of this function, since each string holds its own reference to the shared text.
    TextPool pool;
    for (const auto& folder : dir.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto dateFile = folder.getChildFile ("date.json");
        if (! dateFile.existsAsFile())
            continue;

        juce::String dateError;
        bool dateCopyFailed = false;
        const auto v = readJson (dateFile, dateError, dateCopyFailed);
        if (v.getDynamicObject() == nullptr)
        {
            // a date left out is never written, so its file stays as it is
            problems.add (dateError);
            if (dateCopyFailed)
                tour->uncopied.add (dateError);
            continue;
        }

        auto show = showFromVar (v, folder, pool);
        bool repaired = false;
        for (auto& take : show->takes)
            if (take.inProgress)
            {
                repair (take, show->dir);
                // takeFromVar put this off for takes in progress, because losses and alerts can
                // only be fitted to the length once repair has set it.
                health::clampToTake (take.losses, take.alerts, take.length);
                repaired = true;
            }
        // One write per date, after all its takes are repaired. If it fails, the file still marks
        // them as in progress and the next load repairs them again.
        if (repaired)
            show->save();

        tour->shows.push_back (std::move (show));
    }

    tour->sortShows();
    return tour;
}

bool Tour::save() const
{
    if (dir == juce::File())
        return false;
    const auto file = dir.getChildFile ("tournee.json");
    if (uncopied.contains (file.getFullPathName()))
        return false;

    auto* obj = new juce::DynamicObject();
    juce::var root (obj);
    obj->setProperty (kFormat, 1);
    obj->setProperty (kNom, name);
    obj->setProperty (kSetlist, toVar (setlist));
    obj->setProperty (kEtiquettes, toVar (labels));
    obj->setProperty (kScenes, toVar (scenes));

    juce::Array<juce::var> voies;
    voies.ensureStorageAllocated ((int) channels.size());
    for (const auto& c : channels)
    {
        auto* channel = new juce::DynamicObject();
        channel->setProperty (kNom, c.name);
        channel->setProperty (kArme, c.armed);
        if (c.colour != 0)
            channel->setProperty (kCouleur, juce::String::toHexString (c.colour));
        voies.add (juce::var (channel));
    }
    obj->setProperty (kVoies, std::move (voies));
    obj->setProperty (kPatchEntrees, patchToVar (patchIn));
    obj->setProperty (kPatchSorties, patchToVar (patchOut));
    obj->setProperty (kPistes, trackCount);
    obj->setProperty (kSorties, outputCount);

    return writeJson (file, root);
}

Show* Tour::addShow (const juce::String& date, const juce::String& venue)
{
    if (dir == juce::File())
        return nullptr;

    auto show = std::make_unique<Show>();
    show->date = date;
    show->venue = venue.trim();
    // The date gets its own copy of the setlist, so later edits to the tour's list do not reach
    // it.
    show->setlist = setlist;

    // safeName runs on the joined text, so its 60-character limit covers date and venue together.
    // The venue itself is stored uncut.
    const auto folderName = show->venue.isNotEmpty() ? safeName (date + " " + venue) : safeName (date);
    show->dir = dir.getChildFile (folderName);
    for (int k = 2; show->dir.exists(); ++k)
        show->dir = dir.getChildFile (folderName + " (" + juce::String (k) + ")");

    // The show joins the list only once its folder and date.json exist, so a failure leaves the
    // tour's list unchanged.
    if (! show->dir.createDirectory().wasOk() || ! show->save())
        return nullptr;

    // Taken before the move empties the unique_ptr. Sorting moves the pointers and not the shows,
    // so this address still holds afterwards.
    auto* added = show.get();
    shows.push_back (std::move (show));
    sortShows();
    return added;
}

bool Show::save() const
{
    if (dir == juce::File())
        return false;
    return writeJson (dir.getChildFile ("date.json"), toJson());
}

// Must stay the mirror of showFromVar: a field added to one and not the other is lost at the next
// save or load. The objects are built anew on each call, which suits SaveQueue::save, where a
// queued tree may not change afterwards.
juce::var Show::toJson() const
{
    auto* obj = new juce::DynamicObject();
    juce::var root (obj);
    obj->setProperty (kFormat, 1);
    obj->setProperty (kDate, date);
    obj->setProperty (kLieu, venue);
    obj->setProperty (kSetlist, toVar (setlist));

    juce::Array<juce::var> takeList;
    takeList.ensureStorageAllocated ((int) takes.size());
    for (const auto& t : takes)
        takeList.add (takeToVar (t));
    obj->setProperty (kPrises, std::move (takeList));

    juce::Array<juce::var> songList;
    for (const auto& s : songs)
    {
        auto* song = new juce::DynamicObject();
        song->setProperty (kTitre, s.title);
        song->setProperty (kPrise, s.take);
        song->setProperty (kPosition, int64Var (s.position));
        songList.add (juce::var (song));
    }
    obj->setProperty (kTitres, std::move (songList));

    juce::Array<juce::var> markerList;
    markerList.ensureStorageAllocated ((int) markers.size());
    for (const auto& m : markers)
        markerList.add (markerToVar (m));
    // Written under the current name even when the markers came from the older kARevoir list, so a
    // date moves to the new form the first time it is saved.
    obj->setProperty (kMarqueurs, std::move (markerList));
    return root;
}

//==============================================================================
juce::File fileInside (const juce::File& folder, const juce::String& relativePath)
{
    // "~" would be taken as the home folder by juce::File.
    if (folder == juce::File() || relativePath.isEmpty() || relativePath.startsWithChar ('/')
        || relativePath.startsWithChar ('~'))
        return {};

    // The path is resolved as text before any juce::File is built, so a climb can be seen.
    // "Audio/../Audio/a.wav" comes out as "Audio/a.wav", and "a//b.wav" as "a/b.wav".
    juce::StringArray parts;
    for (const auto& part : juce::StringArray::fromTokens (relativePath, "/", ""))
    {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
        {
            // Nothing is left to step back from, so the path would leave the folder:
            // "Audio/../../x" drops "Audio" at the first ".." and is refused at the second.
            if (parts.isEmpty())
                return {};
            parts.remove (parts.size() - 1);
            continue;
        }
        parts.add (part);
    }

    // Paths such as "." or "Audio/.." cancel out to the folder itself, which is no file inside it.
    // Callers get the empty juce::File and must test for it, as repair does.
    if (parts.isEmpty())
        return {};
    return folder.getChildFile (parts.joinIntoString ("/"));
}
} // namespace orv
