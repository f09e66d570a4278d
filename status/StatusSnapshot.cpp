#include "status/StatusSnapshot.h"

#include <algorithm>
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
    const auto byte = [&] (size_t k) { return (std::uint8_t) text[k]; };
    const std::uint8_t b = byte (i);
    int extra = 0;
    std::uint32_t c = 0, minimum = 0;
    if (b < 0x80)
    {
        ++i;
        return b;
    }
    if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; minimum = 0x80; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; minimum = 0x800; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; minimum = 0x10000; }
    else
    {
        ++i;
        return 0xFFFD;
    }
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
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (n & 0x3F);
    }
    i += (size_t) extra + 1;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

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

void appendEscape (std::string& out, std::uint32_t c)
{
    char buffer[8];
    std::snprintf (buffer, sizeof buffer, "\\u%04x", (unsigned) c);
    out += buffer;
}

std::string number (double value, int decimals)
{
    if (! std::isfinite (value))
        return "null";
    char buffer[48];
    std::snprintf (buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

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
} // namespace

std::string jsonString (std::string_view utf8)
{
    std::string out;
    out.reserve (utf8.size() + 2);
    out += '"';
    for (size_t i = 0; i < utf8.size();)
    {
        const std::uint32_t c = nextCodePoint (utf8, i);
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': case '>': case '&': case '\'': case 0x2028: case 0x2029: appendEscape (out, c); break;
            default:
                if (c < 0x20 || c == 0x7F)
                    appendEscape (out, c);
                else
                    appendUtf8 (out, c);
        }
    }
    out += '"';
    return out;
}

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
    o.reserve (256 + s.tracks.size() * 64);
    o += "{\"seq\":" + std::to_string (s.sequence);
    o += ",\"etat\":\"" + std::string (transportName (s.transport)) + "\"";
    o += ",\"tournee\":" + jsonString (s.tour);
    o += ",\"date\":" + jsonString (s.date);
    o += ",\"prise\":" + jsonString (s.take);
    o += ",\"duree\":" + number (s.elapsed, 2);
    o += ",\"destinations\":[";
    for (size_t i = 0; i < s.destinations.size(); ++i)
    {
        const auto& d = s.destinations[i];
        o += i > 0 ? ",{" : "{";
        o += "\"nom\":" + jsonString (d.name);
        o += ",\"secondesRestantes\":" + (d.secondsLeft < 0 ? std::string ("null") : number (d.secondsLeft, 0));
        o += "}";
    }
    o += "],\"perduSecondes\":" + number (s.lostSeconds, 3);
    o += ",\"pertes\":" + std::to_string (s.lossCount);
    o += ",\"titre\":" + jsonString (s.runningTitle);
    o += ",\"titreSuivant\":" + jsonString (s.nextTitle);
    o += ",\"marqueurs\":" + std::to_string (s.markerCount);
    o += ",\"console\":{\"etat\":" + std::to_string (s.consoleState) + ",\"texte\":" + jsonString (s.consoleText) + "}";
    o += ",\"bandeau\":" + jsonString (s.banner);
    o += ",\"surveillanceEntrees\":" + std::string (s.inputWatch ? "true" : "false");
    o += ",\"entreesSignalees\":[";
    for (size_t i = 0; i < s.flaggedInputs.size(); ++i)
        o += (i > 0 ? "," : "") + jsonString (s.flaggedInputs[i]);
    o += "],\"pistes\":[";
    for (size_t i = 0; i < s.tracks.size(); ++i)
    {
        const auto& t = s.tracks[i];
        o += i > 0 ? ",{" : "{";
        o += "\"n\":" + std::to_string (t.number);
        o += ",\"nom\":" + jsonString (t.name);
        o += ",\"crete\":" + number (std::max (-100.0, (double) t.peakDb), 1);
        o += ",\"sature\":" + std::string (t.clipped ? "true" : "false");
        o += "}";
    }
    o += "]}";
    return o;
}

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
} // namespace orv::status
