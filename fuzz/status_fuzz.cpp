// Whatever a track, a song or a tour is named, the status page's JSON and HTML escapes stay
// inert and well formed; whatever a query holds, only the held token opens the state.
#include "fuzz/FuzzTarget.h"
#include "status/StatusRules.h"
#include "status/StatusSnapshot.h"

#include <juce_core/juce_core.h>

using orv::fuzz::check;
namespace st = orv::status;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    const auto json = st::jsonString (text);
    check (json.size() >= 2 && json.front() == '"' && json.back() == '"');
    check (juce::CharPointer_UTF8::isValidString (json.c_str(), (int) json.size()));
    for (size_t i = 1; i + 1 < json.size(); ++i)
    {
        const auto c = (unsigned char) json[i];
        check (c >= 0x20 && c != '<' && c != '>' && c != '&' && c != '\'' && c != 0x7F);
        if (c == '"')
            check (json[i - 1] == '\\');
    }

    const auto html = st::htmlEscape (text);
    check (html.find_first_of ("<>\"'") == std::string::npos);
    check (juce::CharPointer_UTF8::isValidString (html.c_str(), (int) html.size()));

    const std::string held = "0123456789abcdef0123456789abcdef";
    const auto a = st::answer ("GET", "/etat.json", text, held);
    check ((a.status == 200) == (st::tokenInQuery (text) == held));

    const auto addresses = st::interfacesFromText (text);
    check (st::interfacesFromText (st::interfacesToText (addresses)) == addresses);
    return 0;
}
