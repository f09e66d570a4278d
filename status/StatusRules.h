#pragma once
#include <string>
#include <string_view>
#include <vector>

/** The status page's decisions: the token, what a request gets, where the server listens and
    the address a phone types. Plain functions of their arguments. */
namespace orv::status
{
inline constexpr int defaultPort = 38080;
inline constexpr int tokenLength = 32;

// 32 lowercase hexadecimal digits from the system's random source (128 bits).
std::string newToken();
// Exactly 32 lowercase hexadecimal digits.
bool validToken (std::string_view token);
// The value of the "t" parameter in a query string ("t=...&..."), empty when absent.
std::string_view tokenInQuery (std::string_view query);
// Compares in a time that does not depend on where the texts differ.
bool sameToken (std::string_view a, std::string_view b);

enum class Resource
{
    none,
    page,
    state
};

struct Answer
{
    int status = 404;
    Resource resource = Resource::none;
};

// GET only (405 otherwise); then the token (403 when missing, wrong, or when the program holds
// no valid token); then the path: "/" the page, "/etat.json" the state, anything else 404.
Answer answer (std::string_view method, std::string_view path, std::string_view query, std::string_view token);

// A port the page may listen on: 1024..65535.
bool validPort (int port);

// CivetWeb's "listening_ports" for the chosen IPv4 addresses, in order and without repeats;
// empty `addresses` means every interface. Addresses that are not dotted IPv4 are left out, and
// when none is left the result is empty (nothing to listen on).
std::string listeningPorts (const std::vector<std::string>& addresses, int port);

// The address to give a phone: the first chosen address that is not a loopback one among those
// the machine has (every available one when `chosen` is empty), else the first chosen or
// available loopback; empty when none is left.
std::string pageHost (const std::vector<std::string>& chosen, const std::vector<std::string>& available);

// "http://host:port/?t=token".
std::string pageAddress (const std::string& host, int port, const std::string& token);

// The settings' text of chosen interfaces ("*" every one, else addresses separated by commas)
// and back; unknown text reads as every interface.
std::vector<std::string> interfacesFromText (std::string_view text);
std::string interfacesToText (const std::vector<std::string>& addresses);
} // namespace orv::status
