// The status page's glue: off by default, its settings, its dialog and what it serves.
#include "controller/Menus.h"
#include "controller/StatusDialog.h"
#include "status/StatusRules.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// Status and body of a GET on 127.0.0.1.
std::pair<int, juce::String> fetch (int port, const juce::String& target)
{
    juce::StreamingSocket s;
    if (! s.connect ("127.0.0.1", port, 2000))
        return { 0, {} };
    const auto request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    s.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    juce::MemoryBlock reply;
    char buffer[8192];
    for (;;)
    {
        if (s.waitUntilReady (true, 3000) != 1)
            break;
        const int n = s.read (buffer, sizeof buffer, false);
        if (n <= 0)
            break;
        reply.append (buffer, (size_t) n);
    }
    const auto text = reply.toString();
    return { text.fromFirstOccurrenceOf ("HTTP/1.1 ", false, false).getIntValue(), text.fromFirstOccurrenceOf ("\r\n\r\n", false, false) };
}

const char* const hostile = "</script><img src=x onerror=alert(1)>";
} // namespace

TEST (StatusPage, OffByDefaultWithATokenMadeOnceAndKept)
{
    TempDir temp;
    MainHarness h (temp / "racine");
    EXPECT_FALSE (h.main->statusServer.running());
    const auto token = h.properties->getValue (settings::pageEtatJeton);
    EXPECT_TRUE (status::validToken (token.toStdString())) << token;
    h.main->applyStatusPage();
    EXPECT_EQ (h.properties->getValue (settings::pageEtatJeton), token);
    EXPECT_FALSE (h.main->statusServer.running());

    const auto* item = findItem (menus::options (*h.main), juce::String::fromUTF8 ("Page d'état sur le réseau…"));
    ASSERT_NE (item, nullptr);
    EXPECT_TRUE (item->enabled);
    EXPECT_FALSE (item->ticked);
}

TEST (StatusPage, ServesTheProgramsStateWithNamesAsText)
{
    TempDir temp;
    const int port = freePort();
    const juce::String token = "0123456789abcdef0123456789abcdef";
    MainHarness h (temp / "racine", [&] (juce::PropertiesFile& p) {
        p.setValue (settings::pageEtat, true);
        p.setValue (settings::pageEtatPort, port);
        p.setValue (settings::pageEtatInterfaces, "127.0.0.1");
        p.setValue (settings::pageEtatJeton, token);
    });
    auto& m = *h.main;
    ASSERT_TRUE (m.statusServer.running()) << m.statusPageError;
    EXPECT_EQ (m.statusServer.port(), port);
    ASSERT_NE (m.tour, nullptr);
    m.tour->trackCount = 3;
    m.tour->channels[0].name = "Kick";
    m.tour->channels[1].name = juce::String::fromUTF8 (hostile);
    m.tour->channels[2].armed = false;
    m.alert = "Disque trop lent";
    m.publishStatus();

    const auto [code, body] = fetch (port, "/etat.json?t=" + token);
    ASSERT_EQ (code, 200) << body;
    EXPECT_FALSE (body.contains ("<"));
    const auto v = juce::JSON::parse (body);
    EXPECT_EQ (v["etat"].toString(), "arret");
    EXPECT_EQ (v["tournee"].toString(), m.tour->name);
    EXPECT_EQ (v["bandeau"].toString(), "Disque trop lent");
    ASSERT_EQ (v["pistes"].size(), 2); // the armed ones
    EXPECT_EQ (v["pistes"][0]["nom"].toString(), "Kick");
    EXPECT_EQ (v["pistes"][1]["nom"].toString(), juce::String::fromUTF8 (hostile));
    ASSERT_EQ (v["destinations"].size(), 1);
    EXPECT_EQ (v["destinations"][0]["nom"].toString(), m.rootDir.getFullPathName());
    EXPECT_GT ((double) v["destinations"][0]["secondesRestantes"], 0.0);
    EXPECT_FALSE ((bool) v["surveillanceEntrees"]);
    EXPECT_EQ (v["entreesSignalees"].size(), 0);

    EXPECT_EQ (fetch (port, "/etat.json").first, 403);
    EXPECT_EQ (fetch (port, "/etat.json?t=ffffffffffffffffffffffffffffffff").first, 403);
}

TEST (StatusPage, DialogTurnsItOnShowsTheAddressAndRenewsTheToken)
{
    TempDir temp;
    const int port = freePort();
    MainHarness h (temp / "racine", [&] (juce::PropertiesFile& p) {
        p.setValue (settings::pageEtatPort, port);
        p.setValue (settings::pageEtatInterfaces, "127.0.0.1");
    });
    auto& m = *h.main;
    juce::Component* shown = nullptr;
    m.presentDialog = [&] (const juce::String& title, juce::Component* d) {
        EXPECT_EQ (title, juce::String::fromUTF8 ("Page d'état sur le réseau"));
        shown = d;
    };
    m.statusPageDialog();
    std::unique_ptr<juce::Component> owned (shown);
    auto* dialog = dynamic_cast<StatusDialog*> (shown);
    ASSERT_NE (dialog, nullptr);
    dialog->resized();
    EXPECT_FALSE (dialog->enable.getToggleState());
    EXPECT_TRUE (dialog->state.getText().startsWith (juce::String::fromUTF8 ("Arrêtée")));

    dialog->enable.triggerClick();
    pumpFor (20);
    ASSERT_TRUE (m.statusServer.running()) << m.statusPageError;
    EXPECT_TRUE (settings::statusPageOn (*h.properties));
    const auto old = h.properties->getValue (settings::pageEtatJeton);
    EXPECT_EQ (dialog->addressText.getText(), "http://127.0.0.1:" + juce::String (port) + "/?t=" + old);
    EXPECT_GT (dialog->qr.size, 20);
    EXPECT_EQ (fetch (port, "/?t=" + old).first, 200);

    dialog->newToken.triggerClick();
    pumpFor (20);
    const auto fresh = h.properties->getValue (settings::pageEtatJeton);
    EXPECT_NE (fresh, old);
    EXPECT_TRUE (dialog->addressText.getText().endsWith (fresh));
    EXPECT_EQ (fetch (port, "/?t=" + old).first, 403);
    EXPECT_EQ (fetch (port, "/?t=" + fresh).first, 200);

    // A taken port is said in the dialog, and the page does not listen.
    juce::StreamingSocket holder;
    const int taken = freePort();
    ASSERT_TRUE (holder.createListener (taken, "127.0.0.1"));
    dialog->port.setText (juce::String (taken), false);
    dialog->port.onReturnKey();
    EXPECT_FALSE (m.statusServer.running());
    EXPECT_TRUE (dialog->state.getText().startsWith (juce::String::fromUTF8 ("Impossible d'écouter"))) << dialog->state.getText();
    holder.close();

    dialog->enable.triggerClick();
    pumpFor (20);
    EXPECT_FALSE (m.statusServer.running());
    EXPECT_FALSE (settings::statusPageOn (*h.properties));
    EXPECT_TRUE (waitUntil ([&] { return fetch (port, "/?t=" + fresh).first == 0; }, 5000));
}
