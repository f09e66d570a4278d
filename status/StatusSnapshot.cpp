/*
 * Turns a Snapshot into one line of JSON and escapes text for JSON or HTML. toJson appends its
 * fields in a fixed order to a single string, sending text through appendJsonString and numbers
 * through helpers that write null for what JSON cannot express. Both escapers read their input
 * through nextCodePoint, so malformed UTF-8 comes out as U+FFFD instead of passing through.
 * LossTally and PublishCost are separate running counters that keep state between calls; nothing
 * here locks.
 */
#include "status/StatusSnapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orv::status
{
namespace
{
// Decodes one UTF-8 sequence at text[i]; returns the code point (0xFFFD when malformed) and
// moves i past what it read.
std::uint32_t nextCodePoint (std::string_view text, size_t& i)
{
    // char may be signed: without the cast, a byte such as 0xC3 would read as negative and pass
    // the ASCII test below. The caller guarantees i < text.size().
    const auto byte = [&] (size_t k) { return (std::uint8_t) text[k]; };
    const std::uint8_t b = byte (i);
    int extra = 0;
    std::uint32_t c = 0, minimum = 0;
    if (b < 0x80)
    {
        ++i;
        return b;
    }
    // The lead byte tells how many bytes follow; `minimum` is the smallest code point that needs
    // that length. C0 AF decodes to 0x2F, below 0x80, so the last test refuses it as overlong.
    if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; minimum = 0x80; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; minimum = 0x800; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; minimum = 0x10000; }
    else
    {
        ++i;
        return 0xFFFD;
    }
    // i + extra is the sequence's last byte. When the text ends before it, only the lead byte is
    // skipped: a final E2 82 gives two U+FFFD.
    if (i + (size_t) extra >= text.size())
    {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k)
    {
        const std::uint8_t n = byte (i + (size_t) k);
        if ((n & 0xC0) != 0x80)
        {
            // Steps over the lead byte alone, so the byte that broke the sequence is read afresh:
            // C3 followed by a quote gives U+FFFD, then a quote that still gets escaped.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (n & 0x3F);
    }
    i += (size_t) extra + 1;
    // Well formed in its bits, yet overlong, past Unicode's end or a surrogate half (ED A0 80
    // gives 0xD800). All its bytes are already consumed, so it yields a single U+FFFD.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

// Expects a code point as nextCodePoint returns it, and checks no range. 0xE9 becomes C3 A9.
void appendUtf8 (std::string& out, std::uint32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}

// Four digits reach only up to 0xFFFF; beyond that JSON needs a surrogate pair. The callers pass
// 0x2029 at most.
void appendEscape (std::string& out, std::uint32_t c)
{
    char buffer[8];
    std::snprintf (buffer, sizeof buffer, "\\u%04x", (unsigned) c);
    out += buffer;
}

void appendNumber (std::string& out, double value, int decimals)
{
    // JSON has no NaN or infinity.
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }
    char buffer[64];
    // to_chars ignores the locale, so the decimal mark stays a point, as JSON requires.
    const auto end = std::to_chars (buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append (buffer, end.ec == std::errc() ? end.ptr : buffer);
}

// A time in the take: cut, never rounded up, so that the page's clock never shows a second
// the take has not reached (6.96 s reads 00:00:06, as the take's own files say).
void appendSeconds (std::string& out, double value, int decimals)
{
    // With 2 decimals, 6.966 becomes 696.6, is cut to 696 and prints 6.96, where plain rounding
    // would give 6.97. A value that is not finite passes through to become null.
    const double scale = std::pow (10.0, decimals);
    appendNumber (out, std::isfinite (value) ? std::floor (value * scale) / scale : value, decimals);
}

void appendInteger (std::string& out, std::int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buffer[24];
    const auto end = std::to_chars (buffer, buffer + sizeof buffer, value);
    out.append (buffer, end.ptr);
}

// toJson writes these words between quotes without escaping, so they must stay free of quotes,
// backslashes and control characters.
const char* transportName (Transport t)
{
    switch (t)
    {
        case Transport::recording: return "enregistrement";
        case Transport::playing: return "lecture";
        case Transport::stopped: break;
    }
    return "arret";
}

// The take's words for the faults ("alertes_entrees").
const char* kindName (InputKind k)
{
    switch (k)
    {
        case InputKind::stuck: return "fige";
        case InputKind::clipping: return "saturation";
        case InputKind::silence: break;
    }
    return "silence";
}
} // namespace

static void appendJsonString (std::string& out, std::string_view utf8)
{
    out += '"';
    for (size_t i = 0; i < utf8.size();)
    {
        // Plain ASCII that needs no escape goes through as it is.
        const auto b = (std::uint8_t) utf8[i];
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&' && b != '\'')
        {
            out += (char) b;
            ++i;
            continue;
        }
        const std::uint32_t c = nextCodePoint (utf8, i);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            // JSON allows these raw. Escaped, a title holding "</script>" cannot end a script
            // element the JSON is placed in; the last two were line ends in older JavaScript
            // strings.
            case '<': case '>': case '&': case '\'': case 0x2028: case 0x2029: appendEscape (out, c); break;
            default:
                if (c < 0x20 || c == 0x7F)
                    appendEscape (out, c);
                else
                    appendUtf8 (out, c);
        }
    }
    out += '"';
}

