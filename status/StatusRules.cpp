/*
 * Decides what a request gets and builds or reads the address texts, without keeping state between
 * calls. A request goes through answer, which reads the token from the query and compares it
 * before looking at the path. The interface functions share isIPv4, so a text that is not dotted
 * IPv4 reaches neither the server's port list nor the saved settings.
 */
#include "status/StatusRules.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace orv::status
{
namespace
{
bool isIPv4 (std::string_view text)
{
    int parts = 0, digits = 0, value = 0;
    // The loop runs one step past the end, so the last part is closed by the same code as a dot.
    // An empty text fails there with no digits, and "1.2.3.4.5" ends with five parts.
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == '.')
        {
            if (digits == 0 || value > 255)
                return false;
            ++parts;
            digits = value = 0;
            continue;
        }
        // Stopping at three digits also keeps value at 999 or less, so it cannot overflow.
        if (text[i] < '0' || text[i] > '9' || ++digits > 3)
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return parts == 4;
}

bool isLoopback (const std::string& address) { return address.rfind ("127.", 0) == 0; }
} // namespace

std::string newToken()
{
    std::random_device source;
    std::string token;
    static const char* hex = "0123456789abcdef";
    while ((int) token.size() < tokenLength)
    {
        const auto bits = source();
        // Each draw gives eight digits, four bits at a time, so 32 digits take four draws.
        for (int k = 0; k < 8 && (int) token.size() < tokenLength; ++k)
            token += hex[(bits >> (4 * k)) & 0xF];
    }
    return token;
}

bool validToken (std::string_view token)
{
    return (int) token.size() == tokenLength
           && std::all_of (token.begin(), token.end(), [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view tokenInQuery (std::string_view query)
{
    while (! query.empty())
    {
        const auto end = query.find ('&');
        const auto pair = query.substr (0, end);
        // Only the start of a pair counts: in "at=1&t=ab" the first pair is passed over and "ab"
        // is returned. The first match wins, even with an empty value.
        if (pair.substr (0, 2) == "t=")
            return pair.substr (2);
        if (end == std::string_view::npos)
            break;
        query.remove_prefix (end + 1);
    }
    return {};
}

bool sameToken (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differing bits of every position instead of leaving at the first mismatch.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ b[i]);
    return difference == 0;
}

Answer answer (std::string_view method, std::string_view path, std::string_view query, std::string_view token)
{
    if (method != "GET")
        return { 405, Resource::none };
    // validToken must come first: with an empty held token, a query without a token would compare
    // equal to it.
    if (! validToken (token) || ! sameToken (tokenInQuery (query), token))
        return { 403, Resource::none };
    if (path == "/")
        return { 200, Resource::page };
    if (path == "/etat.json")
        return { 200, Resource::state };
    return { 404, Resource::none };
}

bool validPort (int port) { return port >= 1024 && port <= 65535; }

std::string listeningPorts (const std::vector<std::string>& addresses, int port)
{
    if (! validPort (port) && port != 0)
        return {};
    if (addresses.empty())
        return std::to_string (port);
    std::vector<std::string> used;
    for (const auto& a : addresses)
        if (isIPv4 (a) && std::find (used.begin(), used.end(), a) == used.end())
            used.push_back (a);
    std::string out;
    for (const auto& a : used)
        out += (out.empty() ? "" : ",") + a + ":" + std::to_string (port);
    return out;
}

std::string pageHost (const std::vector<std::string>& chosen, const std::vector<std::string>& available)
{
    std::vector<std::string> candidates;
    // The order of `chosen` is kept, so the user's first usable address wins over the machine's
    // order.
    for (const auto& a : chosen.empty() ? available : chosen)
        if (chosen.empty() || std::find (available.begin(), available.end(), a) != available.end())
            candidates.push_back (a);
    for (const auto& a : candidates)
        if (! isLoopback (a))
            return a;
    return candidates.empty() ? std::string() : candidates.front();
}

std::string pageAddress (const std::string& host, int port, const std::string& token)
{
    return "http://" + host + ":" + std::to_string (port) + "/?t=" + token;
}

std::vector<std::string> interfacesFromText (std::string_view text)
{
    std::vector<std::string> out;
    if (text == "*")
        return out;
    while (! text.empty())
    {
        const auto end = text.find (',');
        auto part = std::string (text.substr (0, end));
        part.erase (0, part.find_first_not_of (' '));
        part.erase (part.find_last_not_of (' ') + 1);
        // One bad part drops the whole list, and the empty result means every interface. A part of
        // spaces only is trimmed to nothing and fails here too.
        if (! isIPv4 (part))
            return {};
        if (std::find (out.begin(), out.end(), part) == out.end())
            out.push_back (part);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix (end + 1);
    }
    return out;
}

std::string interfacesToText (const std::vector<std::string>& addresses)
{
    std::string out;
    for (const auto& a : addresses)
        if (isIPv4 (a))
            out += (out.empty() ? "" : ",") + a;
    return out.empty() ? std::string ("*") : out;
}
} // namespace orv::status
