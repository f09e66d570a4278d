#include "model/TrackNames.h"
#include "model/Utf8.h"

#include "model/Naming.h"

#include <cstring>

namespace orv
{
namespace
{
bool blank (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

struct Span
{
    const char* p;
    std::size_t n;

    bool startsWith (const char* prefix, std::size_t len) const { return n >= len && std::memcmp (p, prefix, len) == 0; }
};

Span trimmed (const char* p, std::size_t n)
{
    while (n > 0 && blank (*p))
        ++p, --n;
    while (n > 0 && blank (p[n - 1]))
        --n;
    return { p, n };
}

// Invalid UTF-8 (an older project, a damaged file) is read byte by byte rather than refused.
juce::String text (Span s)
{
    if (strictUtf8 (s.p, s.n))
        return juce::String::fromUTF8 (s.p, (int) s.n);
    juce::String out;
    out.preallocateBytes (s.n * 2);
    for (std::size_t i = 0; i < s.n; ++i)
        out += s.p[i] == 0 ? (juce::juce_wchar) ' ' : (juce::juce_wchar) (unsigned char) s.p[i];
    return out;
}

// Reaper quotes a name with whichever of " ' ` it does not hold; an unclosed quote is dropped too.
juce::String unquotedName (const juce::String& s)
{
    const auto q = s[0];
    if (q != '"' && q != '\'' && q != '`')
        return s;
    return s.endsWithChar (q) && s.length() >= 2 ? s.substring (1, s.length() - 1) : s.substring (1);
}

// A block opening of that kind: the name stands alone or is followed by a blank.
bool isBlock (Span line, const char* opening, std::size_t len)
{
    return line.startsWith (opening, len) && (line.n == len || blank (line.p[len]));
}

// C atoi on a span: leading blanks, a sign, digits; stops at the first other character.
long long leadingNumber (Span s)
{
    std::size_t i = 0;
    while (i < s.n && blank (s.p[i]))
        ++i;
    bool negative = false;
    if (i < s.n && (s.p[i] == '-' || s.p[i] == '+'))
        negative = s.p[i++] == '-';
    long long v = 0;
    for (; i < s.n && s.p[i] >= '0' && s.p[i] <= '9'; ++i)
        v = std::min (v * 10 + (s.p[i] - '0'), 1LL << 40); // saturates: any such input is invalid anyway
    return negative ? -v : v;
}

// The third piece of "REC a b c ...", split at single spaces (empty pieces count as pieces,
// as addTokens keeps them).
long long recordInput (Span line)
{
    int piece = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.n; ++i)
        if (i == line.n || line.p[i] == ' ')
        {
            if (piece == 2)
                return leadingNumber ({ line.p + start, i - start });
            ++piece;
            start = i + 1;
        }
    return 0;
}
// Calls `each` with every non-blank line, trimmed. Lines end at "\n", "\r" or "\r\n". memchr
// keeps a 100 MB project about as quick to read as to load; the next "\n" is remembered so that
// a file of lone "\r" stays linear.
template <typename Each>
void forEachLine (const char* data, std::size_t size, Each&& each)
{
    const char* end = data + size;
    const char* nl = nullptr;
    for (const char* p = data; p < end;)
    {
        if (nl == nullptr || nl < p)
        {
            nl = static_cast<const char*> (std::memchr (p, '\n', (size_t) (end - p)));
            if (nl == nullptr)
                nl = end;
        }
        const char* cr = static_cast<const char*> (std::memchr (p, '\r', (size_t) (nl - p)));
        const char* eol = cr != nullptr ? cr : nl;
        const auto line = trimmed (p, (std::size_t) (eol - p));
        p = eol + 1;
        if (cr != nullptr && p == nl)
            ++p;
        if (line.n > 0)
            each (line);
    }
}

// The line's tokens as Reaper splits them: blanks between, and a token that starts with " ' or `
// runs to the same mark (the marks are not part of it).
std::vector<Span> tokens (Span line)
{
    std::vector<Span> out;
    std::size_t i = 0;
    while (i < line.n)
    {
        while (i < line.n && blank (line.p[i]))
            ++i;
        if (i >= line.n)
            break;
        const char q = line.p[i];
        std::size_t j = i;
        if (q == '"' || q == '\'' || q == '`')
        {
            j = i + 1;
            while (j < line.n && line.p[j] != q)
                ++j;
            out.push_back ({ line.p + i + 1, j - i - 1 });
            i = j + 1;
            continue;
        }
        while (j < line.n && ! blank (line.p[j]))
            ++j;
        out.push_back ({ line.p + i, j - i });
        i = j;
    }
    return out;
}
} // namespace

std::vector<ImportedTrack> readProjectTracks (const char* data, std::size_t size)
{
    std::vector<ImportedTrack> tracks;
    std::vector<long long> inputs;
    if (data == nullptr)
        return tracks;

    // Only a TRACK block directly inside the REAPER_PROJECT block, or at the top of a track
    // template, is a track: extensions (SWS snapshots, for one) keep copies of tracks in blocks
    // of their own, which are not tracks of the project.
    long long depth = 0, trackDepth = -1;
    bool inProject = false; // the open top-level block is REAPER_PROJECT
    forEachLine (data, size, [&] (Span line) {
        if (line.p[0] == '<')
        {
            if (depth == 0)
                inProject = isBlock (line, "<REAPER_PROJECT", 15);
            const bool track = (depth == 0 || (depth == 1 && inProject)) && isBlock (line, "<TRACK", 6);
            ++depth;
            if (track)
            {
                tracks.emplace_back();
                inputs.push_back (-1);
                trackDepth = depth;
            }
        }
        else if (line.n == 1 && line.p[0] == '>')
        {
            if (depth == trackDepth)
                trackDepth = -1;
            // A stray close never takes the depth below the top: later blocks still count.
            depth = std::max (depth - 1, 0LL);
        }
        else if (trackDepth >= 0 && depth == trackDepth)
        {
            if (line.startsWith ("NAME ", 5))
                tracks.back().name = cleanName (unquotedName (text (trimmed (line.p + 5, line.n - 5))));
            else if (line.startsWith ("REC ", 4))
                inputs.back() = recordInput (line);
        }
    });

    bool valid = true;
    std::vector<bool> taken ((size_t) maxTracks, false);
    for (auto in : inputs)
    {
        if (in < 0 || in >= maxTracks || taken[(size_t) in])
        {
            valid = false;
            break;
        }
        taken[(size_t) in] = true;
    }

    std::vector<ImportedTrack> kept;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const long long in = valid ? inputs[i] : (long long) i;
        if (in >= maxTracks)
            break; // file order: every later one is higher still
        kept.push_back ({ (int) in, tracks[i].name });
    }
    return kept;
}