std::string jsonString (std::string_view utf8)
{
    std::string out;
    out.reserve (utf8.size() + 2);
    appendJsonString (out, utf8);
    return out;
}

// Both kinds of quote are escaped, so the result fits in element text and in an attribute quoted
// either way.
std::string htmlEscape (std::string_view utf8)
{
    std::string out;
    out.reserve (utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        const std::uint32_t c = nextCodePoint (utf8, i);
        switch (c)
        {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // HTML does not allow a NUL character; these bytes are U+FFFD in UTF-8.
                if (c == 0)
                    out += "\xEF\xBF\xBD";
                else
                    appendUtf8 (out, c);
        }
    }
    return out;
}

std::string toJson (const Snapshot& s)
{
    std::string o;
    o.reserve (512 + s.tracks.size() * 64);
    // Appends as is, punctuation included, so it is for fixed words only; strings from the
    // snapshot go through `text`.
    const auto key = [&o] (const char* text) { o += text; };
    const auto text = [&o] (const std::string& t) { appendJsonString (o, t); };
    key ("{\"seq\":");
    appendInteger (o, s.sequence);
    key (",\"etat\":\"");
    key (transportName (s.transport));
    key ("\",\"tournee\":");
    text (s.tour);
    key (",\"date\":");
    text (s.date);
    key (",\"prise\":");
    text (s.take);
    key (",\"duree\":");
    appendSeconds (o, s.elapsed, 2);
    key (",\"destinations\":[");
    for (size_t i = 0; i < s.destinations.size(); ++i)
    {
        const auto& d = s.destinations[i];
        // The comma comes before each element but the first, so an empty list gives [].
        key (i > 0 ? ",{\"nom\":" : "{\"nom\":");
        text (d.name);
        key (",\"secondesRestantes\":");
        // A negative time means no figure to give. Others are rounded to whole seconds: 59.6
        // prints 60.
        if (d.secondsLeft < 0)
            key ("null");
        else
            appendNumber (o, d.secondsLeft, 0);
        key ("}");
    }
    key ("],\"perduSecondes\":");
    appendNumber (o, s.lostSeconds, 3);
    key (",\"pertes\":");
    appendInteger (o, s.lossCount);
    key (",\"titre\":");
    text (s.runningTitle);
    key (",\"titreSuivant\":");
    text (s.nextTitle);
    key (",\"marqueurs\":");
    appendInteger (o, s.markerCount);
    key (",\"console\":{\"etat\":");
    appendInteger (o, s.consoleState);
    key (",\"texte\":");
    text (s.consoleText);
    key ("},\"bandeau\":");
    text (s.banner);
    key (s.inputWatch ? ",\"surveillanceEntrees\":true" : ",\"surveillanceEntrees\":false");
    key (",\"entreesSignalees\":[");
    for (size_t i = 0; i < s.flaggedInputs.size(); ++i)
    {
        const auto& f = s.flaggedInputs[i];
        key (i > 0 ? ",{\"n\":" : "{\"n\":");
        appendInteger (o, f.number);
        key (",\"nom\":");
        text (f.name);
        key (",\"type\":\"");
        key (kindName (f.kind));
        key ("\",\"depuis\":");
        // Negative goes out as null; otherwise the time is cut to a tenth, 12.37 giving 12.3.
        if (f.since < 0)
            key ("null");
        else
            appendSeconds (o, f.since, 1);
        key ("}");
    }
    key ("],\"pistes\":[");
    for (size_t i = 0; i < s.tracks.size(); ++i)
    {
        const auto& t = s.tracks[i];
        key (i > 0 ? ",{\"n\":" : "{\"n\":");
        appendInteger (o, t.number);
        key (",\"nom\":");
        text (t.name);
        key (",\"crete\":");
        // Minus infinity, a silent track's level in decibels, becomes -100.0 instead of null. The
        // order of arguments matters: with -100.0 first, a NaN also gives -100.0.
        appendNumber (o, std::max (-100.0, (double) t.peakDb), 1);
        key (t.clipped ? ",\"sature\":true}" : ",\"sature\":false}");
    }
    key ("]}");
    return o;
}

// Takes a running total and counts the calls that find it grown, whatever the amount. From 0, the
// totals 480, 480, 960 count 2; a following 100 is lower, so the tally restarts and counts 1.
void LossTally::update (std::int64_t lost)
{
    if (lost < lastLost)
    {
        lastLost = 0;
        count = 0;
    }
    if (lost > lastLost)
        ++count;
    lastLost = lost;
}

// A negative duration adds nothing to the sums, but the call is still counted.
void PublishCost::add (std::int64_t cpu, std::int64_t wall)
{
    ++count;
    cpuNs += std::max<std::int64_t> (0, cpu);
    wallNs += std::max<std::int64_t> (0, wall);
    wallMaxNs = std::max (wallMaxNs, wall);
}

// Gives sums, not averages: divide by the count for the mean cost of one publication.
std::string PublishCost::text() const
{
    return "publications " + std::to_string (count) + " cpu_ns " + std::to_string (cpuNs) + " mur_ns " + std::to_string (wallNs)
           + " mur_max_ns " + std::to_string (wallMaxNs) + "\n";
}
} // namespace orv::status
