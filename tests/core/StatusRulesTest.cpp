/*
 * Checks the rules behind a small web status page, with no server running: the functions under
 * test get plain values and their results are compared with expected ones. One group turns a
 * snapshot of the recorder into JSON and reads it back with JUCE's parser, to show that names
 * typed by users stay text and that unknown figures become null. The other follows a request from
 * its token to its answer, and the interface settings from their text to the listening ports and
 * the address shown. Most tests are tables of cases, so a new rule usually means a new row. No
 * state passes from one test to the next.
 */
#include "status/StatusRules.h"
#include "status/StatusSnapshot.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <set>

using namespace orv::status;

namespace
{
// 32 lower-case hex digits, the form validToken accepts. The request cases cut, lengthen or alter
// this value, so its length matters to them.
const std::string token = "0123456789abcdef0123456789abcdef";
// Would close a script element and add a tag with a handler if it reached a page unescaped.
const std::string hostile = "</script><img src=x onerror=alert(1)>";

// A parse failure is recorded but does not stop the test, since gtest's ASSERT macros cannot be
// used in a function that returns a value; the caller then goes on with whatever `v` holds.
juce::var parse (const std::string& json)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (json.c_str()), v).wasOk()) << json;
    return v;
}
} // namespace

TEST (StatusJson, StringsEscapeWhatJsonAndPagesNeed)
{
    struct Case
    {
        // Inputs with a NUL are built with an explicit length, as a plain literal would end there.
        // Among the invalid inputs, a sequence cut short gives one replacement character per byte
        // (E2 82 gives two), while an overlong form or a surrogate gives one for the whole
        // sequence (ED A0 80 gives one).
        std::string in, out;
    } cases[] = {
        { "", "\"\"" },
        { "abc", "\"abc\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "l1\nl2\r\t", "\"l1\\nl2\\r\\t\"" },
        { std::string ("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\"" },
        { std::string ("a\0b", 3), "\"a\\u0000b\"" },
        { hostile, "\"\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\"" },
        { "Tom & Jerry's", "\"Tom \\u0026 Jerry\\u0027s\"" },
        { "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"" },                 // é kept as UTF-8
        { "\xF0\x9F\x8E\xB8", "\"\xF0\x9F\x8E\xB8\"" },                   // a 4-byte character
        { "\xE2\x80\xA8\xE2\x80\xA9", "\"\\u2028\\u2029\"" },             // line separators end JS lines
        { "\xFF" "a", "\"\xEF\xBF\xBD" "a\"" },                           // invalid byte
        { "\xC3", "\"\xEF\xBF\xBD\"" },                                   // truncated sequence
        { "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"" },                   // truncated, two bytes
        { "\xC0\xAF", "\"\xEF\xBF\xBD\"" },                               // overlong '/'
        { "\xED\xA0\x80", "\"\xEF\xBF\xBD\"" },                           // a surrogate
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (jsonString (c.in), c.out) << c.in;
        // Whatever went in, the result is valid JSON, holding the same text when that was valid
        // (JUCE's reader, the judge here, refuses a NUL character however it is written).
        if (c.in.find ('\0') != std::string::npos)
            continue;
        // JUCE's parser wants an object or an array at the top level, so the bare string goes into
        // an array of one.
        std::string wrapped = "[";
        wrapped += jsonString (c.in);
        wrapped += "]";
        const auto back = parse (wrapped);
        // A replacement character in the expected output marks an input that was not valid UTF-8.
        // Its bytes cannot come back, so for these only the parsing counts.
        if (c.out.find ("\xEF\xBF\xBD") == std::string::npos)
        {
            EXPECT_EQ (back[0].toString(), juce::String::fromUTF8 (c.in.c_str(), (int) c.in.size())) << c.in;
        }
    }
}

TEST (StatusJson, HtmlEscapeLeavesNoMarkup)
{
    EXPECT_EQ (htmlEscape (hostile), "&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;");
    // The ampersands of the entities put in are not escaped again: only the one from the input
    // becomes &amp;.
    EXPECT_EQ (htmlEscape ("a\"b'c&d"), "a&quot;b&#39;c&amp;d");
    EXPECT_EQ (htmlEscape ("\xC3\xA9\xFF"), "\xC3\xA9\xEF\xBF\xBD");
}

TEST (StatusJson, SnapshotCarriesEveryFieldAndNamesStayText)
{
    Snapshot s;
    s.sequence = 42;
    s.transport = Transport::recording;
    s.tour = hostile;
    s.date = "2026-12-21 Lyon";
    s.take = "Prise 3";
    s.elapsed = 3725.5;
    // A negative number of seconds means that the time left is not known; it must reach the page
    // as null, not as -1.
    s.destinations = { { "Disque principal", 7200 }, { "Copie", -1 } };
    s.lostSeconds = 0.25;
    s.lossCount = 2;
    s.runningTitle = hostile;
    s.nextTitle = "Rappel";
    s.markerCount = 5;
    s.consoleState = 2;
    s.consoleText = "DiGiCo";
    s.banner = "Disque trop lent : 0.3 s remplacées par du silence.";
    // The first peak comes out to a tenth of a decibel, -12.04 as -12.0; the second lies below the
    // floor of -100.
    s.tracks = { { 1, hostile, -12.04f, false }, { 7, "Basse", -200.0f, true } };
    s.inputWatch = true;
    // Input 7 is flagged for two reasons and keeps two entries, in the order given. Starts are cut
    // to a tenth, not rounded: 6.97 gives 6.9, where rounding would give 7.0.
    s.flaggedInputs = { { 1, hostile, InputKind::silence, 20.04 }, { 7, "Basse", InputKind::stuck, -1 },
                        { 7, "Basse", InputKind::clipping, 0 }, { 9, "Voix", InputKind::silence, 6.97 } };

    const auto json = toJson (s);
    // The hostile text sits in the tour, the running title, a track and a flagged input, so this
    // one search covers each place.
    EXPECT_EQ (json.find ('<'), std::string::npos);
    const auto v = parse (json);
    EXPECT_EQ ((int) v["seq"], 42);
    EXPECT_EQ (v["etat"].toString(), "enregistrement");
    EXPECT_EQ (v["tournee"].toString(), juce::String (hostile));
    EXPECT_EQ (v["prise"].toString(), "Prise 3");
    EXPECT_DOUBLE_EQ ((double) v["duree"], 3725.5);
    ASSERT_EQ (v["destinations"].size(), 2);
    EXPECT_EQ (v["destinations"][0]["nom"].toString(), "Disque principal");
    EXPECT_DOUBLE_EQ ((double) v["destinations"][0]["secondesRestantes"], 7200.0);
    // JUCE reads a JSON null as a void var.
    EXPECT_TRUE (v["destinations"][1]["secondesRestantes"].isVoid());
    EXPECT_DOUBLE_EQ ((double) v["perduSecondes"], 0.25);
    EXPECT_EQ ((int) v["pertes"], 2);
    EXPECT_EQ (v["titre"].toString(), juce::String (hostile));
    EXPECT_EQ (v["titreSuivant"].toString(), "Rappel");
    EXPECT_EQ ((int) v["marqueurs"], 5);
    EXPECT_EQ ((int) v["console"]["etat"], 2);
    // The accented letters need fromUTF8, because juce::String's plain constructor expects ASCII.
    EXPECT_EQ (v["bandeau"].toString(), juce::String::fromUTF8 ("Disque trop lent : 0.3 s remplacées par du silence."));
    EXPECT_TRUE ((bool) v["surveillanceEntrees"]);
    const auto& flagged = v["entreesSignalees"];
    ASSERT_EQ (flagged.size(), 4);
    EXPECT_EQ (flagged[0]["nom"].toString(), juce::String (hostile));
    struct Flag
    {
        int n;
        const char* type;
        juce::var since;
    };
    // A start just short of a second stays in that second, as the take's clock reads it.
    const Flag flags[] = { { 1, "silence", 20.0 }, { 7, "fige", juce::var() }, { 7, "saturation", 0.0 }, { 9, "silence", 6.9 } };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ ((int) flagged[i]["n"], flags[i].n) << i;
        EXPECT_EQ (flagged[i]["type"].toString(), flags[i].type) << i; // the take's own words
        EXPECT_EQ (flagged[i]["depuis"], flags[i].since) << i;           // null when it is not known
    }
    ASSERT_EQ (v["pistes"].size(), 2);
    EXPECT_EQ ((int) v["pistes"][1]["n"], 7);
    EXPECT_EQ (v["pistes"][0]["nom"].toString(), juce::String (hostile));
    EXPECT_DOUBLE_EQ ((double) v["pistes"][0]["crete"], -12.0);
    EXPECT_DOUBLE_EQ ((double) v["pistes"][1]["crete"], -100.0); // floored
    EXPECT_TRUE ((bool) v["pistes"][1]["sature"]);

    s.elapsed = 7.999; // the page's clock reads 00:00:07 until the take's eighth second
    // Cut to hundredths: rounding 7.999 would give 8.0 and move the clock on too early.
    EXPECT_DOUBLE_EQ ((double) parse (toJson (s))["duree"], 7.99);

    for (auto [t, name] : { std::pair { Transport::stopped, "arret" }, { Transport::playing, "lecture" } })
    {
        s.transport = t;
        s.elapsed = std::numeric_limits<double>::quiet_NaN(); // never a bare NaN in JSON
        const auto w = parse (toJson (s));
        EXPECT_EQ (w["etat"].toString(), name);
        EXPECT_TRUE (w["duree"].isVoid());
    }
}

TEST (StatusJson, LossTallyCountsRisesAndRestartsWithATake)
{
    struct Step
    {
        // A running total for the take, not the loss since the last update. Any rise counts once
        // whatever its size (960 to 5000 adds one), an unchanged total adds nothing, and a fall to
        // 0 means a new take and clears the count, so the 10 that follows counts as 1.
        std::int64_t lost;
        int count;
    } steps[] = { { 0, 0 }, { 0, 0 }, { 480, 1 }, { 480, 1 }, { 960, 2 }, { 5000, 3 }, { 5000, 3 }, { 0, 0 }, { 10, 1 } };
    // One tally goes through all the steps, since each result depends on the total before it.
    LossTally tally;
    for (const auto& s : steps)
    {
        tally.update (s.lost);
        EXPECT_EQ (tally.count, s.count) << s.lost;
    }
}

TEST (StatusRules, TokensAreRandomAndWellFormed)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i)
    {
        const auto t = newToken();
        EXPECT_TRUE (validToken (t)) << t;
        seen.insert (t);
    }
    // The set drops duplicates, so 200 entries mean that no token came twice.
    EXPECT_EQ (seen.size(), 200u);

    // In turn: empty, one digit short, one too many, upper case, a letter beyond f, and a space in
    // place of the first digit.
    for (const char* bad : { "", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                             "0123456789ABCDEF0123456789abcdef", "0123456789abcdef0123456789abcdeg", " 123456789abcdef0123456789abcdef" })
        EXPECT_FALSE (validToken (bad)) << bad;
}

