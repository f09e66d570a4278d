#include "model/ReaperExport.h"

#include "model/AtomicFile.h"
#include "model/Naming.h"

#include <algorithm>
#include <charconv>

namespace orv
{
namespace
{
// Seconds with enough digits that the sample comes back at any rate; to_chars ignores the locale.
juce::String seconds (std::int64_t samples, double rate)
{
    char buffer[64];
    const double s = rate > 0 ? (double) samples / rate : 0.0;
    const auto r = std::to_chars (buffer, buffer + sizeof (buffer), s, std::chars_format::fixed, 10);
    return juce::String (buffer, (size_t) (r.ptr - buffer));
}

// Reaper on Linux and macOS keeps colours as 0x01RRGGBB; the high byte says "custom colour".
std::uint32_t reaperColour (std::uint32_t argb)
{
    return 0x01000000u | (argb & 0x00FFFFFFu);
}
} // namespace

juce::String reaperQuoted (const juce::String& text)
{
    const auto s = withoutControls (text);

    if (! s.containsChar ('"'))
        return "\"" + s + "\"";
    if (! s.containsChar ('\''))
        return "'" + s + "'";
    if (! s.containsChar ('`'))
        return "`" + s + "`";
    return "`" + s.replaceCharacter ('`', '\'') + "`";
}

std::optional<juce::String> reaperPath (const juce::String& path)
{
    if (path.containsChar ('\n') || path.containsChar ('\r'))
        return std::nullopt;
    for (const char q : { '"', '\'', '`' })
        if (! path.containsChar ((juce::juce_wchar) q))
            return juce::String::charToString ((juce::juce_wchar) q) + path + juce::String::charToString ((juce::juce_wchar) q);
    return std::nullopt;
}

juce::File reaperProjectFile (const Show& show, const Take& take)
{
    const auto base = "Prise " + juce::String (take.id);
    auto file = show.dir.getChildFile (base + ".RPP");
    for (int n = 2; file.exists() && n < 10000; ++n)
        file = show.dir.getChildFile (base + " (" + juce::String (n) + ").RPP");
    return file;
}

juce::String lossMarkerName (const LossSpan& loss, double rate)
{
    return "Perte " + health::causeKey (loss.cause) + " " + juce::String ((double) loss.length / (rate > 0 ? rate : 48000.0), 3) + " s";
}

juce::String reaperProject (const Show& show, const Take& take, const std::vector<Channel>& channels,
                            const Listening& listening)
{
    const double rate = take.sampleRate;
    const auto length = std::max<std::int64_t> (take.length, 0);
    juce::MemoryOutputStream out;
    auto line = [&out] (int depth, const juce::String& text) {
        for (int i = 0; i < depth; ++i)
            out << "  ";
        out << text << "\n";
    };

    line (0, "<REAPER_PROJECT 0.1 \"6.0\" " + juce::String (take.startTime / 1000));
    // The loop as the time selection and the loop points, which Reaper keeps apart; LOOP is
    // the repeat button.
    const auto loopStart = std::clamp<std::int64_t> (listening.loopStart, 0, length);
    const auto loopEnd = std::clamp<std::int64_t> (listening.loopEnd, 0, length);
    const bool loop = loopStart < loopEnd;
    line (1, juce::String ("LOOP ") + (loop && listening.loopOn ? "1" : "0"));
    // The flag makes the project run at the take's rate instead of the device's.
    line (1, "SAMPLERATE " + juce::String (juce::roundToInt (rate)) + " 1 0");
    if (loop)
    {
        const auto range = seconds (loopStart, rate) + " " + seconds (loopEnd, rate);
        line (1, "SELECTION " + range);
        line (1, "SELECTION2 " + range);
    }
    line (1, "<NOTES 0 2");
    line (2, "|" + withoutControls (show.label()) + " - Prise " + juce::String (take.id));
    line (1, ">");

    // Markers and regions number separately in Reaper; both are written in time order.
    std::vector<const Marker*> markers;
    for (const auto& m : show.markers)
        if (m.take == take.id)
            markers.push_back (&m);
    std::stable_sort (markers.begin(), markers.end(),
                      [] (const Marker* a, const Marker* b) { return a->position < b->position; });
    // The loss ledger's spans are markers too, named with their cause and length, in order
    // among the others.
    std::vector<std::pair<std::int64_t, juce::String>> named;
    for (const auto* m : markers)
        named.emplace_back (m->position, m->name);
    for (const auto& loss : take.losses)
        named.emplace_back (loss.position, lossMarkerName (loss, rate));
    std::stable_sort (named.begin(), named.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    int index = 1;
    for (const auto& [position, name] : named)
        line (1, "MARKER " + juce::String (index++) + " " + seconds (position, rate) + " " + reaperQuoted (name) + " 0");

    std::vector<const SongStart*> songs;
    for (const auto& s : show.songs)
        if (s.take == take.id && s.position >= 0 && s.position < length)
            songs.push_back (&s);
    std::stable_sort (songs.begin(), songs.end(),
                      [] (const SongStart* a, const SongStart* b) { return a->position < b->position; });
    for (size_t i = 0; i < songs.size(); ++i)
    {
        const auto end = i + 1 < songs.size() ? songs[i + 1]->position : length;
        const auto n = juce::String ((int) i + 1);
        line (1, "MARKER " + n + " " + seconds (songs[i]->position, rate) + " " + reaperQuoted (songs[i]->title) + " 1");
        line (1, "MARKER " + n + " " + seconds (end, rate) + " \"\" 1");
    }

    for (const auto& t : take.tracks)
    {
        std::uint32_t colour = 0;
        if (t.input >= 0 && t.input < (int) channels.size())
            colour = channels[(size_t) t.input].colour;
        if (colour == 0)
            colour = autoColourArgb (t.name);

        line (1, "<TRACK");
        line (2, "NAME " + reaperQuoted (t.name));
        line (2, "PEAKCOL " + juce::String ((juce::int64) reaperColour (colour)));
        const bool inSlot = t.input >= 0 && t.input < maxTracks;
        const bool muted = inSlot && listening.mute[(size_t) t.input];
        const bool soloed = inSlot && listening.solo[(size_t) t.input];
        line (2, juce::String ("MUTESOLO ") + (muted ? "1" : "0") + (soloed ? " 1" : " 0") + " 0");
        // armed, input, monitor: the input is where the import finds it again.
        line (2, "REC 0 " + juce::String (t.input) + " 1 0 0 0 0 0");
        line (2, "NCHAN 2");
        // A path that is absolute or climbs out of the date folder is never handed on, nor one
        // that would read back as another file.
        const auto path = reaperPath (t.file);
        if (path && fileInside (show.dir, t.file) != juce::File())
        {
            line (2, "<ITEM");
            line (3, "POSITION 0");
            line (3, "LENGTH " + seconds (length, rate));
            line (3, "LOOP 0");
            line (3, "NAME " + reaperQuoted (t.name));
            line (3, "<SOURCE WAVE");
            line (4, "FILE " + *path);
            line (3, ">");
            line (2, ">");
        }
        line (1, ">");
    }
    line (0, ">");
    return out.toUTF8();
}

bool writeReaperProject (const juce::File& file, const juce::String& text)
{
    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return false;
    return writeFileAtomically (file, text);
}
} // namespace orv