std::vector<ImportedTrack> readProjectTracks (const juce::MemoryBlock& file)
{
    return readProjectTracks (static_cast<const char*> (file.getData()), file.getSize());
}

std::vector<ImportedMarker> readProjectMarkers (const char* data, std::size_t size)
{
    std::vector<ImportedMarker> markers;
    if (data == nullptr)
        return markers;
    long long depth = 0;
    bool inProject = false;
    forEachLine (data, size, [&] (Span line) {
        if (line.p[0] == '<')
        {
            if (depth == 0)
                inProject = isBlock (line, "<REAPER_PROJECT", 15);
            ++depth;
        }
        else if (line.n == 1 && line.p[0] == '>')
            depth = std::max (depth - 1, 0LL);
        else if (depth == 1 && inProject && isBlock (line, "MARKER", 6))
        {
            // MARKER <number> <seconds> <name> <flags> ...: bit 0 of the flags makes it a region's bound.
            const auto t = tokens (line);
            if (t.size() < 4)
                return;
            const auto number = text (t[1]), at = text (t[2]);
            if (! number.containsOnly ("0123456789") || at.isEmpty() || ! at.containsOnly ("0123456789.-+eE"))
                return;
            markers.push_back ({ number.getIntValue(), at.getDoubleValue(), cleanName (text (t[3])),
                                 t.size() > 4 && (leadingNumber (t[4]) & 1) != 0 });
        }
    });
    return markers;
}

std::vector<ImportedMarker> readProjectMarkers (const juce::MemoryBlock& file)
{
    return readProjectMarkers (static_cast<const char*> (file.getData()), file.getSize());
}

juce::String namesAsText (const std::vector<Channel>& channels)
{
    juce::StringArray lines;
    for (int i = 0; i < maxTracks && i < (int) channels.size(); ++i)
        lines.add (channels[(size_t) i].name == defaultName (i) ? juce::String() : channels[(size_t) i].name);
    while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines.joinIntoString ("\n");
}

juce::StringArray pastedLines (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);
    while (! lines.isEmpty() && lines[lines.size() - 1].trim().isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

juce::String cleanName (const juce::String& name)
{
    return withoutControls (name).trim();
}
} // namespace orv