TEST (StatusRules, RequestsGetTheirAnswer)
{
    const std::string t = "t=" + token;
    struct Case
    {
        // `held` is the program's own token. The cases fix the order of the checks: method first
        // (OPTIONS without a token gets 405), then token, then path, so a caller without the token
        // cannot learn which paths exist. A held token that is empty or malformed matches nothing,
        // even when the query repeats it exactly. The parameter's name must be exactly `t`,
        // anywhere among the others.
        std::string method, path, query, held;
        int status;
        Resource resource;
    } cases[] = {
        { "GET", "/", t, token, 200, Resource::page },
        { "GET", "/etat.json", t, token, 200, Resource::state },
        { "GET", "/etat.json", "x=1&" + t + "&y=2", token, 200, Resource::state },
        { "GET", "/etc/passwd", t, token, 404, Resource::none },
        { "GET", "/etat.json/", t, token, 404, Resource::none },
        { "GET", "/", "", token, 403, Resource::none },
        { "GET", "/nothing", "", token, 403, Resource::none },           // no token: 403 before 404
        { "GET", "/", "t=", token, 403, Resource::none },
        { "GET", "/", "t=" + token.substr (1), token, 403, Resource::none },
        { "GET", "/", "t=" + token + "0", token, 403, Resource::none },
        { "GET", "/", "T=" + token, token, 403, Resource::none },
        { "GET", "/", "xt=" + token, token, 403, Resource::none },
        { "GET", "/", "t=ffffffffffffffffffffffffffffffff", token, 403, Resource::none },
        { "GET", "/", "t=", "", 403, Resource::none },                   // the program holds no token
        { "GET", "/", "t=abc", "abc", 403, Resource::none },             // nor a malformed one
        { "POST", "/", t, token, 405, Resource::none },
        { "HEAD", "/", t, token, 405, Resource::none },
        { "PUT", "/etat.json", t, token, 405, Resource::none },
        { "OPTIONS", "/", "", token, 405, Resource::none },
        { "get", "/", t, token, 405, Resource::none },
    };
    for (const auto& c : cases)
    {
        const auto a = answer (c.method, c.path, c.query, c.held);
        EXPECT_EQ (a.status, c.status) << c.method << " " << c.path << "?" << c.query;
        EXPECT_EQ (a.resource, c.resource) << c.method << " " << c.path << "?" << c.query;
    }
    EXPECT_TRUE (sameToken (token, token));
    // Same length and the same first 31 characters: the last one must count too.
    EXPECT_FALSE (sameToken (token, token.substr (0, 31) + "0"));
}

TEST (StatusRules, WhereItListensAndTheAddressGiven)
{
    struct Ports
    {
        // An empty list gives the port alone, but a list without one valid IPv4 address gives an
        // empty string, so that a bad choice does not turn into the bare port. Repeated addresses
        // are kept once, at their first place.
        std::vector<std::string> addresses;
        int port;
        std::string out;
    } ports[] = {
        { {}, 38080, "38080" },
        { { "192.168.1.20" }, 38080, "192.168.1.20:38080" },
        { { "127.0.0.1", "10.0.0.5", "127.0.0.1" }, 40000, "127.0.0.1:40000,10.0.0.5:40000" },
        { { "host.example", "::1", "1.2.3" }, 38080, "" }, // nothing IPv4: nothing to listen on
        { { "10.0.0.5" }, 80, "" },                        // privileged port
        { { "10.0.0.5" }, 70000, "" },
    };
    for (const auto& p : ports)
        EXPECT_EQ (listeningPorts (p.addresses, p.port), p.out) << p.port;

    struct Host
    {
        // With nothing chosen, the first available address that is not loopback wins, and loopback
        // serves only when it is alone. A chosen address is used even if it is loopback, but must
        // still be available: nothing else replaces it.
        std::vector<std::string> chosen, available;
        std::string host;
    } hosts[] = {
        { {}, { "127.0.0.1", "192.168.1.20", "10.0.0.2" }, "192.168.1.20" },
        { { "10.0.0.2" }, { "127.0.0.1", "192.168.1.20", "10.0.0.2" }, "10.0.0.2" },
        { { "127.0.0.1" }, { "127.0.0.1", "192.168.1.20" }, "127.0.0.1" },
        { {}, { "127.0.0.1" }, "127.0.0.1" },
        { { "10.9.9.9" }, { "127.0.0.1" }, "" }, // the chosen interface is gone
    };
    for (const auto& h : hosts)
        EXPECT_EQ (pageHost (h.chosen, h.available), h.host);

    // The parameter is the same `t` that answer looks for in the query.
    EXPECT_EQ (pageAddress ("192.168.1.20", 38080, token), "http://192.168.1.20:38080/?t=" + token);

    struct Text
    {
        std::string text;
        std::vector<std::string> addresses;
        std::string back;
    } texts[] = {
        { "*", {}, "*" },
        { "", {}, "*" },
        { "192.168.1.20", { "192.168.1.20" }, "192.168.1.20" },
        { "127.0.0.1, 10.0.0.5,127.0.0.1", { "127.0.0.1", "10.0.0.5" }, "127.0.0.1,10.0.0.5" },
        { "10.0.0.5,garbage", {}, "*" },
    };
    for (const auto& t : texts)
    {
        EXPECT_EQ (interfacesFromText (t.text), t.addresses) << t.text;
        EXPECT_EQ (interfacesToText (interfacesFromText (t.text)), t.back) << t.text;
    }
}
